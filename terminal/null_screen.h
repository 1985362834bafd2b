// A screen for when there is no terminal: it keeps the cursor position and
// the size, and draws nothing.
#ifndef TERMINAL_NULL_SCREEN_H_
#define TERMINAL_NULL_SCREEN_H_

#include <string>
#include <string_view>

#include "terminal/terminal.h"

namespace terminal {

class NullScreen : public Screen {
 public:
  explicit NullScreen(int rows = 25, int cols = 80)
      : rows_(rows), cols_(cols) {}

  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  void Clear() override {}
  void Put(int, int, std::string_view) override {}
  void MoveCursor(int row, int col) override {
    cursor_row_ = row;
    cursor_col_ = col;
  }
  int cursor_row() const override { return cursor_row_; }
  int cursor_col() const override { return cursor_col_; }
  void SetCursorShape(CursorShape) override {}
  void Beep() override {}
  // A row of blanks.
  std::string SaveRow(int) const override { return std::string(cols_, ' '); }
  void RestoreRow(int, const std::string&) override {}
  void Refresh() override {}

 private:
  int rows_;
  int cols_;
  int cursor_row_ = 1;
  int cursor_col_ = 1;
};

}  // namespace terminal

#endif  // TERMINAL_NULL_SCREEN_H_
