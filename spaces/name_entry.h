// The name entry: a prompt, then one line edited with the keys of the
// trimmer's entry (each editing key also has a control-key twin), repeated
// with "Redo from start" until the entry gives a name.
#ifndef SPACES_NAME_ENTRY_H_
#define SPACES_NAME_ENTRY_H_

#include <string>
#include <string_view>

#include "spaces/teletype.h"
#include "terminal/terminal.h"

namespace spaces {

inline constexpr size_t kMaxEntryChars = 255;

// What a key does in the entry line.
enum class EntryAction {
  kType,          // the key's byte is typed (a glyph key's control byte)
  kToggleInsert,  // Ins, Ctrl-R
  kBackspace,     // Backspace (Ctrl-H)
  kDelete,        // Del
  kLeft,          // Left, Ctrl-]
  kRight,         // Right, Ctrl-backslash
  kHome,          // Home, Ctrl-K
  kEnd,           // End, Ctrl-N
  kWordRight,     // Ctrl-Right, Ctrl-F
  kWordLeft,      // Ctrl-Left, Ctrl-B
  kDeleteToEnd,   // Ctrl-End, Ctrl-E
  kDeleteAll,     // Esc, Ctrl-U
  kTab,
  kAccept,  // Enter
  kBreak,   // Ctrl-C, Ctrl-Break
  kIgnore,  // Ctrl-J, F1 to F12, Ctrl-T, a resize
  kBell,    // any other key, Alt with any key among them
};

// The action of `key` (a terminal/keys.h code).
EntryAction ActionOfKey(int key);

enum class EntryEnd {
  kAccepted,    // *name holds the name
  kBreak,       // Ctrl-C or an interrupt: "*Break*" is on the screen
  kEndOfInput,  // the keys ran out during the entry
};

class NameEntry {
 public:
  // Neither is owned; both must outlive the entry.
  NameEntry(Teletype* teletype, terminal::Keyboard* keyboard)
      : teletype_(teletype), keyboard_(keyboard) {}

  // Writes `prompt` and "? " at the cursor and lets the operator edit the
  // entry until it is accepted and gives a name, or is abandoned. The
  // cursor is then at column 1 of the row below the entry (accepted), or
  // after "*Break*" (break), or at the end of the entry (end of input). The
  // cursor is hidden again at the end.
  EntryEnd Run(std::string_view prompt, std::string* name);

 private:
  // Edits one entry line starting at the cursor.
  EntryEnd EditLine(std::string* entry);
  // The next key, or terminal::kInterrupted once the interrupt flag is set
  // (whatever the read gave). The screen is brought up to date before a
  // read that would wait.
  int NextKey();
  // Applies an editing action (not kAccept or kBreak) of `key` to the entry
  // and its cursor; false when it changed nothing and deserves the bell.
  bool Edit(EntryAction action, int key, std::string* entry, size_t* cursor);
  // Types `text` at the cursor (inserting or overtyping); false, with
  // nothing changed, when the entry would grow past kMaxEntryChars.
  bool Type(std::string_view text, std::string* entry, size_t* cursor) const;
  // The screen place of entry position `index`, scrolling the screen when
  // it lies below the bottom row.
  void PlaceOf(size_t index, int* row, int* col);
  void Draw(const std::string& entry, size_t cursor);

  Teletype* teletype_;
  terminal::Keyboard* keyboard_;
  int origin_row_ = 1;  // where entry position 0 is on the screen
  int origin_col_ = 1;
  size_t shown_ = 0;  // how many entry cells are drawn
  bool insert_ = false;
};

}  // namespace spaces

#endif  // SPACES_NAME_ENTRY_H_
