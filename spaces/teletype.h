// Text written at a cursor on a Screen, as a teletype writes it: at the right
// edge it goes on at column 1 of the next row, and below the bottom row the
// screen scrolls up by a row.
#ifndef SPACES_TELETYPE_H_
#define SPACES_TELETYPE_H_

#include <string_view>

#include "terminal/terminal.h"

namespace spaces {

class Teletype {
 public:
  // `screen` is not owned and must outlive the teletype.
  explicit Teletype(terminal::Screen* screen) : screen_(screen) {}

  terminal::Screen* screen() const { return screen_; }
  int row() const { return screen_->cursor_row(); }
  int col() const { return screen_->cursor_col(); }

  void MoveTo(int row, int col) { screen_->MoveCursor(row, col); }
  // Writes `text` at the cursor; the cursor ends after it (at column 1 of
  // the next row when the text ends at the right edge).
  void Write(std::string_view text);
  // Cursor to column 1 of the next row.
  void NewLine();
  // Scrolls the whole screen up by `rows` rows; new rows are blank. The
  // cursor stays where it is on the screen.
  void ScrollUp(int rows);

 private:
  terminal::Screen* screen_;
};

}  // namespace spaces

#endif  // SPACES_TELETYPE_H_
