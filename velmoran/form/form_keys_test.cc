// The entry form's keys as a table: a key sequence on a fresh form, and the
// fields, cursor, mode and message line it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/interrupt.h"
#include "terminal/fake_terminal_testutil.h"
#include "terminal/keys.h"
#include "velmoran/form/form.h"
#include "velmoran/form/form_layout.h"
#include "velmoran/form/form_testutil.h"

namespace velmoran {
namespace {

using platform::kBackspace;
using platform::kCtrlA;
using platform::kCtrlB;
using platform::kCtrlC;
using platform::kCtrlEnd;
using platform::kCtrlHome;
using platform::kCtrlLeft;
using platform::kCtrlRight;
using platform::kDelete;
using platform::kDown;
using platform::kEnd;
using platform::kEndOfInput;
using platform::kEnter;
using platform::kHome;
using platform::kInsert;
using platform::kLeft;
using platform::kRight;
using platform::kShiftTab;
using platform::kTab;
using platform::kUp;
using Outcome = EntryForm::Outcome;

constexpr int kCtrlF = platform::Ctrl('F');
// Ctrl() turns a letter into its control byte: K, the eleventh letter, becomes 0x0B. The same byte
// added to kGlyphBase is a different key, which the form stores as data, as the
// GlyphsOfAbortTabAndEofAreData row shows.
constexpr int kCtrlK = platform::Ctrl('K');
constexpr int kCtrlO = platform::Ctrl('O');
// Brings back the field as the cursor found it on entry, so leaving a field and returning makes
// its edited text the new value to restore.
constexpr int kCtrlR = platform::Ctrl('R');
constexpr int kCtrlX = platform::Ctrl('X');
constexpr int kCtrlY = platform::Ctrl('Y');
// Clears the whole field; it does not act as an end of input here.
constexpr int kCtrlZ = platform::Ctrl('Z');

// The texts are written out again because those of the form are local to its own source file. A
// change of wording there must be made here too, or the rows that expect it fail.
constexpr char kNoMeaning[] = "That keystroke has no meaning here";
// Expected from two keys: Tab when the cursor is already beyond the last field's only position,
// and Backspace at the first position of the first field.
constexpr char kNoField[] = "There is no field beyond here";
// Belongs to a cursor equal to the field length: 12 in the first field, 1 in the order mark
// fields.
constexpr char kAtEnd[] = "You are at the end of the field";
// Belongs to a cursor of length + 1, which only Tab in the last field produces.
constexpr char kPastEnd[] = "You are past the end of the field";
// Unlike the refusals, this one comes with a changed field, so a row that expects it also expects
// new field contents.
constexpr char kLost[] = "You have lost data from the end of the field";
constexpr char kNoInsert[] = "You cannot insert here";
// Shared by Delete, Ctrl-X and Ctrl-Z, each of which refuses when the text it would take is blank.
// Backspace has no such refusal and removes blanks.
constexpr char kNoDelete[] = "You cannot delete here";
constexpr char kNoCase[] = "You cannot change character case here";
// Accept empties the retype buffer, so a row sees this until its own keys have deleted something
// with Delete, Ctrl-X or Ctrl-Z.
constexpr char kNoRetype[] = "There is nothing available to retype";
constexpr char kNoRestore[] = "There is nothing available to restore";
// The trailing blank is part of the text, since form.message() is compared exactly. The prompt
// makes no beep, so AbortPromptShowing expects a count of 0.
constexpr char kPrompt[] = "Abort - Y/N ? ";

// Exactly fills a field of 12. The letters all differ, so a shift or a loss shows in the result: a
// blank inserted at the front gives " ABCDEFGHIJK", with the L gone.
constexpr char kFull[] = "ABCDEFGHIJKL";

// One row of the table. The members without defaults come first, so a short row can stop after the
// cursor. A row that needs a later member must write out the ones before it, because the values
// are matched by position; a member added in the middle would shift the existing rows.
struct Case {
  const char* name;
  // A string in a row stands for one key per character, so "ab" is two keys. Keys placed after one
  // that ends the form stay unread, which is how rows such as CtrlCIsEnter show that nothing after
  // the end is taken.
  std::vector<int> keys;
  // What the form holds afterwards.
  TransferRecord fields;
  // Counted from 0, in the order Tab visits the fields; three Tabs from the start reach 3.
  int field;
  // May equal the field's length, just after the last position, or be length + 1 in the last
  // field. FourthTabDoesNotWrap expects 2 in a field of length 1.
  int cursor;
  // Empty means that the message row must be blank on the screen, too.
  const char* message = "";
  // Counts the whole sequence, not only the last key: MessageGoesAtNextKey ends with no message
  // but still expects 1.
  int beeps = 0;
  // The mode left at the end; the form starts in replace mode.
  bool insert = false;
  // How it ended; kInterrupted when the keys ran out without an end.
  Outcome outcome = Outcome::kInterrupted;
  // The values the form starts from. StartValueKeptWhereNotTyped types NEW over OLD.TXT and
  // expects NEW.TXT, because replace mode leaves the characters it does not reach.
  TransferRecord start = TransferRecord::Blank();
  // Set for the rows that imitate piped input. LineFeedFromATerminal and LineFeedFromAPipe send
  // the same byte and differ in outcome through this option.
  bool lf_is_enter = false;
};

// GoogleTest finds this by the argument's type and uses it to print the parameter, so a failure
// names the row instead of dumping the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Each row runs on its own form and screen, so the order of rows does not matter. The densest one
// is CtrlYAtTheLastPositionAfterRefusals: Ctrl-Z takes the full name, Ctrl-Y retypes it, and
// Ctrl-R blanks the field with the cursor still at 12. X and Y are then refused (2 beeps),
// Backspace steps to 11, and Delete and Ctrl-X are refused on the blank (4). The last Ctrl-Y fits
// only the A and reports the loss (5), leaving eleven blanks, an A and the cursor at 12.
const Case kCases[] = {
    // Typing and the ends of a field.
    {"EnterAtOnce", Keys({kEnter}), Record(""), 0, 0, "", 0, false,
     Outcome::kEnter},
    {"LowerCaseNameStaysAsTyped", Keys({"tags.", kEnter}), Record("tags."), 0,
     5, "", 0, false, Outcome::kEnter},
    {"TwelveFillTheField", Keys({kFull}), Record(kFull), 0, 12},
    {"ThirteenthStaysInTheField", Keys({kFull, "M"}), Record(kFull), 0, 12,
     kAtEnd, 1},
    {"EveryRefusedTypingBeeps", Keys({kFull, "MN"}), Record(kFull), 0, 12,
     kAtEnd, 2},
    {"HighBytesAreData", Keys({"\x82\x7F\xFF"}), Record("\x82\x7F\xFF"), 0, 3},
    // A control byte typed as its glyph is data; the control key itself
    // keeps its meaning.
    {"GlyphOfEnterIsData", Keys({"a", platform::kGlyphBase + 0x0D, "b"}),
     Record("a\x0D"
            "b"),
     0, 3},
    {"GlyphsOfAbortTabAndEofAreData",
     Keys({platform::kGlyphBase + kCtrlK, platform::kGlyphBase + kTab,
           platform::kGlyphBase + kCtrlZ, platform::kGlyphBase + kCtrlC,
           platform::kGlyphBase + 0x1B}),
     Record("\x0B\x09\x1A\x03\x1B"), 0, 5},
    {"GlyphAtTheEndOfTheField", Keys({kFull, platform::kGlyphBase + 0x0D}),
     Record(kFull), 0, 12, kAtEnd, 1},
    {"GlyphInsertedInInsertMode",
     Keys({"ab", kHome, kInsert, platform::kGlyphBase + 0x01}),
     Record("\x01"
            "ab"),
     0, 1, "", 0, true},
    {"OrderMarkTyped", Keys({kTab, kTab, kTab, "X"}), Record("", "", "", "X"),
     3, 1},
    {"SecondOrderMarkAtEnd", Keys({kTab, kTab, kTab, "XY"}),
     Record("", "", "", "X"), 3, 1, kAtEnd, 1},

    // Tab and the way back.
    {"TabToOutput", Keys({"ab", kTab}), Record("ab"), 1, 0},
    {"ThreeTabsReachDescending", Keys({kTab, kTab, kTab}), Record(""), 3, 0},
    {"FourthTabDoesNotWrap", Keys({kTab, kTab, kTab, kTab}), Record(""), 3, 2},
    {"FifthTabHasNoFieldBeyond", Keys({kTab, kTab, kTab, kTab, kTab}),
     Record(""), 3, 2, kNoField, 1},
    {"TabAfterTheLastMark", Keys({kTab, kTab, kTab, "X", kTab}),
     Record("", "", "", "X"), 3, 2, kNoField, 1},
    {"TypingPastTheEnd", Keys({kTab, kTab, kTab, kTab, "X"}), Record(""), 3, 2,
     kPastEnd, 1},
    {"ShiftTabBack", Keys({kTab, "x", kShiftTab}), Record("", "x"), 0, 0},
    {"CtrlBBack", Keys({kTab, kTab, kCtrlB}), Record(""), 1, 0},
    {"ShiftTabInFirstFieldStays", Keys({"ab", kShiftTab}), Record("ab"), 0, 2},

    // Cursor keys.
    {"Left", Keys({"abc", kLeft}), Record("abc"), 0, 2},
    {"LeftIntoPreviousFieldsLastPosition", Keys({kTab, kLeft}), Record(""), 0,
     11},
    {"LeftAtTheVeryStartStays", Keys({kLeft}), Record(""), 0, 0},
    {"LeftFromPastTheEnd", Keys({kCtrlEnd, kTab, kLeft}), Record(""), 3, 0},
    {"RightFromLastPositionToNextField",
     Keys({kRight, kRight, kRight, kRight, kRight, kRight, kRight, kRight,
           kRight, kRight, kRight, kRight}),
     Record(""), 1, 0},
    {"RightAcrossOneCharacterFields", Keys({kTab, kTab, kRight}), Record(""), 3,
     0},
    {"RightStaysInLastField", Keys({kCtrlEnd, kRight}), Record(""), 3, 0},
    {"RightFromJustAfterAFullField", Keys({kFull, kRight}), Record(kFull), 1,
     0},
    {"Down", Keys({"ab", kDown}), Record("ab"), 1, 0},
    {"DownStaysInLastField", Keys({kDown, kDown, kDown, kDown}), Record(""), 3,
     0},
    {"Up", Keys({kTab, kTab, kUp}), Record(""), 1, 0},
    {"UpInFirstFieldStays", Keys({"ab", kUp}), Record("ab"), 0, 2},
    {"Home", Keys({"ab cd", kHome}), Record("ab cd"), 0, 0},
    {"EndAfterLastNonBlank", Keys({"ab cd", kHome, kEnd}), Record("ab cd"), 0,
     5},
    {"EndOfFullFieldIsLastPosition", Keys({kFull, kHome, kEnd}), Record(kFull),
     0, 11},
    {"EndOfBlankField", Keys({kEnd}), Record(""), 0, 0},
    {"CtrlHome", Keys({kTab, kTab, "x", kCtrlHome}), Record("", "", "x"), 0, 0},
    {"CtrlEnd", Keys({"a", kCtrlEnd}), Record("a"), 3, 0},
    {"CtrlRightToNextWord", Keys({"TAGS.TXT", kHome, kCtrlRight}),
     Record("TAGS.TXT"), 0, 5},
    {"CtrlRightWithoutNextWordStays",
     Keys({"TAGS.TXT", kHome, kCtrlRight, kCtrlRight}), Record("TAGS.TXT"), 0,
     5},
    {"CtrlLeftToWordStart", Keys({"TAGS.TXT", kLeft, kCtrlLeft}),
     Record("TAGS.TXT"), 0, 5},
    {"CtrlLeftTwice", Keys({"TAGS.TXT", kCtrlLeft, kCtrlLeft}),
     Record("TAGS.TXT"), 0, 0},
    {"CtrlA", Keys({kTab, "abc", kCtrlA}), Record("", "abc"), 1, 0},

    // Deleting.
    {"Backspace", Keys({"abc", kBackspace}), Record("ab"), 0, 2},
    {"BackspaceClosesTheGap", Keys({"abcdef", kHome, kRight, kBackspace}),
     Record("bcdef"), 0, 0},
    {"BackspaceOverABlank", Keys({"a b", kLeft, kBackspace}), Record("ab"), 0,
     1},
    {"BackspaceAtFieldStartDeletesPreviousLast",
     Keys({kFull, kTab, kBackspace}), Record("ABCDEFGHIJK"), 0, 11},
    {"BackspaceAtVeryStart", Keys({"ab", kHome, kBackspace}), Record("ab"), 0,
     0, kNoField, 1},
    {"DeleteAtCursor", Keys({"abcd", kHome, kRight, kDelete}), Record("acd"), 0,
     1},
    {"DeleteABlank", Keys({"a b", kHome, kRight, kDelete}), Record("a b"), 0, 1,
     kNoDelete, 1},
    {"DeleteJustAfterTheField", Keys({kFull, kDelete}), Record(kFull), 0, 12,
     kNoDelete, 1},
    {"DeletePastTheEnd", Keys({kCtrlEnd, kTab, kDelete}), Record(""), 3, 2,
     kNoDelete, 1},
    {"CtrlXToTheEnd", Keys({"abcdef", kHome, kRight, kRight, kCtrlX}),
     Record("ab"), 0, 2},
    {"CtrlXOverBlanks", Keys({"ab", kCtrlX}), Record("ab"), 0, 2, kNoDelete, 1},
    {"CtrlZ", Keys({"abc", kCtrlZ}), Record(""), 0, 0},
    {"CtrlZOnBlankField", Keys({kTab, kCtrlZ}), Record(""), 1, 0, kNoDelete, 1},

    // Inserting, insert mode and case.
    {"CtrlOInsertsABlank", Keys({"abc", kHome, kCtrlO}), Record(" abc"), 0, 0},
    {"CtrlOLosesALastNonBlank", Keys({kFull, kHome, kCtrlO}),
     Record(" ABCDEFGHIJK"), 0, 0, kLost, 1},
    {"CtrlOJustAfterTheField", Keys({kFull, kCtrlO}), Record(kFull), 0, 12,
     kNoInsert, 1},
    {"InsertModeOn", Keys({kInsert}), Record(""), 0, 0, "", 0, true},
    {"InsertModeOff", Keys({kInsert, kInsert}), Record(""), 0, 0},
    {"InsertModePushesRight", Keys({"abc", kHome, kInsert, "xy"}),
     Record("xyabc"), 0, 2, "", 0, true},
    {"InsertModeLosesData", Keys({kFull, kHome, kInsert, "x"}),
     Record("xABCDEFGHIJK"), 0, 1, kLost, 1, true},
    {"InsertAtLastPositionLosesIt", Keys({kFull, kLeft, kInsert, "x"}),
     Record("ABCDEFGHIJKx"), 0, 12, kLost, 1, true},
    {"InsertIntoOrderMark", Keys({kCtrlEnd, "a", kLeft, kInsert, "b"}),
     Record("", "", "", "b"), 3, 1, kLost, 1, true},
    {"CtrlFChangesCaseAndMoves", Keys({"abC", kHome, kCtrlF, kCtrlF, kCtrlF}),
     Record("ABc"), 0, 3},
    {"CtrlFOnADigit", Keys({"1a", kHome, kCtrlF}), Record("1a"), 0, 0, kNoCase,
     1},
    {"CtrlFOnAHighByte", Keys({"\x84", kHome, kCtrlF}), Record("\x84"), 0, 0,
     kNoCase, 1},
    {"CtrlFJustAfterTheField", Keys({kFull, kCtrlF}), Record(kFull), 0, 12,
     kNoCase, 1},

    // Retype and restore.
    {"CtrlYWithNothingTaken", Keys({"ab", kCtrlY}), Record("ab"), 0, 2,
     kNoRetype, 1},
    {"CtrlYMovesCtrlXText",
     Keys({"AB  CD", kHome, kCtrlX, kTab, "x", kHome, kCtrlY}),
     Record("", "AB  CD"), 1, 6},
    {"CtrlYAfterDeleteInInsertMode",
     Keys({"abc", kHome, kDelete, kInsert, kCtrlY}), Record("abc"), 0, 1, "", 0,
     true},
    {"CtrlYAfterDeleteOverwrites", Keys({"abc", kHome, kDelete, kCtrlY}),
     Record("ac"), 0, 1},
    {"CtrlYUndoesCtrlZ", Keys({"abc", kCtrlZ, kCtrlY}), Record("abc"), 0, 3},
    // A retype that does not fit changes the field: it says so with the
    // lost-data message, not with a refusal.
    {"CtrlYRetypesUntilTheEnd", Keys({kFull, kCtrlZ, "xyz", kCtrlY}),
     Record("xyzABCDEFGHI"), 0, 12, kLost, 1},
    {"CtrlYAtTheLastPositionAfterRefusals",
     Keys({kFull, kCtrlZ, kCtrlY, kCtrlR, "XY", kBackspace, kDelete, kCtrlX,
           kCtrlY}),
     Record("           A"), 0, 12, kLost, 5},
    {"CtrlYJustAfterTheField", Keys({kFull, kCtrlZ, kFull, kCtrlY}),
     Record(kFull), 0, 12, kAtEnd, 1},
    {"CtrlRRestoresFieldAsEntered", Keys({"abc", kCtrlR}), Record(""), 0, 3},
    {"CtrlRWithNothingChanged", Keys({"abc", kTab, kShiftTab, kCtrlR}),
     Record("abc"), 0, 0, kNoRestore, 1},
    {"CtrlRRestoresStartValue", Keys({"NEW", kCtrlR}), Record("OLD.TXT"), 0, 3,
     "", 0, false, Outcome::kInterrupted, Record("OLD.TXT")},
    {"StartValueKeptWhereNotTyped", Keys({"NEW", kEnter}), Record("NEW.TXT"), 0,
     3, "", 0, false, Outcome::kEnter, Record("OLD.TXT")},

    // Keys with no meaning change nothing.
    {"F1", Keys({"ab", platform::kF1}), Record("ab"), 0, 2, kNoMeaning, 1},
    {"F12", Keys({platform::kF1 + 11}), Record(""), 0, 0, kNoMeaning, 1},
    {"ShiftF3", Keys({platform::kShiftF1 + 2}), Record(""), 0, 0, kNoMeaning,
     1},
    {"CtrlF5", Keys({platform::kCtrlF1 + 4}), Record(""), 0, 0, kNoMeaning, 1},
    {"AltF12", Keys({platform::kAltF1 + 11}), Record(""), 0, 0, kNoMeaning, 1},
    {"Escape", Keys({"ab", platform::kEscape}), Record("ab"), 0, 2, kNoMeaning,
     1},
    {"AltX", Keys({platform::kAltBase + 'x'}), Record(""), 0, 0, kNoMeaning, 1},
    // Alt with Enter, Backspace or Tab is Alt with a key, not the key.
    {"AltEnter", Keys({"ab", platform::kAltBase + kEnter}), Record("ab"), 0, 2,
     kNoMeaning, 1},
    {"AltBackspace", Keys({"ab", platform::kAltBase + kBackspace}),
     Record("ab"), 0, 2, kNoMeaning, 1},
    {"AltTab", Keys({"ab", platform::kAltBase + kTab}), Record("ab"), 0, 2,
     kNoMeaning, 1},
    {"AltHighByte", Keys({platform::kAltBase + 0x82}), Record(""), 0, 0,
     kNoMeaning, 1},
    {"UnknownKey", Keys({platform::kUnknownKey}), Record(""), 0, 0, kNoMeaning,
     1},
    {"PageDown", Keys({platform::kPageDown}), Record(""), 0, 0, kNoMeaning, 1},
    {"CtrlUp", Keys({platform::kCtrlUp}), Record(""), 0, 0, kNoMeaning, 1},
    {"CtrlDelete", Keys({"ab", kHome, platform::kCtrlDelete}), Record("ab"), 0,
     0, kNoMeaning, 1},
    {"NulByte", Keys({0x00}), Record(""), 0, 0, kNoMeaning, 1},
    {"CtrlE", Keys({0x05}), Record(""), 0, 0, kNoMeaning, 1},
    {"Ctrl_Underscore", Keys({0x1F}), Record(""), 0, 0, kNoMeaning, 1},
    {"LineFeedFromATerminal", Keys({"ab", 0x0A}), Record("ab"), 0, 2,
     kNoMeaning, 1},
    {"RefusedKeyKeepsInsertMode", Keys({kInsert, platform::kF1 + 1}),
     Record(""), 0, 0, kNoMeaning, 1, true},

    // Messages come and go.
    {"SameMessageBeepsAgain", Keys({platform::kF1, platform::kF1 + 1}),
     Record(""), 0, 0, kNoMeaning, 2},
    {"DifferentMessageReplaces", Keys({platform::kF1, kBackspace}), Record(""),
     0, 0, kNoField, 2},
    {"MessageGoesAtNextKey", Keys({platform::kF1, "a"}), Record("a"), 0, 1, "",
     1},
    {"MessageGoesAtCursorKey", Keys({platform::kF1, kRight}), Record(""), 0, 1,
     "", 1},
    {"EnterRemovesMessage", Keys({platform::kF1, kEnter}), Record(""), 0, 0, "",
     1, false, Outcome::kEnter},

    // The abort prompt.
    {"AbortPromptShowing", Keys({"ab", kCtrlK}), Record("ab"), 0, 2, kPrompt},
    {"AbortRefusedWithN", Keys({"ab", kCtrlK, "N"}), Record("ab"), 0, 2},
    {"AbortRefusedKeyIsConsumed", Keys({"ab", kCtrlK, "x"}), Record("ab"), 0,
     2},
    {"AbortRefusedWithFunctionKey", Keys({"ab", kCtrlK, platform::kF1}),
     Record("ab"), 0, 2},
    {"AbortPromptReplacesMessage", Keys({platform::kF1, kCtrlK}), Record(""), 0,
     0, kPrompt, 1},
    {"AbortRefusedThenEditingGoesOn", Keys({"ab", kCtrlK, "n", "c"}),
     Record("abc"), 0, 3},
    {"AbortWithLowerY", Keys({"ab", kCtrlK, "y"}), Record("ab"), 0, 2, "", 0,
     false, Outcome::kAbort},
    {"AbortWithUpperY", Keys({"ab", kCtrlK, "Y", "more"}), Record("ab"), 0, 2,
     "", 0, false, Outcome::kAbort},
    {"AbortPromptAtEndOfInput", Keys({"ab", kCtrlK, kEndOfInput, kEndOfInput}),
     Record("ab"), 0, 2, "", 0, false, Outcome::kEnter},

    // Other ends.
    {"CtrlCIsEnter", Keys({"ab", kCtrlC, "cd"}), Record("ab"), 0, 2, "", 0,
     false, Outcome::kEnter},
    {"CtrlCInThePrompt", Keys({"ab", kCtrlK, kCtrlC, "cd"}), Record("ab"), 0, 2,
     "", 0, false, Outcome::kEnter},
    {"EndOfInputIsEnter", Keys({"ab", kEndOfInput, "cd"}), Record("ab"), 0, 2,
     "", 0, false, Outcome::kEnter},
    {"InterruptedReadEndsAtOnce",
     Keys({"ab", platform::kF1, platform::kInterrupted, "cd"}), Record("ab"), 0,
     2, kNoMeaning, 1},
    {"LineFeedFromAPipe", Keys({"ab", 0x0A, "cd"}), Record("ab"), 0, 2, "", 0,
     false, Outcome::kEnter, TransferRecord::Blank(), true},
    {"CarriageReturnFromAPipe", Keys({"ab", kEnter}), Record("ab"), 0, 2, "", 0,
     false, Outcome::kEnter, TransferRecord::Blank(), true},
};

class FormKeysTest : public testing::TestWithParam<Case> {
 protected:
  // A flag still raised would make Accept return kInterrupted before it read the first key.
  void SetUp() override { platform::ClearInterruptPending(); }
  // The Ctrl-C rows leave the flag raised, and it must not reach whatever test runs next.
  void TearDown() override { platform::ClearInterruptPending(); }
};

// Plays one row's keys through Display and Accept, then compares the record, the form's own state
// and the screen. Checking all three catches a key that changes a value without redrawing it, or
// draws something the form does not hold.
TEST_P(FormKeysTest, LeavesTheExpectedState) {
  const Case& c = GetParam();
  platform::FakeScreen screen;
  // The keys end with a read that a signal interrupts, so the state after
  // the last key stays as it is.
  platform::ScriptKeyboard keyboard(c.keys, platform::kInterrupted);
  // The option is set per row; everything else about the form is the same for the whole table.
  EntryForm form(&screen, &keyboard, {.lf_is_enter = c.lf_is_enter});
  TransferRecord record = c.start;
  // Draws the literal lines and clears the screen; Accept by itself draws just the fields.
  form.Display(record);
  // A row without an ending key gets kInterrupted from the keyboard once its keys run out. The
  // form returns on that key without clearing the message or raising the pending flag, so both can
  // still be checked.
  Outcome outcome = form.Accept(&record);

  EXPECT_EQ(outcome, c.outcome);
  // The record is compared as well as form.values(), because Accept must copy the fields back in
  // every outcome, abort and interrupt included.
  EXPECT_EQ(Bytes(record), Bytes(c.fields));
  EXPECT_EQ(Bytes(form.values()), Bytes(c.fields));
  EXPECT_EQ(form.current_field(), c.field);
  EXPECT_EQ(form.cursor_position(), c.cursor);
  EXPECT_EQ(form.insert_mode(), c.insert);
  EXPECT_EQ(form.message(), c.message);
  EXPECT_EQ(screen.beeps(), c.beeps);

  // The screen agrees with the state.
  std::string message_row(c.message);
  // Padding to the full 80 columns makes the comparison fail on any leftover of a longer, earlier
  // message.
  message_row.resize(80, ' ');
  EXPECT_EQ(screen.Row(kMessageRow), message_row);
  for (const FormField& field : kFormFields) {
    // Screen columns count from 1 and string positions from 0, hence the col - 1.
    EXPECT_EQ(screen.Row(field.row).substr(field.col - 1, field.length),
              Bytes(record).substr(field.offset, field.length));
  }
  // The cursor shape is the operator's only sign of the mode, so it must follow c.insert even
  // after a refused key, as in RefusedKeyKeepsInsertMode.
  EXPECT_EQ(screen.shape(), c.insert ? platform::CursorShape::kBlock
                                     : platform::CursorShape::kUnderline);
  // Only Ctrl-C raises the interrupt-pending flag.
  bool ctrl_c = std::find(c.keys.begin(), c.keys.end(), kCtrlC) != c.keys.end();
  // Holds for Ctrl-C typed at the prompt too. The glyph of Ctrl-C is another key value, so the
  // search does not match it and the flag must stay down.
  EXPECT_EQ(platform::InterruptPending(), ctrl_c);
}

INSTANTIATE_TEST_SUITE_P(Keys, FormKeysTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // Row names become test names, so they must be unique and made of
                           // letters, digits and underscores; GoogleTest rejects others.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace velmoran
