/*
 * Runs the entry form as a loop that places the cursor, refreshes the screen, reads one key and
 * acts on it. HandleKey takes the keys that end the form, redraw it or open the abort prompt, and
 * passes the others to Edit, whose methods change the current field or the cursor and return a
 * message or nullptr. HandleKey then shows or clears that message and redraws the current field.
 * Display must come before Accept, because Accept draws the fields but not the literal lines
 * around them.
 */
#include "velmoran/form/form.h"

#include <algorithm>
#include <cstring>

#include "platform/interrupt.h"
#include "terminal/keys.h"
#include "velmoran/form/form_layout.h"

namespace velmoran {
namespace {

using terminal::CursorShape;

constexpr char kNoMeaning[] = "That keystroke has no meaning here";
constexpr char kNoFieldBeyond[] = "There is no field beyond here";
constexpr char kAtEnd[] = "You are at the end of the field";
// Reachable only in the last field, where Tab sets the cursor to length + 1.
constexpr char kPastEnd[] = "You are past the end of the field";
constexpr char kLostData[] = "You have lost data from the end of the field";
constexpr char kCannotInsert[] = "You cannot insert here";
constexpr char kCannotDelete[] = "You cannot delete here";
constexpr char kCannotChangeCase[] = "You cannot change character case here";
constexpr char kNothingToRetype[] = "There is nothing available to retype";
constexpr char kNothingToRestore[] = "There is nothing available to restore";
// The text has 14 characters, trailing blank included, so the answer is awaited in column 15.
constexpr char kAbortPrompt[] = "Abort - Y/N ? ";

constexpr int kLastField = kFieldCount - 1;

// Control bytes of the keys the form answers to.
constexpr int kCtrlF = terminal::Ctrl('F');
constexpr int kCtrlK = terminal::Ctrl('K');
constexpr int kCtrlO = terminal::Ctrl('O');
constexpr int kCtrlR = terminal::Ctrl('R');
constexpr int kCtrlX = terminal::Ctrl('X');
constexpr int kCtrlY = terminal::Ctrl('Y');
constexpr int kCtrlZ = terminal::Ctrl('Z');

// Letters and digits make words; bytes above 0x7F are neither.
bool IsWordByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= '0' && c <= '9');
}

// True for a length of 0.
bool AllBlank(const char* data, int length) {
  return std::all_of(data, data + length, [](char c) { return c == ' '; });
}

// `data` without its trailing blanks.
std::string TrimRight(const char* data, int length) {
  while (length > 0 && data[length - 1] == ' ') --length;
  return std::string(data, length);
}

}  // namespace

EntryForm::EntryForm(terminal::Screen* screen, terminal::Keyboard* keyboard,
                     Options options)
    : screen_(screen), keyboard_(keyboard), options_(options) {}

// Leaves the cursor, the mode and the noted field value alone; Accept sets those.
void EntryForm::Display(const TransferRecord& record) {
  values_ = record;
  screen_->Clear();
  DrawForm(screen_, values_);
  screen_->Refresh();
}

EntryForm::Outcome EntryForm::Accept(TransferRecord* record) {
  values_ = *record;
  field_ = 0;
  cursor_ = 0;
  insert_ = false;
  // Noted directly, since MoveTo records a value only when the field changes. field_ and values_
  // must be set first, because Data() and Length() read them.
  entry_value_.assign(Data(), Length());
  retype_.clear();
  screen_->SetCursorShape(CursorShape::kUnderline);
  for (int i = 0; i < kFieldCount; ++i) DrawField(screen_, values_, i);

  Outcome outcome;
  for (;;) {
    PlaceCursor();
    screen_->Refresh();
    // A signal that came while the last key was handled, not in the read.
    if (platform::InterruptPending()) {
      // The pending flag stays raised for the caller.
      outcome = Outcome::kInterrupted;
      break;
    }
    std::optional<Outcome> end = HandleKey(keyboard_->ReadKey());
    if (end) {
      outcome = *end;
      break;
    }
  }
  *record = values_;
  // Shows what the last key did to the screen, such as a removed message, since the loop ended
  // before its own refresh.
  screen_->Refresh();
  return outcome;
}

// Follows field_, so a length taken before MoveTo is out of date after it.
int EntryForm::Length() const { return kFormFields[field_].length; }

char* EntryForm::Data() { return values_.bytes + kFormFields[field_].offset; }

// The position is not checked; callers pass one that fits the new field. A move within the same
// field, such as Ctrl-Home in field 0, keeps the value that Ctrl-R restores.
void EntryForm::MoveTo(int field, int position) {
  if (field != field_) {
    field_ = field;
    // field_ has to change first, or this would note the value of the field being left.
    entry_value_.assign(Data(), Length());
  }
  cursor_ = position;
}

void EntryForm::PlaceCursor() {
  const FormField& field = kFormFields[field_];
  // Just after the last position and past the end show in the same column,
  // the one after the field.
  screen_->MoveCursor(field.row, field.col + std::min(cursor_, field.length));
}

void EntryForm::Redraw() {
  screen_->Clear();
  DrawForm(screen_, values_);
  if (!message_.empty()) {
    // The row is saved again after the clear and before the text goes back, so that ClearMessage
    // does not bring the message back.
    saved_row_ = screen_->SaveRow(kMessageRow);
    screen_->Put(kMessageRow, 1, message_);
  }
}

std::optional<EntryForm::Outcome> EntryForm::HandleKey(int key) {
  switch (key) {
    case terminal::kInterrupted:
      return Outcome::kInterrupted;
    case terminal::kCtrlBreak:
      platform::SetInterruptPending();
      return Outcome::kInterrupted;
    case terminal::kResize:
      // Returns without going through Edit, so a showing message survives a resize.
      Redraw();
      return std::nullopt;
    case terminal::kCtrlC:
      platform::SetInterruptPending();
      ClearMessage();
      return Outcome::kEnter;
    case terminal::kEnter:
    case terminal::kEndOfInput:
      ClearMessage();
      return Outcome::kEnter;
    case terminal::kLineFeed:
      if (options_.lf_is_enter) {
        ClearMessage();
        return Outcome::kEnter;
      }
      // From a terminal, LF goes on to Edit like an ordinary key.
      break;
    case kCtrlK:
      return AbortPrompt();
    default:
      break;
  }
  const char* text = Edit(key);
  if (text != nullptr) {
    ShowMessage(text);
  } else {
    ClearMessage();
  }
  // Drawing one field is enough: a key that changes a field leaves the cursor in it. Backspace
  // across a field border moves first and deletes afterwards.
  DrawField(screen_, values_, field_);
  return std::nullopt;
}

std::optional<EntryForm::Outcome> EntryForm::AbortPrompt() {
  // Must come before SaveRow, or the old message would be saved as the background and return
  // later.
  ClearMessage();
  saved_row_ = screen_->SaveRow(kMessageRow);
  screen_->Put(kMessageRow, 1, kAbortPrompt);
  // Lets Redraw and ClearMessage treat the prompt like any message. It bypasses ShowMessage, so
  // there is no beep.
  message_ = kAbortPrompt;
  const int answer_col = 1 + static_cast<int>(std::strlen(kAbortPrompt));
  for (;;) {
    screen_->MoveCursor(kMessageRow, answer_col);
    screen_->Refresh();
    if (platform::InterruptPending()) return Outcome::kInterrupted;
    int key = keyboard_->ReadKey();
    switch (key) {
      case terminal::kResize:
        Redraw();
        continue;
      case terminal::kInterrupted:
        return Outcome::kInterrupted;
      case terminal::kCtrlBreak:
        platform::SetInterruptPending();
        return Outcome::kInterrupted;
      case 'Y':
      case 'y':
        ClearMessage();
        screen_->MoveCursor(kMessageRow, 1);
        return Outcome::kAbort;
      case terminal::kCtrlC:
        // Still Enter plus the interrupt: the prompt does not swallow it.
        ClearMessage();
        platform::SetInterruptPending();
        return Outcome::kEnter;
      default:
        // The key is used up here, even Enter or the end of input; the form ends only at the next
        // such key.
        ClearMessage();
        return std::nullopt;
    }
  }
}

// The returned texts are constants of this file, so the pointers stay valid.
const char* EntryForm::Edit(int key) {
  const int length = Length();
  switch (key) {
    case terminal::kTab:
      return Tab();
    case terminal::kShiftTab:
    case terminal::kCtrlB:
    case terminal::kUp:
      if (field_ > 0) MoveTo(field_ - 1, 0);
      return nullptr;
    case terminal::kDown:
      if (field_ < kLastField) MoveTo(field_ + 1, 0);
      return nullptr;
    case terminal::kLeft:
      if (cursor_ > 0) {
        // Just after the last position and past the end both step to the last character: with
        // length 12, cursors 12 and 13 give 11.
        cursor_ = std::min(cursor_, length) - 1;
      } else if (field_ > 0) {
        MoveTo(field_ - 1, kFormFields[field_ - 1].length - 1);
      }
      return nullptr;
    case terminal::kRight:
      // In a field of length 1 this is false at cursor 0, so Right crosses at once.
      if (cursor_ < length - 1) {
        ++cursor_;
      } else if (field_ < kLastField) {
        MoveTo(field_ + 1, 0);
      }
      return nullptr;
    case terminal::kHome:
    case terminal::kCtrlA:
      cursor_ = 0;
      return nullptr;
    case terminal::kEnd:
      // "ab cd" gives 5, a blank field 0, and a full field of 12 is held to 11.
      cursor_ = std::min<int>(TrimRight(Data(), length).size(), length - 1);
      return nullptr;
    case terminal::kCtrlHome:
      MoveTo(0, 0);
      return nullptr;
    case terminal::kCtrlEnd:
      MoveTo(kLastField, 0);
      return nullptr;
    case terminal::kCtrlLeft:
      return WordLeft();
    case terminal::kCtrlRight:
      return WordRight();
    case terminal::kInsert:
      insert_ = !insert_;
      screen_->SetCursorShape(insert_ ? CursorShape::kBlock
                                      : CursorShape::kUnderline);
      return nullptr;
    case terminal::kBackspace:
      return Backspace();
    case terminal::kDelete:
      return Delete();
    case kCtrlX:
      return DeleteToEnd();
    case kCtrlZ:
      return DeleteField();
    case kCtrlO:
      return InsertBlank();
    case kCtrlF:
      return ChangeCase();
    case kCtrlY:
      return Retype();
    case kCtrlR:
      return Restore();
    default:
      if (terminal::IsDataKey(key)) return Type(terminal::KeyByte(key));
      return kNoMeaning;
  }
}

const char* EntryForm::Type(char c) {
  const int length = Length();
  if (cursor_ == length) return kAtEnd;
  if (cursor_ > length) return kPastEnd;
  bool lost = false;
  if (insert_) {
    lost = InsertAt(cursor_, c);
  } else {
    Data()[cursor_] = c;
  }
  // Stops at length at most; the next character is then refused with kAtEnd.
  ++cursor_;
  return lost ? kLostData : nullptr;
}

const char* EntryForm::Tab() {
  if (field_ < kLastField) {
    MoveTo(field_ + 1, 0);
    return nullptr;
  }
  const int length = Length();
  // Read before the cursor moves. In a field of length 1, Tab at 0 goes to 2 silently; Tab at 1
  // also goes to 2, but with the message.
  const bool already_beyond = cursor_ >= length;
  cursor_ = length + 1;
  return already_beyond ? kNoFieldBeyond : nullptr;
}

const char* EntryForm::Backspace() {
  if (cursor_ == 0) {
    if (field_ == 0) return kNoFieldBeyond;
    MoveTo(field_ - 1, kFormFields[field_ - 1].length - 1);
  } else {
    cursor_ = std::min(cursor_, Length()) - 1;
  }
  char* data = Data();
  // Length() is called afresh because MoveTo may have changed the field. The deleted character
  // does not go to retype_, so Ctrl-Y cannot bring it back.
  std::memmove(data + cursor_, data + cursor_ + 1, Length() - cursor_ - 1);
  data[Length() - 1] = ' ';
  return nullptr;
}

const char* EntryForm::Delete() {
  const int length = Length();
  char* data = Data();
  if (cursor_ >= length || data[cursor_] == ' ') return kCannotDelete;
  // Saved before the shift overwrites it.
  retype_.assign(1, data[cursor_]);
  std::memmove(data + cursor_, data + cursor_ + 1, length - cursor_ - 1);
  data[length - 1] = ' ';
  return nullptr;
}

const char* EntryForm::DeleteToEnd() {
  const int length = Length();
  char* data = Data();
  // The cursor test comes first: past the end, length - cursor_ would be negative.
  if (cursor_ >= length || AllBlank(data + cursor_, length - cursor_)) {
    return kCannotDelete;
  }
  retype_ = TrimRight(data + cursor_, length - cursor_);
  std::memset(data + cursor_, ' ', length - cursor_);
  return nullptr;
}

const char* EntryForm::DeleteField() {
  const int length = Length();
  char* data = Data();
  if (AllBlank(data, length)) return kCannotDelete;
  // Leading and inner blanks are kept, so a retype gives back the same layout.
  retype_ = TrimRight(data, length);
  std::memset(data, ' ', length);
  cursor_ = 0;
  return nullptr;
}

const char* EntryForm::InsertBlank() {
  if (cursor_ >= Length()) return kCannotInsert;
  // The cursor stays on the new blank.
  return InsertAt(cursor_, ' ') ? kLostData : nullptr;
}

const char* EntryForm::ChangeCase() {
  const int length = Length();
  if (cursor_ >= length) return kCannotChangeCase;
  char& c = Data()[cursor_];
  if (c >= 'a' && c <= 'z') {
    c = static_cast<char>(c - 'a' + 'A');
  } else if (c >= 'A' && c <= 'Z') {
    c = static_cast<char>(c - 'A' + 'a');
  } else {
    return kCannotChangeCase;
  }
  ++cursor_;
  return nullptr;
}

const char* EntryForm::Retype() {
  if (retype_.empty()) return kNothingToRetype;
  const int length = Length();
  if (cursor_ >= length) return cursor_ == length ? kAtEnd : kPastEnd;
  bool lost = false;
  size_t typed = 0;
  // With length 12, cursor 3 and twelve characters taken, nine are typed and the loop stops with
  // typed at 9, which reports the loss.
  for (; typed < retype_.size() && cursor_ < length; ++typed) {
    if (insert_) {
      lost |= InsertAt(cursor_, retype_[typed]);
    } else {
      Data()[cursor_] = retype_[typed];
    }
    ++cursor_;
  }
  // The field has changed: a part that did not fit is reported as lost,
  // never with a message that says the key was refused.
  if (lost || typed < retype_.size()) return kLostData;
  return nullptr;
}

const char* EntryForm::Restore() {
  char* data = Data();
  // entry_value_ was noted for this same field, so both sides have Length() bytes. The cursor and
  // retype_ are left as they are.
  if (entry_value_.compare(0, Length(), data, Length()) == 0) {
    return kNothingToRestore;
  }
  std::memcpy(data, entry_value_.data(), Length());
  return nullptr;
}

const char* EntryForm::WordLeft() {
  const char* data = Data();
  // Starts left of the cursor, so a repeated key makes progress: in "TAGS.TXT", 7 goes to 5, then
  // to 0.
  for (int i = std::min(cursor_, Length()) - 1; i >= 0; --i) {
    if (IsWordByte(data[i]) && (i == 0 || !IsWordByte(data[i - 1]))) {
      cursor_ = i;
      break;
    }
  }
  return nullptr;
}

const char* EntryForm::WordRight() {
  const char* data = Data();
  // Starting at cursor_ + 1 keeps data[i - 1] inside the field. Without a later word the cursor
  // stays, with no message.
  for (int i = cursor_ + 1; i < Length(); ++i) {
    if (IsWordByte(data[i]) && !IsWordByte(data[i - 1])) {
      cursor_ = i;
      break;
    }
  }
  return nullptr;
}

// Needs 0 <= position < length, which callers check. At the last position nothing shifts and the
// old character is replaced, so a non-blank there counts as lost.
bool EntryForm::InsertAt(int position, char c) {
  const int length = Length();
  char* data = Data();
  // Read before the shift overwrites the last byte.
  const bool lost = data[length - 1] != ' ';
  std::memmove(data + position + 1, data + position, length - position - 1);
  data[position] = c;
  return lost;
}

void EntryForm::ShowMessage(const char* text) {
  // Beeps before the comparison, so a repeated message still sounds each time.
  screen_->Beep();
  if (message_ == text) return;
  ClearMessage();
  saved_row_ = screen_->SaveRow(kMessageRow);
  screen_->Put(kMessageRow, 1, text);
  message_ = text;
}

void EntryForm::ClearMessage() {
  // With no message showing, saved_row_ may hold an old row that must not be drawn.
  if (message_.empty()) return;
  screen_->RestoreRow(kMessageRow, saved_row_);
  message_.clear();
}

}  // namespace velmoran
