// An in-memory screen and a scripted keyboard, for tests.
#ifndef TERMINAL_FAKE_TERMINAL_TESTUTIL_H_
#define TERMINAL_FAKE_TERMINAL_TESTUTIL_H_

#include <deque>
#include <string>
#include <vector>

#include "terminal/keys.h"
#include "terminal/terminal.h"

namespace terminal {

// A grid of code page 437 bytes, blank at the start.
class FakeScreen : public Screen {
 public:
  explicit FakeScreen(int rows = 25, int cols = 80);

  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  void Clear() override;
  void Put(int row, int col, std::string_view text) override;
  void MoveCursor(int row, int col) override;
  int cursor_row() const override { return cursor_row_; }
  int cursor_col() const override { return cursor_col_; }
  void SetCursorShape(CursorShape shape) override { shape_ = shape; }
  void Beep() override { ++beeps_; }
  std::string SaveRow(int row) const override;
  void RestoreRow(int row, const std::string& saved) override;
  void Refresh() override { ++refreshes_; }

  // The row as it stands, cols() bytes.
  std::string Row(int row) const;
  // The row without its trailing blanks.
  std::string TrimmedRow(int row) const;
  CursorShape shape() const { return shape_; }
  int beeps() const { return beeps_; }
  int refreshes() const { return refreshes_; }
  // How many Put calls wrote to `row` (to tell a message written again).
  int puts_on_row(int row) const { return puts_on_row_[row]; }

 private:
  int rows_;
  int cols_;
  std::vector<std::string> cells_;  // index 0 unused
  std::vector<int> puts_on_row_;
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  CursorShape shape_ = CursorShape::kUnderline;
  int beeps_ = 0;
  int refreshes_ = 0;
};

// Hands out the keys of its script, then kEndOfInput (or whatever
// `at_end` says) for ever.
class ScriptKeyboard : public Keyboard {
 public:
  ScriptKeyboard() = default;
  explicit ScriptKeyboard(std::vector<int> keys, int at_end = kEndOfInput);
  void Add(int key) { keys_.push_back(key); }
  // Adds each byte of `text` as a character key.
  void AddText(const std::string& text);
  // Adds each byte of `text` as the key that types it as data: a control
  // byte as its glyph key.
  void AddData(const std::string& text);

  int ReadKey() override;
  bool KeyWaiting() override { return !keys_.empty(); }
  void DiscardTypeAhead() override;

  int keys_read() const { return keys_read_; }
  int discards() const { return discards_; }

 private:
  std::deque<int> keys_;
  int at_end_ = kEndOfInput;
  int keys_read_ = 0;
  int discards_ = 0;
};

}  // namespace terminal

#endif  // TERMINAL_FAKE_TERMINAL_TESTUTIL_H_
