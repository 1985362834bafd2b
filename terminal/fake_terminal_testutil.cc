/*
 * Keeps screen text as one string per row and replays queued keys from the front, counting calls
 * for tests to inspect. Rows and columns start at 1, and text access checks the row before
 * indexing.
 */
#include "terminal/fake_terminal_testutil.h"

#include "terminal/keys.h"

namespace terminal {

FakeScreen::FakeScreen(int rows, int cols)
    : rows_(rows),
      cols_(cols),
      cells_(rows + 1, std::string(cols, ' ')),
      puts_on_row_(rows + 1, 0) {}

void FakeScreen::Clear() {
  for (std::string& row : cells_) row.assign(cols_, ' ');
}

// A start outside the grid is ignored and not counted. Text is cut at the right edge: "abc" at
// column 79 of 80 stores "ab".
void FakeScreen::Put(int row, int col, std::string_view text) {
  if (row < 1 || row > rows_ || col < 1 || col > cols_) return;
  ++puts_on_row_[row];
  std::string& line = cells_[row];
  for (size_t i = 0; i < text.size() && col - 1 + static_cast<int>(i) < cols_;
       ++i) {
    line[col - 1 + i] = text[i];
  }
}

void FakeScreen::MoveCursor(int row, int col) {
  cursor_row_ = row;
  cursor_col_ = col;
}

std::string FakeScreen::SaveRow(int row) const { return Row(row); }

void FakeScreen::RestoreRow(int row, const std::string& saved) {
  if (row < 1 || row > rows_) return;
  cells_[row] = saved;
  cells_[row].resize(cols_, ' ');
}

std::string FakeScreen::Row(int row) const {
  if (row < 1 || row > rows_) return std::string();
  return cells_[row];
}

std::string FakeScreen::TrimmedRow(int row) const {
  std::string r = Row(row);
  while (!r.empty() && r.back() == ' ') r.pop_back();
  return r;
}

ScriptKeyboard::ScriptKeyboard(std::vector<int> keys, int at_end)
    : keys_(keys.begin(), keys.end()), at_end_(at_end) {}

void ScriptKeyboard::AddText(const std::string& text) {
  // Unsigned, so bytes from 0x80 up stay positive key codes.
  for (unsigned char c : text) keys_.push_back(c);
}

void ScriptKeyboard::AddData(const std::string& text) {
  for (unsigned char c : text) keys_.push_back(c < 0x20 ? kGlyphBase + c : c);
}

int ScriptKeyboard::ReadKey() {
  // The end result can repeat without limit and is not counted in keys_read_.
  if (keys_.empty()) return at_end_;
  int key = keys_.front();
  keys_.pop_front();
  ++keys_read_;
  return key;
}

// Only counts the call; the scripted keys stay queued.
void ScriptKeyboard::DiscardTypeAhead() { ++discards_; }

}  // namespace terminal
