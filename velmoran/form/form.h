// The entry form of velmoran: drawn once, then edited key by key until the
// operator ends it. A state machine on the Screen and Keyboard interfaces.
//
// The cursor is on a character of a field, just after its last position
// (where typing leaves it), or past the end of the last field (where Tab
// leaves it there). Keys:
//  - a byte 0x20 to 0xFF, or a control byte typed as its glyph (a glyph
//    key), is data: it overwrites (replace mode) or is
//    inserted at the cursor (insert mode), and the cursor moves one right,
//    never into the next field; with the cursor just after the last
//    position: "You are at the end of the field", past the end: "You are
//    past the end of the field", nothing stored;
//  - Enter (also LF with Options::lf_is_enter, and the end of piped input)
//    ends the form; so does Ctrl-C, which raises the interrupt-pending flag;
//  - Ctrl-K asks "Abort - Y/N ? " on row 25; Y or y aborts, any other key
//    is consumed and editing goes on;
//  - Tab: next field (no wrap: past the end of the last one); Shift-Tab,
//    Ctrl-B, Up: previous field; Down: next field; Left, Right: one
//    position, across into the neighbouring field; Home, Ctrl-A: the
//    field's start; End: after its last non-blank; Ctrl-Home, Ctrl-End: the
//    first, the last field; Ctrl-Left, Ctrl-Right: the previous, the next
//    word start in the field;
//  - Insert: replace or insert mode; Backspace: back one (across into the
//    previous field) and delete; Delete, Ctrl-X, Ctrl-Z: delete the
//    character, to the end of the field, the whole field (refused where
//    that text is blank); Ctrl-O: insert a blank; Ctrl-F: change the case
//    of a letter and move right; Ctrl-Y: retype what the last Delete,
//    Ctrl-X or Ctrl-Z took (a part that does not fit before the end of
//    the field is lost, with "You have lost data from the end of the
//    field"); Ctrl-R: restore the field as it was when the cursor entered
//    it;
//  - any other key (Alt with any key among them) gives "That keystroke has
//    no meaning here".
// A message shows on row 25 with a beep and goes at the next key handled
// without one. A refused key changes nothing but the message line.
#ifndef VELMORAN_FORM_FORM_H_
#define VELMORAN_FORM_FORM_H_

#include <optional>
#include <string>

#include "terminal/terminal.h"
#include "velmoran/form/transfer_record.h"

namespace velmoran {

class EntryForm {
 public:
  struct Options {
    // True when keys come from a pipe: LF (0x0A) is Enter.
    bool lf_is_enter = false;
  };

  // `screen` and `keyboard` are not owned and must outlive the form.
  EntryForm(terminal::Screen* screen, terminal::Keyboard* keyboard,
            Options options);

  // Display step: clears the screen, draws the 13 literal lines and the
  // four fields with the values of `record`. Returns at once.
  void Display(const TransferRecord& record);

  enum class Outcome { kEnter, kAbort, kInterrupted };

  // Accept step: edits the four fields, starting from the values in
  // *record, with the cursor on the first character of FILENAME-IN in
  // replace mode, until the form ends. The fields as they stand are copied
  // into *record in every outcome.
  //  kEnter: Enter, the end of piped input, or Ctrl-C (which also calls
  //          platform::SetInterruptPending());
  //  kAbort: Ctrl-K then Y or y; the cursor is left at row 25, column 1;
  //  kInterrupted: a signal arrived while waiting for a key (or the
  //          interrupt-pending flag was found set, or Ctrl-Break was read).
  Outcome Accept(TransferRecord* record);

  // The state between keys, for tests.
  // The field the cursor is in, 0 (FILENAME-IN) to 3 (DESCENDING-ORDER).
  int current_field() const { return field_; }
  // 0 to length - 1 on a character of the field; length just after its last
  // position; length + 1 past the end of the last field (after Tab there).
  int cursor_position() const { return cursor_; }
  bool insert_mode() const { return insert_; }
  // The message (or the abort prompt) showing on row 25, or empty.
  const std::string& message() const { return message_; }
  // The fields as they stand.
  const TransferRecord& values() const { return values_; }

 private:
  int Length() const;
  char* Data();
  // Moves the cursor; entering another field notes its value for Ctrl-R.
  void MoveTo(int field, int position);
  void PlaceCursor();
  void Redraw();

  // Acts on one key. Returns the outcome when the key ends the form.
  std::optional<Outcome> HandleKey(int key);
  std::optional<Outcome> AbortPrompt();
  // The editing and moving keys; each returns the message it produces, or
  // nullptr.
  const char* Edit(int key);
  const char* Type(char c);
  const char* Tab();
  const char* Backspace();
  const char* Delete();
  const char* DeleteToEnd();
  const char* DeleteField();
  const char* InsertBlank();
  const char* ChangeCase();
  const char* Retype();
  const char* Restore();
  const char* WordLeft();
  const char* WordRight();
  // Puts `c` at `position` of the current field, the rest moving right.
  // True when a non-blank fell off the end.
  bool InsertAt(int position, char c);

  void ShowMessage(const char* text);
  void ClearMessage();

  terminal::Screen* screen_;
  terminal::Keyboard* keyboard_;
  Options options_;

  TransferRecord values_ = TransferRecord::Blank();
  int field_ = 0;
  int cursor_ = 0;
  bool insert_ = false;
  std::string entry_value_;  // the current field as the cursor entered it
  std::string retype_;       // what the last deletion took; empty for none
  std::string message_;
  std::string saved_row_;  // row 25 as it was under the message
};

}  // namespace velmoran

#endif  // VELMORAN_FORM_FORM_H_
