/*
 * Reads a name from the keyboard: prompt, edit one line, parse it, and ask again while the parse
 * fails. Run writes the prompt and hands an empty entry to EditLine, which turns each key into an
 * action, lets Edit change the text and cursor, and redraws the whole entry. The origin and the
 * count of drawn cells tie the text to the screen, so EditLine must set them at the cursor the
 * prompt left before the first Draw. Accept, break and end of input are settled in EditLine and
 * never reach Edit.
 */
#include "spaces/name_entry.h"

#include <algorithm>

#include "platform/interrupt.h"
#include "spaces/name_parse.h"
#include "terminal/keys.h"

namespace spaces {
namespace {

using terminal::CursorShape;

using terminal::Ctrl;

// ASCII letters and digits only, whatever the locale; any other byte, an underscore or one from
// 0x80 up included, separates words.
bool IsWordChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

}  // namespace

EntryAction ActionOfKey(int key) {
  using enum EntryAction;
  if (terminal::IsDataKey(key)) return kType;
  switch (key) {
    // These control keys have no editing role, so they type their own byte.
    case Ctrl('A'):
    case Ctrl('D'):
    case Ctrl('O'):
    case Ctrl('P'):
    case Ctrl('Q'):
    case Ctrl('S'):
    case Ctrl('V'):
    case Ctrl('W'):
    case Ctrl('X'):
    case Ctrl('Y'):
    case Ctrl('Z'):
      return kType;
    case terminal::kInsert:
    case Ctrl('R'):
      return kToggleInsert;
    case terminal::kBackspace:
      return kBackspace;
    case terminal::kDelete:
      return kDelete;
    case terminal::kLeft:
    case 0x1D:  // Ctrl-]
      return kLeft;
    case terminal::kRight:
    case 0x1C:  // Ctrl-backslash
      return kRight;
    case terminal::kHome:
    case Ctrl('K'):
      return kHome;
    case terminal::kEnd:
    case Ctrl('N'):
      return kEnd;
    case terminal::kCtrlRight:
    case Ctrl('F'):
      return kWordRight;
    case terminal::kCtrlLeft:
    case Ctrl('B'):
      return kWordLeft;
    case terminal::kCtrlEnd:
    case Ctrl('E'):
      return kDeleteToEnd;
    case terminal::kEscape:
    case Ctrl('U'):
      return kDeleteAll;
    case terminal::kTab:
      return kTab;
    case terminal::kEnter:
      return kAccept;
    case terminal::kCtrlC:
    case terminal::kCtrlBreak:
      return kBreak;
    case terminal::kLineFeed:
    case Ctrl('T'):
    case terminal::kResize:
      return kIgnore;
    default:
      break;
  }
  // The twelve codes from kF1 to kF1 + 11 are skipped silently; a key still unmatched rings the
  // bell.
  if (key >= terminal::kF1 && key < terminal::kF1 + 12) return kIgnore;
  return kBell;
}

EntryEnd NameEntry::Run(std::string_view prompt, std::string* name) {
  teletype_->Write(prompt);
  teletype_->Write("? ");
  for (;;) {
    // Each round starts from an empty entry, so a refused one is not offered for correction.
    std::string entry;
    EntryEnd end = EditLine(&entry);
    teletype_->screen()->SetCursorShape(CursorShape::kHidden);
    if (end != EntryEnd::kAccepted) return end;
    if (ParseName(entry, name)) return EntryEnd::kAccepted;
    teletype_->NewLine();
    teletype_->Write("Redo from start");
    teletype_->NewLine();
    teletype_->Write(prompt);
    teletype_->Write("? ");
  }
}

// Counts cells from column 1 of the origin row. With 80 columns, 25 rows and the origin at row 25,
// column 71, index 10 gives offset 80 and row 26: the screen scrolls by one, the origin moves to
// row 24, and the place is row 25, column 1. The origin must move with the scroll, or later places
// would be a row too low.
void NameEntry::PlaceOf(size_t index, int* row, int* col) {
  terminal::Screen* screen = teletype_->screen();
  const int cols = screen->cols();
  const int offset = origin_col_ - 1 + static_cast<int>(index);
  int r = origin_row_ + offset / cols;
  if (r > screen->rows()) {
    int by = r - screen->rows();
    teletype_->ScrollUp(by);
    origin_row_ -= by;
    r -= by;
  }
  *row = r;
  *col = offset % cols + 1;
}

void NameEntry::Draw(const std::string& entry, size_t cursor) {
  terminal::Screen* screen = teletype_->screen();
  std::string cells = entry;
  // Blanks cover what a longer entry left behind: after 5 cells, an entry of 3 is drawn with 2
  // blanks.
  if (shown_ > cells.size()) cells.append(shown_ - cells.size(), ' ');
  shown_ = entry.size();
  // Make room for the cursor first, so that scrolling happens before any
  // row is drawn.
  int row = 0;
  int col = 0;
  PlaceOf(std::max(cells.size(), cursor), &row, &col);
  size_t i = 0;
  while (i < cells.size()) {
    PlaceOf(i, &row, &col);
    // A piece ends at the right edge: from column 71 of 80, at most 10 cells go on this row.
    size_t n = std::min(cells.size() - i,
                        static_cast<size_t>(screen->cols() - col + 1));
    screen->Put(row, col, std::string_view(cells).substr(i, n));
    i += n;
  }
  PlaceOf(cursor, &row, &col);
  screen->MoveCursor(row, col);
  screen->SetCursorShape(insert_ ? CursorShape::kBlock
                                 : CursorShape::kUnderline);
}

int NameEntry::NextKey() {
  for (;;) {
    int key = terminal::kInterrupted;
    if (!platform::InterruptPending()) {
      if (!keyboard_->KeyWaiting()) teletype_->screen()->Refresh();
      key = keyboard_->ReadKey();
    }
    // An interrupt wins over whatever the read gave.
    if (platform::InterruptPending()) return terminal::kInterrupted;
    // A read cut short with no interrupt pending is not a break; the loop reads again.
    if (key != terminal::kInterrupted) return key;
  }
}

bool NameEntry::Type(std::string_view text, std::string* entry,
                     size_t* cursor) const {
  // Overtyping grows the entry only by what passes its end, so a full entry of 255 can still be
  // overtyped but takes no insertion.
  size_t grown = insert_ ? entry->size() + text.size()
                         : std::max(entry->size(), *cursor + text.size());
  if (grown > kMaxEntryChars) return false;
  if (insert_) {
    entry->insert(*cursor, text);
  } else {
    // At the end of the entry the count to replace is 0, which makes overtyping append.
    entry->replace(*cursor, std::min(text.size(), entry->size() - *cursor),
                   text);
  }
  *cursor += text.size();
  return true;
}

// Keeps the cursor between 0 and the entry's size, which the erase and insert positions rely on.
bool NameEntry::Edit(EntryAction action, int key, std::string* entry,
                     size_t* cursor) {
  size_t& at = *cursor;
  switch (action) {
    case EntryAction::kType: {
      char c = terminal::KeyByte(key);
      return Type(std::string_view(&c, 1), entry, cursor);
    }
    case EntryAction::kToggleInsert:
      insert_ = !insert_;
      break;
    case EntryAction::kBackspace:
      if (at > 0) entry->erase(--at, 1);
      break;
    case EntryAction::kDelete:
      if (at < entry->size()) entry->erase(at, 1);
      break;
    case EntryAction::kLeft:
      if (at > 0) --at;
      break;
    case EntryAction::kRight:
      // Past the last character, Right types a space, and so fails when the entry is full.
      if (at >= entry->size()) return Type(" ", entry, cursor);
      ++at;
      break;
    case EntryAction::kHome:
      at = 0;
      break;
    case EntryAction::kEnd:
      at = entry->size();
      break;
    // Stops at the start of the next word: in "ab, cd" the cursor goes from 0 to 4.
    case EntryAction::kWordRight:
      while (at < entry->size() && IsWordChar((*entry)[at])) ++at;
      while (at < entry->size() && !IsWordChar((*entry)[at])) ++at;
      break;
    case EntryAction::kWordLeft:
      while (at > 0 && !IsWordChar((*entry)[at - 1])) --at;
      while (at > 0 && IsWordChar((*entry)[at - 1])) --at;
      break;
    case EntryAction::kDeleteToEnd:
      entry->erase(at);
      break;
    case EntryAction::kDeleteAll:
      entry->clear();
      at = 0;
      break;
    case EntryAction::kTab:
      // Stops are every 8 positions of the entry, not of the screen: position 5 gets 3 spaces,
      // position 8 gets 8. When overtyping, they replace the characters there.
      return Type(std::string(8 - at % 8, ' '), entry, cursor);
    case EntryAction::kBell:
      return false;
    case EntryAction::kIgnore:
    case EntryAction::kAccept:
    case EntryAction::kBreak:
      break;
  }
  return true;
}

EntryEnd NameEntry::EditLine(std::string* entry) {
  origin_row_ = teletype_->row();
  origin_col_ = teletype_->col();
  // A count kept from a refused entry would make the first Draw write needless blanks after the
  // new prompt.
  shown_ = 0;
  insert_ = false;
  entry->clear();
  size_t cursor = 0;
  Draw(*entry, cursor);
  for (;;) {
    const int key = NextKey();
    if (key == terminal::kEndOfInput) {
      Draw(*entry, entry->size());
      return EntryEnd::kEndOfInput;
    }
    const EntryAction action =
        key == terminal::kInterrupted ? EntryAction::kBreak : ActionOfKey(key);
    if (action == EntryAction::kAccept) {
      int row = 0;
      int col = 0;
      // Uses the last character, not the position after it: 80 characters from column 1 of 80 end
      // on the first row, while position 80 is already on the next and would leave an empty row.
      PlaceOf(entry->empty() ? 0 : entry->size() - 1, &row, &col);
      teletype_->MoveTo(row, 1);
      teletype_->NewLine();
      return EntryEnd::kAccepted;
    }
    if (action == EntryAction::kBreak) {
      // Moves the cursor to the entry's end first, so that the break text does not land inside the
      // entry.
      Draw(*entry, entry->size());
      keyboard_->DiscardTypeAhead();
      teletype_->Write("*Break*");
      return EntryEnd::kBreak;
    }
    if (!Edit(action, key, entry, &cursor)) teletype_->screen()->Beep();
    // Runs after ignored keys too, so a resize lays the entry out again with the current width.
    Draw(*entry, cursor);
  }
}

}  // namespace spaces
