#include "spaces/name_entry.h"

#include <algorithm>

#include "platform/interrupt.h"
#include "spaces/name_parse.h"
#include "terminal/keys.h"

namespace spaces {
namespace {

using platform::CursorShape;

using platform::Ctrl;

bool IsWordChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

}  // namespace

EntryAction ActionOfKey(int key) {
  using enum EntryAction;
  if (platform::IsDataKey(key)) return kType;
  switch (key) {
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
    case platform::kInsert:
    case Ctrl('R'):
      return kToggleInsert;
    case platform::kBackspace:
      return kBackspace;
    case platform::kDelete:
      return kDelete;
    case platform::kLeft:
    case 0x1D:  // Ctrl-]
      return kLeft;
    case platform::kRight:
    case 0x1C:  // Ctrl-backslash
      return kRight;
    case platform::kHome:
    case Ctrl('K'):
      return kHome;
    case platform::kEnd:
    case Ctrl('N'):
      return kEnd;
    case platform::kCtrlRight:
    case Ctrl('F'):
      return kWordRight;
    case platform::kCtrlLeft:
    case Ctrl('B'):
      return kWordLeft;
    case platform::kCtrlEnd:
    case Ctrl('E'):
      return kDeleteToEnd;
    case platform::kEscape:
    case Ctrl('U'):
      return kDeleteAll;
    case platform::kTab:
      return kTab;
    case platform::kEnter:
      return kAccept;
    case platform::kCtrlC:
    case platform::kCtrlBreak:
      return kBreak;
    case platform::kLineFeed:
    case Ctrl('T'):
    case platform::kResize:
      return kIgnore;
    default:
      break;
  }
  if (key >= platform::kF1 && key < platform::kF1 + 12) return kIgnore;
  return kBell;
}

EntryEnd NameEntry::Run(std::string_view prompt, std::string* name) {
  console_->Write(prompt);
  console_->Write("? ");
  for (;;) {
    std::string entry;
    EntryEnd end = EditLine(&entry);
    console_->screen()->SetCursorShape(CursorShape::kHidden);
    if (end != EntryEnd::kAccepted) return end;
    if (ParseName(entry, name)) return EntryEnd::kAccepted;
    console_->NewLine();
    console_->Write("Redo from start");
    console_->NewLine();
    console_->Write(prompt);
    console_->Write("? ");
  }
}

void NameEntry::PlaceOf(size_t index, int* row, int* col) {
  platform::Screen* screen = console_->screen();
  const int cols = screen->cols();
  const int offset = origin_col_ - 1 + static_cast<int>(index);
  int r = origin_row_ + offset / cols;
  if (r > screen->rows()) {
    int by = r - screen->rows();
    console_->ScrollUp(by);
    origin_row_ -= by;
    r -= by;
  }
  *row = r;
  *col = offset % cols + 1;
}

void NameEntry::Draw(const std::string& entry, size_t cursor) {
  platform::Screen* screen = console_->screen();
  std::string cells = entry;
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

EntryEnd NameEntry::EditLine(std::string* entry) {
  platform::Screen* screen = console_->screen();
  origin_row_ = console_->row();
  origin_col_ = console_->col();
  shown_ = 0;
  insert_ = false;
  entry->clear();
  size_t cursor = 0;
  Draw(*entry, cursor);
  // Types `text` at the cursor; false (nothing changed) when the entry
  // would grow past its limit.
  auto type = [&](std::string_view text) {
    size_t grown = insert_ ? entry->size() + text.size()
                           : std::max(entry->size(), cursor + text.size());
    if (grown > kMaxEntryChars) return false;
    if (insert_) {
      entry->insert(cursor, text);
    } else {
      entry->replace(cursor, std::min(text.size(), entry->size() - cursor),
                     text);
    }
    cursor += text.size();
    return true;
  };
  for (;;) {
    int key = platform::kInterrupted;
    if (!platform::InterruptPending()) {
      if (!keyboard_->KeyWaiting()) screen->Refresh();
      key = keyboard_->ReadKey();
    }
    // An interrupt wins over whatever the read gave.
    if (platform::InterruptPending()) key = platform::kInterrupted;
    if (key == platform::kInterrupted && !platform::InterruptPending()) {
      continue;
    }
    if (key == platform::kEndOfInput) {
      Draw(*entry, entry->size());
      return EntryEnd::kEndOfInput;
    }
    EntryAction action =
        key == platform::kInterrupted ? EntryAction::kBreak : ActionOfKey(key);
    bool ok = true;
    switch (action) {
      case EntryAction::kType: {
        char c = platform::KeyByte(key);
        ok = type(std::string_view(&c, 1));
        break;
      }
      case EntryAction::kToggleInsert:
        insert_ = !insert_;
        break;
      case EntryAction::kBackspace:
        if (cursor > 0) entry->erase(--cursor, 1);
        break;
      case EntryAction::kDelete:
        if (cursor < entry->size()) entry->erase(cursor, 1);
        break;
      case EntryAction::kLeft:
        if (cursor > 0) --cursor;
        break;
      case EntryAction::kRight:
        if (cursor < entry->size()) {
          ++cursor;
        } else {
          ok = type(" ");
        }
        break;
      case EntryAction::kHome:
        cursor = 0;
        break;
      case EntryAction::kEnd:
        cursor = entry->size();
        break;
      case EntryAction::kWordRight: {
        size_t i = cursor;
        while (i < entry->size() && IsWordChar((*entry)[i])) ++i;
        while (i < entry->size() && !IsWordChar((*entry)[i])) ++i;
        cursor = i;
        break;
      }
      case EntryAction::kWordLeft: {
        size_t i = cursor;
        while (i > 0 && !IsWordChar((*entry)[i - 1])) --i;
        while (i > 0 && IsWordChar((*entry)[i - 1])) --i;
        cursor = i;
        break;
      }
      case EntryAction::kDeleteToEnd:
        entry->erase(cursor);
        break;
      case EntryAction::kDeleteAll:
        entry->clear();
        cursor = 0;
        break;
      case EntryAction::kTab:
        ok = type(std::string(8 - cursor % 8, ' '));
        break;
      case EntryAction::kAccept: {
        int row = 0;
        int col = 0;
        PlaceOf(entry->empty() ? 0 : entry->size() - 1, &row, &col);
        console_->MoveTo(row, 1);
        console_->NewLine();
        return EntryEnd::kAccepted;
      }
      case EntryAction::kBreak:
        Draw(*entry, entry->size());
        keyboard_->DiscardTypeAhead();
        console_->Write("*Break*");
        return EntryEnd::kBreak;
      case EntryAction::kIgnore:
        break;
      case EntryAction::kBell:
        ok = false;
        break;
    }
    if (!ok) screen->Beep();
    Draw(*entry, cursor);
  }
}

}  // namespace spaces
