// The entry form's screen behaviour: the message line, the cursor, the
// ends of the form and redrawing.
#include "velmoran/form/form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/interrupt.h"
#include "terminal/fake_terminal_testutil.h"
#include "terminal/keys.h"
#include "velmoran/form/form_layout.h"
#include "velmoran/form/form_testutil.h"

namespace velmoran {
namespace {

using Outcome = EntryForm::Outcome;

// In these tests Ctrl-K brings up the abort question; y accepts it and n returns to the field.
constexpr int kCtrlK = terminal::Ctrl('K');

// A scripted keyboard that notes, at every read, how often the screen was
// refreshed and where its cursor stood.
class WatchingKeyboard : public terminal::Keyboard {
 public:
  struct Read {
    int refreshes;
    int row;
    int col;
  };
  WatchingKeyboard(const terminal::FakeScreen* screen, std::vector<int> keys)
      : screen_(screen), script_(std::move(keys), terminal::kInterrupted) {}
  int ReadKey() override {
    // Recorded before the key is handed over, so a read shows the screen as it stands while the
    // form waits, not the effect of that key.
    reads_.push_back(
        {screen_->refreshes(), screen_->cursor_row(), screen_->cursor_col()});
    return script_.ReadKey();
  }
  bool KeyWaiting() override { return script_.KeyWaiting(); }
  void DiscardTypeAhead() override { script_.DiscardTypeAhead(); }
  const std::vector<Read>& reads() const { return reads_; }

 private:
  const terminal::FakeScreen* screen_;
  terminal::ScriptKeyboard script_;
  std::vector<Read> reads_;
};

// Runs a form against a fake screen and a scripted keyboard. The interrupt flag lives outside the
// fixture and some tests leave it raised, so it is cleared on both sides of each test.
class FormTest : public testing::Test {
 protected:
  void SetUp() override { platform::ClearInterruptPending(); }
  void TearDown() override { platform::ClearInterruptPending(); }

  // Shows a blank form, with `under` on row 25, and accepts it from `keys`.
  Outcome Run(std::vector<int> keys, const std::string& under = "") {
    // Each call gets a new keyboard and form, but screen_ and record_ carry over, so a second Run
    // starts from what the first typed.
    keyboard_ = std::make_unique<terminal::ScriptKeyboard>(
        std::move(keys), terminal::kInterrupted);
    form_ = std::make_unique<EntryForm>(&screen_, keyboard_.get(),
                                        EntryForm::Options{});
    form_->Display(record_);
    // Put after Display, which blanks row 25 and would wipe it.
    if (!under.empty()) screen_.Put(kMessageRow, 1, under);
    return form_->Accept(&record_);
  }

  // Members are destroyed in reverse order, so form_ goes before the keyboard and screen it was
  // given.
  terminal::FakeScreen screen_;
  std::unique_ptr<terminal::ScriptKeyboard> keyboard_;
  std::unique_ptr<EntryForm> form_;
  TransferRecord record_ = TransferRecord::Blank();
};

std::string Padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

TEST_F(FormTest, MessageGoesWithTheRowUnderItRestored) {
  const std::string under(80, '.');
  // The message is 34 characters long, so the last two of the 36 compared are the row's own dots.
  Run(Keys({terminal::kF1}), under);
  EXPECT_EQ(screen_.Row(kMessageRow).substr(0, 36),
            "That keystroke has no meaning here..");

  Run(Keys({terminal::kF1, "a"}), under);
  EXPECT_EQ(screen_.Row(kMessageRow), under);
  EXPECT_EQ(form_->message(), "");
}

TEST_F(FormTest, DifferentMessageFirstRestoresTheOldOne) {
  // A long message, then a shorter one: what the long one covered comes
  // back behind the short one. Ctrl-Y with nothing taken is the long one.
  const std::string under(80, '.');
  // Here 36 characters replace 34; in the second run 34 replace 36, and columns 35 and 36 must
  // show dots again.
  Run(Keys({terminal::kF1, 0x19}), under);
  EXPECT_EQ(form_->message(), "There is nothing available to retype");
  EXPECT_EQ(screen_.Row(kMessageRow),
            "There is nothing available to retype" + std::string(44, '.'));
  Run(Keys({0x19, terminal::kF1}), under);
  EXPECT_EQ(screen_.Row(kMessageRow),
            "That keystroke has no meaning here" + std::string(46, '.'));
}

TEST_F(FormTest, MessageAlreadyShowingIsNotWrittenAgainButBeeps) {
  // Three keys give three beeps but one write. Run gets no text for row 25, as its own Put would
  // add to the count.
  Run(Keys({terminal::kF1, terminal::kF1 + 1, terminal::kEscape}));
  EXPECT_EQ(screen_.puts_on_row(kMessageRow), 1);
  EXPECT_EQ(screen_.beeps(), 3);
}

TEST_F(FormTest, ConfirmedAbortLeavesCursorAtStartOfRow25) {
  // F1 leaves a message up first, so the abort has to clear both it and the question from row 25.
  // What was typed stays in the record, and no interrupt is raised.
  EXPECT_EQ(Run(Keys({"ab", terminal::kF1, kCtrlK, "y"})), Outcome::kAbort);
  EXPECT_EQ(screen_.cursor_row(), 25);
  EXPECT_EQ(screen_.cursor_col(), 1);
  EXPECT_EQ(screen_.Row(kMessageRow), Padded(""));
  EXPECT_EQ(Bytes(record_), Bytes(Record("ab")));
  EXPECT_FALSE(platform::InterruptPending());
}

TEST_F(FormTest, AbortPromptWaitsForItsAnswerAfterTheQuestion) {
  // Four keys make five reads: a, b, Ctrl-K, the answer, then the read past the script that ends
  // the form. Read 3 waits after the 14 characters of the question, hence column 15.
  WatchingKeyboard keyboard(&screen_, Keys({"ab", kCtrlK, "n"}));
  EntryForm form(&screen_, &keyboard, {});
  form.Display(record_);
  form.Accept(&record_);
  ASSERT_EQ(keyboard.reads().size(), 5u);
  EXPECT_EQ(keyboard.reads()[3].row, 25);
  EXPECT_EQ(keyboard.reads()[3].col, 15);
  // Back in the field after the refusal, on the third character.
  EXPECT_EQ(keyboard.reads()[4].row, 7);
  EXPECT_EQ(keyboard.reads()[4].col, 29);
}

TEST_F(FormTest, ScreenIsRefreshedBeforeEveryReadAndCursorFollowsTheForm) {
  // Nine keys make ten reads, and expected[i] is the cursor before key i. X fills the one-byte
  // field and leaves the cursor at column 54, Tab has nowhere further to go, and Shift-Tab then
  // lands on ASCENDING-ORDER.
  const std::vector<int> keys =
      Keys({"ab", terminal::kTab, terminal::kTab, terminal::kTab, "X",
            terminal::kTab, terminal::kShiftTab, terminal::kInsert});
  WatchingKeyboard keyboard(&screen_, keys);
  EntryForm form(&screen_, &keyboard, {});
  form.Display(record_);
  form.Accept(&record_);

  struct Where {
    int row, col;
  };
  const Where expected[] = {
      {7, 27},                      // first character of FILENAME-IN
      {7, 28},  {7, 29},  {9, 27},  // FILENAME-OUT
      {11, 30},                     // ASCENDING-ORDER
      {11, 53},                     // DESCENDING-ORDER
      {11, 54},                     // just after it
      {11, 54},                     // past the end
      {11, 30}, {11, 30},
  };
  ASSERT_EQ(keyboard.reads().size(), std::size(expected));
  for (size_t i = 0; i < keyboard.reads().size(); ++i) {
    SCOPED_TRACE(i);
    const WatchingKeyboard::Read& read = keyboard.reads()[i];
    EXPECT_EQ(read.row, expected[i].row);
    EXPECT_EQ(read.col, expected[i].col);
    if (i > 0) {
      EXPECT_GT(read.refreshes, keyboard.reads()[i - 1].refreshes);
    }
  }
  // The closing Insert moved nothing but turned the cursor into a block.
  EXPECT_EQ(screen_.shape(), terminal::CursorShape::kBlock);
}

TEST_F(FormTest, AcceptStartsInReplaceModeOnTheFirstField) {
  // Starting from a block cursor shows that Accept sets the shape itself. In insert mode X would
  // give Xin.txt instead of Xn.txt.
  screen_.SetCursorShape(terminal::CursorShape::kBlock);
  record_ = Record("in.txt", "out.txt", "A", "D");
  Run(Keys({"X"}));
  EXPECT_EQ(Bytes(record_), Bytes(Record("Xn.txt", "out.txt", "A", "D")));
  EXPECT_EQ(screen_.shape(), terminal::CursorShape::kUnderline);
  EXPECT_FALSE(form_->insert_mode());
}

TEST_F(FormTest, CtrlCIsEnterAndRaisesTheInterrupt) {
  // Ctrl-C ends the form with the same outcome as Enter, so only the flag tells the two apart; c
  // and d stay unread.
  EXPECT_EQ(Run(Keys({"ab", terminal::kCtrlC, "cd"})), Outcome::kEnter);
  EXPECT_TRUE(platform::InterruptPending());
  EXPECT_EQ(keyboard_->keys_read(), 3);
  EXPECT_EQ(Bytes(record_), Bytes(Record("ab")));
}

TEST_F(FormTest, InterruptedReadEndsTheFormAtOnce) {
  EXPECT_EQ(Run(Keys({"ab", terminal::kInterrupted, "cd"})),
            Outcome::kInterrupted);
  EXPECT_EQ(keyboard_->keys_read(), 3);
  EXPECT_EQ(Bytes(record_), Bytes(Record("ab")));
}

TEST_F(FormTest, CtrlBreakRaisesTheInterruptAndEnds) {
  EXPECT_EQ(Run(Keys({"ab", terminal::kCtrlBreak, "cd"})),
            Outcome::kInterrupted);
  EXPECT_TRUE(platform::InterruptPending());
  EXPECT_EQ(keyboard_->keys_read(), 3);
}

TEST_F(FormTest, PendingInterruptEndsTheFormBeforeAnyRead) {
  // Raised before Run, so the form is displayed but Accept gives up before it reads a key.
  platform::SetInterruptPending();
  EXPECT_EQ(Run(Keys({"ab", terminal::kEnter})), Outcome::kInterrupted);
  EXPECT_EQ(keyboard_->keys_read(), 0);
}

// A terminal that loses its contents when it changes its size.
class ResizingKeyboard : public terminal::ScriptKeyboard {
 public:
  ResizingKeyboard(terminal::FakeScreen* screen, std::vector<int> keys)
      : ScriptKeyboard(std::move(keys), terminal::kInterrupted),
        screen_(screen) {}
  int ReadKey() override {
    // The screen is spoiled after the script gives up the key but before the form sees it, so the
    // redraw must replace every cell.
    int key = ScriptKeyboard::ReadKey();
    if (key == terminal::kResize) {
      for (int row = 1; row <= 25; ++row) {
        screen_->Put(row, 1, std::string(80, '#'));
      }
    }
    return key;
  }

 private:
  terminal::FakeScreen* screen_;
};

TEST_F(FormTest, ResizeRedrawsTheFormAsItStandsAndKeepsTheMessage) {
  ResizingKeyboard keyboard(&screen_, Keys({"ab", terminal::kTab, "c",
                                            terminal::kF1, terminal::kResize}));
  EntryForm form(&screen_, &keyboard, {});
  form.Display(record_);
  form.Accept(&record_);

  for (int row = 1; row <= 25; ++row) {
    SCOPED_TRACE(row);
    std::string expected(80, ' ');
    if (row >= kFormFirstRow && row <= kFormLastRow) {
      expected.replace(kFormLeftCol - 1, kFormWidth, FormLine(row));
    }
    if (row == 7) {
      expected[26] = 'a';
      expected[27] = 'b';
    }
    if (row == 9) expected[26] = 'c';
    if (row == 25) expected = Padded("That keystroke has no meaning here");
    EXPECT_EQ(screen_.Row(row), expected);
  }
  // The redraw brings the message back without a second beep, and the cursor is still in
  // FILENAME-OUT, just after the c.
  EXPECT_EQ(form.message(), "That keystroke has no meaning here");
  EXPECT_EQ(screen_.beeps(), 1);
  EXPECT_EQ(form.current_field(), 1);
  EXPECT_EQ(form.cursor_position(), 1);
}

TEST_F(FormTest, ResizeDuringTheAbortPromptKeepsAsking) {
  // A resize is no answer, so Y still counts. The second script stops at the resize, leaving the
  // question up to be checked.
  EXPECT_EQ(Run(Keys({"ab", kCtrlK, terminal::kResize, "Y"})), Outcome::kAbort);
  Run(Keys({"ab", kCtrlK, terminal::kResize}));
  EXPECT_EQ(form_->message(), "Abort - Y/N ? ");
  EXPECT_EQ(screen_.Row(kMessageRow), Padded("Abort - Y/N ? "));
  EXPECT_EQ(screen_.Row(3).substr(kFormLeftCol - 1, kFormWidth), FormLine(3));
}

}  // namespace
}  // namespace velmoran
