/*
 * Tests the name entry from key codes to the finished screen. One table checks the action each key
 * maps to; the other tests run a whole NameEntry with scripted keys on a fake screen and look at
 * how it ended, the name, the bells, the cells or the cursor. Text and Join build the key scripts,
 * and Enter runs one and gathers the result; tests that need the keyboard afterwards, a signal or
 * another start position set up the same parts themselves. The names checked are those after
 * parsing, so outer blanks and an opening quote are gone from them.
 */
#include "spaces/name_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/interrupt.h"
#include "terminal/fake_terminal_testutil.h"
#include "terminal/keys.h"

namespace spaces {
namespace {

using terminal::CursorShape;
using terminal::FakeScreen;
using terminal::ScriptKeyboard;
namespace k = terminal;

using terminal::Ctrl;

// Goes through unsigned char so that a byte such as 0x82 becomes key 0x82 and not a negative
// number where char is signed.
std::vector<int> Text(const std::string& s) {
  std::vector<int> keys;
  for (unsigned char c : s) keys.push_back(c);
  return keys;
}

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Outcome {
  EntryEnd end;
  std::string name;
  int beeps;
};

// The prompt starts at column 15 and takes 23 cells with its question mark and blank, so the
// entry's first cell is column 38 of row 10. Pass a screen to look at its cells afterwards;
// without one a local screen is used and only the outcome survives. If the keys hold none that
// ends the entry, the script runs out and end is kEndOfInput.
Outcome Enter(const std::vector<int>& keys, FakeScreen* screen = nullptr) {
  FakeScreen own;
  if (screen == nullptr) screen = &own;
  ScriptKeyboard keyboard(keys);
  Teletype teletype(screen);
  teletype.MoveTo(10, 15);
  NameEntry entry(&teletype, &keyboard);
  Outcome run;
  run.end = entry.Run("File Name for Input: ", &run.name);
  run.beeps = screen->beeps();
  return run;
}

// Checks the key map alone, without a screen. An editing key and its control twin stand side by
// side and must give the same action. Alt with Enter, Backspace or Tab must not act as the plain
// key, while a control code above kGlyphBase must be typed even where the bare code accepts or
// breaks, as 0x0D and 0x03 do.
TEST(ActionOfKeyTest, EveryKeyHasItsControlTwin) {
  using enum EntryAction;
  struct Case {
    int key;
    EntryAction action;
  } cases[] = {
      {'a', kType},
      {' ', kType},
      {0x82, kType},
      {0xFF, kType},
      {0x7F, kType},
      {Ctrl('A'), kType},
      {Ctrl('D'), kType},
      {Ctrl('O'), kType},
      {Ctrl('P'), kType},
      {Ctrl('Q'), kType},
      {Ctrl('S'), kType},
      {Ctrl('V'), kType},
      {Ctrl('W'), kType},
      {Ctrl('X'), kType},
      {Ctrl('Y'), kType},
      {Ctrl('Z'), kType},
      {k::kInsert, kToggleInsert},
      {Ctrl('R'), kToggleInsert},
      {k::kBackspace, kBackspace},
      {k::kDelete, kDelete},
      {k::kLeft, kLeft},
      {0x1D, kLeft},
      {k::kRight, kRight},
      {0x1C, kRight},
      {k::kHome, kHome},
      {Ctrl('K'), kHome},
      {k::kEnd, kEnd},
      {Ctrl('N'), kEnd},
      {k::kCtrlRight, kWordRight},
      {Ctrl('F'), kWordRight},
      {k::kCtrlLeft, kWordLeft},
      {Ctrl('B'), kWordLeft},
      {k::kCtrlEnd, kDeleteToEnd},
      {Ctrl('E'), kDeleteToEnd},
      {k::kEscape, kDeleteAll},
      {Ctrl('U'), kDeleteAll},
      {k::kTab, kTab},
      {k::kEnter, kAccept},
      {Ctrl('C'), kBreak},
      {k::kCtrlBreak, kBreak},
      {k::kLineFeed, kIgnore},
      {Ctrl('T'), kIgnore},
      {k::kF1, kIgnore},
      {k::kF1 + 11, kIgnore},
      {k::kResize, kIgnore},
      {Ctrl('G'), kBell},
      {Ctrl('L'), kBell},
      {k::kUp, kBell},
      {k::kDown, kBell},
      {k::kCtrlHome, kBell},
      {k::kCtrlPageDown, kBell},
      {k::kAltBase + 'x', kBell},
      {k::kAltBase + k::kEnter, kBell},
      {k::kAltBase + k::kBackspace, kBell},
      {k::kAltBase + k::kTab, kBell},
      {k::kAltBase + 0x82, kBell},
      {k::kGlyphBase + 0x0D, kType},
      {k::kGlyphBase + 0x03, kType},
      {k::kGlyphBase + 0x1B, kType},
      {k::kGlyphBase + 0x1F, kType},
      {k::kShiftF1, kBell},
      {k::kPageUp, kBell},
      {k::kUnknownKey, kBell},
      {0x00, kBell},
      {0x1E, kBell},
      {0x1F, kBell},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ActionOfKey(c.key), c.action) << "key " << c.key;
  }
}

// Each row types a script ending in Enter and compares the parsed name, so a wrong cursor position
// shows up as a character in the wrong place. Rows about blanks type a letter after them, or the
// blanks would be trimmed. The row that tabs over text opens with a quote to keep leading blanks:
// after Home and Right the cursor is at 1, the tab types 7 blanks over xyz, and d lands at 8.
TEST(NameEntryTest, EditingKeysTable) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    const char* name;
  } cases[] = {
      {"plain", Text("in.txt\r"), "in.txt"},
      {"overwrite at the start", Join({Text("abc"), {k::kHome}, Text("X\r")}),
       "Xbc"},
      {"insert mode", Join({Text("abc"), {k::kHome, k::kInsert}, Text("X\r")}),
       "Xabc"},
      {"Ctrl-R toggles too",
       Join({Text("abc"),
             {Ctrl('K'), Ctrl('R')},
             Text("X"),
             {Ctrl('R')},
             Text("Y\r")}),
       "XYbc"},
      {"backspace", Join({Text("abc"), {k::kBackspace}, Text("\r")}), "ab"},
      {"backspace at start does nothing",
       Join({Text("ab"), {k::kHome, k::kBackspace}, Text("\r")}), "ab"},
      {"del under cursor",
       Join({Text("abc"), {k::kLeft, k::kLeft, k::kDelete}, Text("\r")}), "ac"},
      {"left twin", Join({Text("abc"), {0x1D}, Text("X\r")}), "abX"},
      {"left at start stays", Join({{k::kLeft}, Text("ab\r")}), "ab"},
      {"right adds a blank at the end",
       Join({Text("ab"), {k::kRight, 0x1C}, Text("c\r")}), "ab  c"},
      {"right moves inside",
       Join({Text("abc"), {k::kHome, k::kRight}, Text("X\r")}), "aXc"},
      {"end twin", Join({Text("abc"), {Ctrl('K'), Ctrl('N')}, Text("d\r")}),
       "abcd"},
      {"word right",
       Join({Text("ab cd.ef"), {k::kHome, k::kCtrlRight}, Text("X\r")}),
       "ab Xd.ef"},
      {"word right twin twice",
       Join({Text("ab cd.ef"),
             {Ctrl('K')},
             {Ctrl('F'), Ctrl('F')},
             Text("X\r")}),
       "ab cd.Xf"},
      {"word right past the last word goes to the end",
       Join({Text("ab  "), {k::kHome, k::kCtrlRight}, Text("X\r")}), "ab  X"},
      {"word left", Join({Text("ab cd.ef"), {k::kCtrlLeft}, Text("X\r")}),
       "ab cd.Xf"},
      {"word left twin twice",
       Join({Text("ab cd.ef"), {Ctrl('B'), Ctrl('B')}, Text("X\r")}),
       "ab Xd.ef"},
      {"delete to end",
       Join({Text("abcdef"),
             {k::kLeft, k::kLeft, k::kLeft},
             {k::kCtrlEnd},
             Text("\r")}),
       "abc"},
      {"delete to end twin",
       Join({Text("abcdef"), {k::kHome, k::kRight}, {Ctrl('E')}, Text("\r")}),
       "a"},
      {"escape deletes all", Join({Text("abc"), {k::kEscape}, Text("d\r")}),
       "d"},
      {"Ctrl-U deletes all", Join({Text("abc"), {Ctrl('U')}, Text("d\r")}),
       "d"},
      {"tab to the next multiple of 8",
       Join({Text("abc"), {k::kTab}, Text("d\r")}), "abc     d"},
      {"tab overwrites up to the stop",
       Join({Text("\"xyz"), {k::kHome, k::kRight, k::kTab}, Text("d\r")}),
       "       d"},
      {"tab at a stop gives 8",
       Join({Text("\"abcdefg"), {k::kTab}, Text("d\r")}), "abcdefg        d"},
      {"ignored keys",
       Join({Text("a"), {k::kLineFeed, Ctrl('T'), k::kF1 + 4}, Text("b\r")}),
       "ab"},
      {"bell keys change nothing",
       Join({Text("a"), {k::kUp, Ctrl('G'), k::kAltBase + 'q'}, Text("b\r")}),
       "ab"},
      {"control bytes typed",
       Join({Text("a"), {Ctrl('A'), Ctrl('Z')}, Text("\r")}), "a\x01\x1a"},
      {"code page 437 byte", Text("\x82t\xe9.txt\r"), "\x82t\xe9.txt"},
      {"glyphs of control bytes are typed",
       Join({Text("a"),
             {k::kGlyphBase + 0x0D, k::kGlyphBase + 0x1A, k::kGlyphBase + 0x0B,
              k::kGlyphBase + 0x03, k::kGlyphBase + 0x1B},
             Text("b\r")}),
       "a\x0d\x1a\x0b\x03\x1b"
       "b"},
      {"Alt with Enter, Backspace and Tab changes nothing",
       Join({Text("ab"),
             {k::kAltBase + k::kEnter, k::kAltBase + k::kBackspace,
              k::kAltBase + k::kTab},
             Text("c\r")}),
       "abc"},
  };
  // For the word rows: "ab cd.ef" has words at 0, 3 and 6, because the dot separates too. Two
  // moves right from 0 reach 6, where X overwrites e; from the end, two moves left reach 3.
  for (const Case& c : cases) {
    Outcome run = Enter(c.keys);
    EXPECT_EQ(run.end, EntryEnd::kAccepted) << c.what;
    EXPECT_EQ(run.name, c.name) << c.what;
  }
}

// The first script holds no Enter, so the row is seen as typed when the keys run out. The 14
// blanks are the columns before 15, and Run itself adds the question mark and blank.
TEST(NameEntryTest, PromptCursorShapesAndAcceptedRow) {
  FakeScreen screen;
  ScriptKeyboard keyboard(Text("ab"));
  Teletype teletype(&screen);
  teletype.MoveTo(10, 15);
  NameEntry entry(&teletype, &keyboard);
  std::string name;
  EXPECT_EQ(entry.Run("File Name for Input: ", &name), EntryEnd::kEndOfInput);
  EXPECT_EQ(screen.TrimmedRow(10),
            std::string(14, ' ') + "File Name for Input: ? ab");
  EXPECT_EQ(screen.shape(), CursorShape::kHidden);

  FakeScreen s2;
  Outcome accepted = Enter(Text("name\r"), &s2);
  EXPECT_EQ(accepted.end, EntryEnd::kAccepted);
  EXPECT_EQ(s2.cursor_row(), 11);
  EXPECT_EQ(s2.cursor_col(), 1);
}

// A keyboard that reports the cursor shape the screen shows at each read.
class ShapeSpy : public terminal::Keyboard {
 public:
  ShapeSpy(FakeScreen* screen, std::vector<int> keys)
      : screen_(screen), keys_(std::move(keys)) {}
  int ReadKey() override {
    // Recorded before the key is given out, so each shape is the result of the keys before it.
    shapes_.push_back(screen_->shape());
    if (next_ == keys_.size()) return terminal::kEndOfInput;
    return keys_[next_++];
  }
  bool KeyWaiting() override { return false; }
  void DiscardTypeAhead() override {}
  std::vector<CursorShape> shapes_;

 private:
  FakeScreen* screen_;
  std::vector<int> keys_;
  size_t next_ = 0;
};

TEST(NameEntryTest, UnderlineInOverwriteBlockInInsert) {
  FakeScreen screen;
  screen.SetCursorShape(CursorShape::kHidden);
  // Insert changes the shape seen by the read of b, and Ctrl-R the one seen by the read of Enter;
  // five reads give five shapes.
  ShapeSpy keyboard(&screen, {'a', k::kInsert, 'b', Ctrl('R'), k::kEnter});
  Teletype teletype(&screen);
  NameEntry entry(&teletype, &keyboard);
  std::string name;
  entry.Run("P: ", &name);
  EXPECT_EQ(
      keyboard.shapes_,
      (std::vector<CursorShape>{CursorShape::kUnderline,
                                CursorShape::kUnderline, CursorShape::kBlock,
                                CursorShape::kBlock, CursorShape::kUnderline}));
  // The cursor was hidden before Run and must be hidden again after it.
  EXPECT_EQ(screen.shape(), CursorShape::kHidden);
}

TEST(NameEntryTest, CapOf255WithBellAndWrapOntoNextRows) {
  FakeScreen screen;
  std::vector<int> keys = Text(std::string(255, 'x'));
  keys.push_back('y');        // one too many: bell
  keys.push_back(k::kRight);  // a blank at the end: bell
  keys.push_back(k::kTab);    // bell
  keys.push_back(k::kHome);
  keys.push_back(k::kInsert);
  keys.push_back('z');  // insert when full: bell
  // Back to overwriting. The refused z has not moved the cursor, so w replaces the first x and the
  // length stays 255.
  keys.push_back(k::kInsert);
  keys.push_back('w');  // overwrite inside is fine
  keys.push_back(k::kEnter);
  Outcome run = Enter(keys, &screen);
  EXPECT_EQ(run.beeps, 4);
  EXPECT_EQ(run.name, "w" + std::string(254, 'x'));
  // Starts at column 38 of row 10: 43 on row 10, 80 on rows 11 and 12, the
  // last 52 on row 13.
  EXPECT_EQ(screen.Row(10).substr(37), "w" + std::string(42, 'x'));
  EXPECT_EQ(screen.Row(11), std::string(80, 'x'));
  EXPECT_EQ(screen.Row(12), std::string(80, 'x'));
  EXPECT_EQ(screen.TrimmedRow(13), std::string(52, 'x'));
  EXPECT_EQ(screen.cursor_row(), 14);
  EXPECT_EQ(screen.cursor_col(), 1);
}

// Two deletions shorten six letters to four. Without blanking, old letters would still stand after
// cdef on the trimmed row.
TEST(NameEntryTest, DeletingBlanksTheFreedCells) {
  FakeScreen screen;
  Outcome run = Enter(
      Join({Text("abcdef"), {k::kHome, k::kDelete, k::kDelete}, {k::kEnter}}),
      &screen);
  EXPECT_EQ(run.name, "cdef");
  EXPECT_EQ(screen.TrimmedRow(10),
            std::string(14, ' ') + "File Name for Input: ? cdef");
}

// The comma makes the first entry rejected; the quoted one is taken. Only the first prompt starts
// at column 15: after the message, which comes two rows below the entry, the new prompt starts at
// column 1.
TEST(NameEntryTest, RedoFromStartThenPromptAtColumnOne) {
  FakeScreen screen;
  Outcome run = Enter(Text("A,B\r\"A,B\"\r"), &screen);
  EXPECT_EQ(run.end, EntryEnd::kAccepted);
  EXPECT_EQ(run.name, "A,B");
  EXPECT_EQ(screen.TrimmedRow(10),
            std::string(14, ' ') + "File Name for Input: ? A,B");
  EXPECT_EQ(screen.TrimmedRow(11), "");
  EXPECT_EQ(screen.TrimmedRow(12), "Redo from start");
  EXPECT_EQ(screen.TrimmedRow(13), "File Name for Input: ? \"A,B\"");
  EXPECT_EQ(screen.cursor_row(), 14);
  EXPECT_EQ(screen.cursor_col(), 1);
}

// Counted without scrolling, the entry is on row 24, the message on 26, the new prompt on 27 and
// the cursor after Enter on 28. Three rows are pushed off a screen of 25, which gives 21, 23, 24
// and 25.
TEST(NameEntryTest, RedoAtTheBottomScrollsTheScreen) {
  FakeScreen screen;
  screen.Put(1, 1, "top");
  screen.Put(2, 1, "second");
  ScriptKeyboard keyboard(Text("a,b\rok\r"));
  Teletype teletype(&screen);
  teletype.MoveTo(24, 1);
  NameEntry entry(&teletype, &keyboard);
  std::string name;
  EXPECT_EQ(entry.Run("P: ", &name), EntryEnd::kAccepted);
  EXPECT_EQ(name, "ok");
  // Three rows scrolled: "Redo from start" two rows down, the prompt below.
  EXPECT_EQ(screen.TrimmedRow(1), "");
  EXPECT_EQ(screen.TrimmedRow(21), "P: ? a,b");
  EXPECT_EQ(screen.TrimmedRow(23), "Redo from start");
  EXPECT_EQ(screen.TrimmedRow(24), "P: ? ok");
  EXPECT_EQ(screen.cursor_row(), 25);
}

// Home puts the cursor on the first letter before the break, so *Break* after abc shows that it is
// written behind the whole entry and not at the cursor. The zz typed ahead is thrown away by the
// one discard.
TEST(NameEntryTest, CtrlCGivesBreakAfterTheEntry) {
  for (int key : {Ctrl('C'), static_cast<int>(k::kCtrlBreak)}) {
    FakeScreen screen;
    ScriptKeyboard keyboard(Join({Text("abc"), {k::kHome, key}, Text("zz")}));
    Teletype teletype(&screen);
    teletype.MoveTo(12, 15);
    NameEntry entry(&teletype, &keyboard);
    std::string name;
    EXPECT_EQ(entry.Run("File Name for Output: ", &name), EntryEnd::kBreak);
    EXPECT_EQ(screen.TrimmedRow(12),
              std::string(14, ' ') + "File Name for Output: ? abc*Break*");
    EXPECT_EQ(keyboard.discards(), 1);
    EXPECT_EQ(screen.shape(), CursorShape::kHidden);
  }
}

TEST(NameEntryTest, SignalDuringEntryTakesTheBreakPath) {
  FakeScreen screen;
  ScriptKeyboard keyboard(Text("ab"), terminal::kInterrupted);
  Teletype teletype(&screen);
  NameEntry entry(&teletype, &keyboard);
  std::string name;
  // Set before Run, so the entry breaks before a letter of the script reaches the row.
  platform::SetInterruptPending();
  EntryEnd end = entry.Run("P: ", &name);
  // Cleared again because the flag is shared by the process: the second entry below and later
  // tests would otherwise break as well.
  platform::ClearInterruptPending();
  EXPECT_EQ(end, EntryEnd::kBreak);
  EXPECT_EQ(screen.TrimmedRow(1), "P: ? *Break*");
  // A read cut short by some other signal is simply repeated.
  ScriptKeyboard spurious({terminal::kInterrupted, 'x', k::kEnter});
  NameEntry again(&teletype, &spurious);
  teletype.MoveTo(5, 1);
  EXPECT_EQ(again.Run("P: ", &name), EntryEnd::kAccepted);
  EXPECT_EQ(name, "x");
}

TEST(NameEntryTest, EndOfInputDuringEntry) {
  Outcome run = Enter(Text("half"));
  EXPECT_EQ(run.end, EntryEnd::kEndOfInput);
}

}  // namespace
}  // namespace spaces
