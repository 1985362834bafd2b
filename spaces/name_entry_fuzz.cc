// Fuzzes the trimmer's name entry with any key stream.
//
// A plain model of the entry's keys runs beside it. Before every key read
// the entry on the screen must be the model's (at most 255 characters,
// nothing left behind it), the cursor in range and on the model's place,
// its shape the model's mode, and the bell must have sounded exactly for
// the keys that change nothing by refusal. An accepted entry gives the name
// the naming rules take from the model's text. The screen is tall enough
// that the entry never scrolls; after 20 rejected entries the keys end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/interrupt.h"
#include "spaces/name_entry.h"
#include "spaces/teletype.h"
#include "terminal/fake_terminal_testutil.h"
#include "terminal/keys.h"

namespace {

// At 80 columns a full entry takes at most four rows with its prompt, and a redo adds a blank row
// and the message, so a rejected entry uses up six rows. Twenty-one of them from row 10 bring the
// next prompt to row 136 at most, which keeps the whole run on the screen.
constexpr int kRows = 160;
constexpr int kCols = 80;
constexpr int kMaxRedos = 20;

// Aborts, which a fuzzing run reports as a crash along with the input, and does so in builds
// without asserts too.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
  }
}

using terminal::Ctrl;

// ReadKey picks from this table for the bytes 0x80 to 0xBF. Those 64 values wrap over the 28
// entries, so byte 0x80 and byte 0x9C both give kUp; reordering or adding entries changes what a
// saved input does. 0x80 is listed because its own byte value is taken by the table.
constexpr int kSpecialKeys[] = {
    terminal::kUp,
    terminal::kDown,
    terminal::kLeft,
    terminal::kRight,
    terminal::kHome,
    terminal::kEnd,
    terminal::kInsert,
    terminal::kDelete,
    terminal::kCtrlLeft,
    terminal::kCtrlRight,
    terminal::kCtrlHome,
    terminal::kCtrlEnd,
    terminal::kCtrlPageDown,
    terminal::kShiftTab,
    terminal::kF1,
    terminal::kF1 + 11,
    terminal::kShiftF1,
    terminal::kAltBase + 'q',
    terminal::kAltBase + terminal::kEnter,
    terminal::kAltBase + terminal::kBackspace,
    terminal::kGlyphBase + terminal::kEnter,
    terminal::kGlyphBase + terminal::kCtrlC,
    terminal::kGlyphBase + 0x1B,
    terminal::kUnknownKey,
    terminal::kResize,
    terminal::kCtrlBreak,
    0x80,
    0xFF,
};
constexpr int kSpecialCount = sizeof kSpecialKeys / sizeof kSpecialKeys[0];

// ASCII letters and digits only, so code page 437 letters from 0x80 up count as gaps between
// words.
bool IsWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

// The name an accepted entry gives, or false for "Redo from start".
bool ReferenceName(const std::string& entry, std::string* name) {
  size_t i = entry.find_first_not_of(' ');
  if (i == std::string::npos) {
    *name = "";
    return true;
  }
  if (entry[i] == '"') {
    // Positions here count in the whole entry: for two blanks and then "A,B" in quotes, i is 2,
    // close is 6 and the name is the three characters from 3.
    size_t close = entry.find('"', i + 1);
    if (close == std::string::npos) {
      *name = entry.substr(i + 1);
      return true;
    }
    if (entry.find_first_not_of(' ', close + 1) != std::string::npos) {
      return false;
    }
    *name = entry.substr(i + 1, close - i - 1);
    return true;
  }
  std::string rest = entry.substr(i);
  // rest starts with a character that is not a blank, so the search finds one and the erase never
  // empties it.
  rest.erase(rest.find_last_not_of(' ') + 1);
  if (rest.find(',') != std::string::npos) return false;
  *name = rest;
  return true;
}

// Feeds the entry its keys and judges it at the same time: each read first checks the screen
// against the model, which already holds the effect of the previous key, then applies the next key
// before handing it over. A key after which nothing more is read is left to
// LLVMFuzzerTestOneInput.
class ModelKeyboard : public terminal::Keyboard {
 public:
  ModelKeyboard(const uint8_t* data, size_t size, terminal::FakeScreen* screen)
      : data_(data), size_(size), screen_(screen) {}

  int ReadKey() override {
    // The first read after a prompt finds the cursor on the entry's first cell, so the origin is
    // taken here without the model knowing the prompt's length. Enter on a rejected entry sets
    // line_start_ to come back here, in overwrite mode again.
    if (line_start_) {
      origin_row_ = screen_->cursor_row();
      origin_col_ = screen_->cursor_col();
      entry_.clear();
      cursor_ = 0;
      insert_ = false;
      widest_ = 0;
      line_start_ = false;
    }
    CheckScreen();
    // Taken after the check, which still needs the count from before the previous key.
    beeps_ = screen_->beeps();
    int key = terminal::kEndOfInput;
    // Once the data or the redos run out, every further read gives the end of input, so Run can
    // finish.
    if (next_ < size_ && redos_ <= kMaxRedos) {
      const uint8_t b = data_[next_++];
      key =
          b < 0x80 || b >= 0xC0 ? b : kSpecialKeys[(b - 0x80) % kSpecialCount];
    }
    last_key_ = key;
    bell_ = Apply(key);
    return key;
  }
  bool KeyWaiting() override { return next_ < size_; }
  void DiscardTypeAhead() override { next_ = size_; }

  int last_key() const { return last_key_; }
  const std::string& entry() const { return entry_; }

 private:
  // Types `text` at the cursor as the entry does; false when the entry
  // would grow past its limit.
  bool Type(const std::string& text) {
    // Overwriting lengthens the entry only past its end: with 10 characters and the cursor at 8, a
    // tab's 8 blanks make 16, or 18 in insert mode.
    const size_t grown = insert_
                             ? entry_.size() + text.size()
                             : std::max(entry_.size(), cursor_ + text.size());
    // Refused whole, before anything is changed: at 250 a tab needs 6 blanks, which would make
    // 256, so none is typed.
    if (grown > spaces::kMaxEntryChars) return false;
    for (char c : text) {
      if (insert_ || cursor_ == entry_.size()) {
        entry_.insert(entry_.begin() + cursor_, c);
      } else {
        entry_[cursor_] = c;
      }
      ++cursor_;
    }
    return true;
  }

  // Applies `key` to the model; returns whether the bell must sound.
  bool Apply(int key) {
    const bool control_typed =
        key == Ctrl('A') || key == Ctrl('D') || key == Ctrl('O') ||
        key == Ctrl('P') || key == Ctrl('Q') || key == Ctrl('S') ||
        key == Ctrl('V') || key == Ctrl('W') || key == Ctrl('X') ||
        key == Ctrl('Y') || key == Ctrl('Z');
    if ((key >= 0x20 && key <= 0xFF) || control_typed) {
      return !Type(std::string(1, static_cast<char>(key)));
    }
    if (key > terminal::kGlyphBase && key < terminal::kGlyphBase + 0x20) {
      return !Type(
          std::string(1, static_cast<char>(key - terminal::kGlyphBase)));
    }
    switch (key) {
      case terminal::kInsert:
      case Ctrl('R'):
        insert_ = !insert_;
        return false;
      case terminal::kBackspace:
        if (cursor_ > 0) entry_.erase(--cursor_, 1);
        return false;
      case terminal::kDelete:
        if (cursor_ < entry_.size()) entry_.erase(cursor_, 1);
        return false;
      case terminal::kLeft:
      case 0x1D:
        if (cursor_ > 0) --cursor_;
        return false;
      case terminal::kRight:
      case 0x1C:
        if (cursor_ < entry_.size()) {
          ++cursor_;
          return false;
        }
        return !Type(" ");
      case terminal::kHome:
      case Ctrl('K'):
        cursor_ = 0;
        return false;
      case terminal::kEnd:
      case Ctrl('N'):
        cursor_ = entry_.size();
        return false;
      case terminal::kCtrlRight:
      case Ctrl('F'):
        while (cursor_ < entry_.size() && IsWordChar(entry_[cursor_]))
          ++cursor_;
        while (cursor_ < entry_.size() && !IsWordChar(entry_[cursor_]))
          ++cursor_;
        return false;
      case terminal::kCtrlLeft:
      case Ctrl('B'):
        while (cursor_ > 0 && !IsWordChar(entry_[cursor_ - 1])) --cursor_;
        while (cursor_ > 0 && IsWordChar(entry_[cursor_ - 1])) --cursor_;
        return false;
      case terminal::kCtrlEnd:
      case Ctrl('E'):
        entry_.erase(cursor_);
        return false;
      case terminal::kEscape:
      case Ctrl('U'):
        entry_.clear();
        cursor_ = 0;
        return false;
      case terminal::kTab:
        // Stops count from the start of the entry, not from the screen's left edge: at 3 this
        // types 5 blanks, at 8 it types 8.
        return !Type(std::string(8 - cursor_ % 8, ' '));
      case terminal::kEnter: {
        std::string name;
        // entry_ stays as it was after Enter, so an accepted text can be parsed again for the
        // final comparison.
        if (!ReferenceName(entry_, &name)) {
          line_start_ = true;
          ++redos_;
        }
        return false;
      }
      case terminal::kCtrlC:
      case terminal::kCtrlBreak:
      case terminal::kEndOfInput:
      case terminal::kLineFeed:
      case Ctrl('T'):
      case terminal::kResize:
        return false;
      default:
        if (key >= terminal::kF1 && key < terminal::kF1 + 12) return false;
        return true;
    }
  }

  void Place(size_t index, int* row, int* col) const {
    // With the origin at column 38, index 42 is column 80 and index 43 is column 1 of the next
    // row.
    const int offset = origin_col_ - 1 + static_cast<int>(index);
    *row = origin_row_ + offset / kCols;
    *col = offset % kCols + 1;
  }

  void CheckScreen() {
    Check(entry_.size() <= spaces::kMaxEntryChars, "entry over 255");
    Check(cursor_ <= entry_.size(), "model cursor");
    // Cells up to the longest length so far are compared, those past the entry as blanks, so a
    // deletion that leaves letters behind is caught.
    widest_ = std::max(widest_, entry_.size());
    int cached_row = 0;
    std::string cells;
    for (size_t i = 0; i < widest_; ++i) {
      int row, col;
      Place(i, &row, &col);
      if (row != cached_row) cells = screen_->Row(cached_row = row);
      const char want = i < entry_.size() ? entry_[i] : ' ';
      Check(cells[col - 1] == want, "the entry on the screen differs");
    }
    int row, col;
    Place(cursor_, &row, &col);
    Check(screen_->cursor_row() == row && screen_->cursor_col() == col,
          "cursor away from its place in the entry");
    Check(screen_->shape() == (insert_ ? terminal::CursorShape::kBlock
                                       : terminal::CursorShape::kUnderline),
          "cursor shape and mode differ");
    // No key has been applied at the very first read, so there is no count to compare with.
    if (last_key_ != kNoKey) {
      Check(screen_->beeps() - beeps_ == (bell_ ? 1 : 0),
            "bell and refused keys differ");
    }
  }

  static constexpr int kNoKey = -1;
  const uint8_t* data_;
  size_t size_;
  size_t next_ = 0;
  terminal::FakeScreen* screen_;
  bool line_start_ = true;
  int origin_row_ = 1;
  int origin_col_ = 1;
  std::string entry_;
  size_t cursor_ = 0;
  bool insert_ = false;
  size_t widest_ = 0;  // the widest the entry has been on this line
  int redos_ = 0;
  int last_key_ = kNoKey;
  bool bell_ = false;
  int beeps_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The flag belongs to the process, so one left set by an earlier input would end this entry too.
  platform::ClearInterruptPending();
  terminal::FakeScreen screen(kRows, kCols);
  spaces::Teletype teletype(&screen);
  ModelKeyboard keyboard(data, size, &screen);
  spaces::NameEntry entry(&teletype, &keyboard);
  teletype.MoveTo(10, 15);
  std::string name = "unchanged";
  const spaces::EntryEnd end = entry.Run("File Name for Input: ", &name);
  const int key = keyboard.last_key();
  switch (end) {
    case spaces::EntryEnd::kAccepted: {
      Check(key == terminal::kEnter, "accepted without Enter");
      std::string want;
      Check(ReferenceName(keyboard.entry(), &want),
            "accepted a rejected entry");
      Check(name == want, "name differs from the naming rules");
      Check(name.size() <= spaces::kMaxEntryChars, "name over 255");
      break;
    }
    case spaces::EntryEnd::kBreak:
      Check(key == terminal::kCtrlC || key == terminal::kCtrlBreak,
            "a break without Ctrl-C");
      break;
    case spaces::EntryEnd::kEndOfInput:
      Check(key == terminal::kEndOfInput, "ended before the keys did");
      break;
  }
  if (end != spaces::EntryEnd::kAccepted) {
    Check(name == "unchanged", "a name set by an abandoned entry");
  }
  return 0;
}
