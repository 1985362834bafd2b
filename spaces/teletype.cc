/*
 * Writes text in row-sized pieces, scrolling when the next piece would fall below the bottom row.
 * The cursor is kept by the screen, so writes work on local copies and move it once at the end.
 */
#include "spaces/teletype.h"

#include <algorithm>
#include <string>

namespace spaces {

void Teletype::Write(std::string_view text) {
  int r = row();
  int c = col();
  const int cols = screen_->cols();
  while (!text.empty()) {
    if (c > cols) {
      c = 1;
      ++r;
    }
    if (r > screen_->rows()) {
      ScrollUp(r - screen_->rows());
      r = screen_->rows();
    }
    // With 80 columns and the cursor at 78, five characters split into three here and two on the
    // next row.
    size_t n = std::min<size_t>(text.size(), static_cast<size_t>(cols - c + 1));
    screen_->Put(r, c, text.substr(0, n));
    text.remove_prefix(n);
    c += static_cast<int>(n);
  }
  if (c > cols) {
    c = 1;
    ++r;
    if (r > screen_->rows()) {
      ScrollUp(r - screen_->rows());
      r = screen_->rows();
    }
  }
  MoveTo(r, c);
}

void Teletype::NewLine() {
  int r = row() + 1;
  if (r > screen_->rows()) {
    ScrollUp(r - screen_->rows());
    r = screen_->rows();
  }
  MoveTo(r, 1);
}

void Teletype::ScrollUp(int rows) {
  const int height = screen_->rows();
  rows = std::min(rows, height);
  // Top to bottom, so each row is read before it is overwritten.
  for (int r = 1; r + rows <= height; ++r) {
    screen_->RestoreRow(r, screen_->SaveRow(r + rows));
  }
  const std::string blank(screen_->cols(), ' ');
  for (int r = std::max(1, height - rows + 1); r <= height; ++r) {
    screen_->RestoreRow(r, blank);
  }
}

}  // namespace spaces
