/*
 * Runs the whole control pass without a real terminal or a real sort. In the fixture, Run feeds
 * scripted keys to the entry form, and lambdas in the environment record what the pass hands to
 * the sort, the session and the report. The tests then compare those records with the exit status.
 * The pending-interrupt flag is process-wide, so it has to be clear before each run and is checked
 * afterwards.
 */
#include "velmoran/control.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/interrupt.h"
#include "platform/temp_dir_testutil.h"
#include "terminal/console_testutil.h"
#include "terminal/fake_terminal_testutil.h"
#include "terminal/keys.h"
#include "velmoran/taglines/status_text_testutil.h"

namespace velmoran {
namespace {

using terminal::FakeScreen;
using terminal::ScriptKeyboard;

// Drives Control with a scripted keyboard and a stand-in for the sort.
class ControlTest : public ::testing::Test {
 protected:
  // A flag left set by an earlier test would end the pass with 64 before the form accepts a key.
  void SetUp() override { platform::ClearInterruptPending(); }
  void TearDown() override { platform::ClearInterruptPending(); }

  // Makes one pass over state_ and returns its exit status. The counters and report_ add up over
  // calls, and state_ keeps its names and set-up, so a test that calls this repeatedly resets what
  // it checks.
  int Run(const std::vector<int>& keys) {
    keyboard_ = ScriptKeyboard(keys);
    RunEnvironment env;
    env.screen = &screen_;
    env.keyboard = &keyboard_;
    env.form_options.lf_is_enter = true;
    env.fs = platform::RealFileSystem();
    env.sort = [this](const TaglineSort& request) {
      ++sorts_;
      descending_ = request.key.descending();
      // Read while the sort is being called, which shows that the accepted names were copied into
      // the state before the sort started.
      in_name_ = std::string(state_.filename_in, kFilenameLength);
      out_name_ = std::string(state_.filename_out, kFilenameLength);
      EXPECT_EQ(request.input, state_.tagline_file_in.get());
      EXPECT_EQ(request.output, state_.tagline_file_out.get());
      EXPECT_EQ(request.key.offset, 0);
      EXPECT_EQ(request.key.length, 80);
      // Without an action set by the test, the sort counts as completed and no file is opened.
      return sort_action_ ? sort_action_(request)
                          : SortResult{SortEnd::kCompleted, 0};
    };
    terminal::FakeConsoleSession session;
    session.on_stop_reading_keys = [this] { ++accepted_; };
    session.on_leave_screen = [this] {
      ++left_;
      // The pass moves the cursor before it tells the session to leave, so this is the final
      // position.
      left_at_ = {screen_.cursor_row(), screen_.cursor_col()};
    };
    env.session = &session;
    env.report = [this](std::string_view text) { report_ += text; };
    return Control(&state_, env);
  }

  static std::vector<int> Text(const std::string& s) {
    return std::vector<int>(s.begin(), s.end());
  }

  ProgramState state_;
  FakeScreen screen_;
  ScriptKeyboard keyboard_;
  std::function<SortResult(const TaglineSort&)> sort_action_;
  int sorts_ = 0;
  bool descending_ = false;
  std::string in_name_, out_name_;
  int accepted_ = 0;
  int left_ = 0;
  std::pair<int, int> left_at_;
  std::string report_;
};

// One line of typed keys and what must come of it; the defaults describe a run that ends normally
// without sorting.
struct FlowCase {
  const char* what;
  std::string keys;
  int status = 0;
  int sorts = 0;
  bool descending = false;
};

TEST_F(ControlTest, NamesAndMarksDecideTheRun) {
  // A sort needs both names to have a nonblank character. The order depends on the descending mark
  // alone: anything but a space there selects descending, so "N", "0" and both marks together all
  // do.
  const std::vector<FlowCase> cases = {
      {.what = "Enter at once", .keys = "\r"},
      {.what = "end of input at once", .keys = ""},
      {.what = "output name blank", .keys = "IN\r"},
      {.what = "input name blank", .keys = "\tOUT\r"},
      {.what = "both marks blank", .keys = "IN\tOUT\r", .sorts = 1},
      {.what = "ascending mark only", .keys = "IN\tOUT\tX\r", .sorts = 1},
      {.what = "descending mark only",
       .keys = "IN\tOUT\t\tX\r",
       .sorts = 1,
       .descending = true},
      {.what = "descending mark N",
       .keys = "IN\tOUT\t\tN\r",
       .sorts = 1,
       .descending = true},
      {.what = "descending mark 0",
       .keys = "IN\tOUT\t\t0\r",
       .sorts = 1,
       .descending = true},
      {.what = "both marks",
       .keys = "IN\tOUT\tA\tD\r",
       .sorts = 1,
       .descending = true},
      {.what = "leading blank is not blank", .keys = " A\t B\r", .sorts = 1},
      {.what = "Ctrl-C", .keys = "IN\tOUT\x03", .status = 64},
      {.what = "abort confirmed", .keys = "IN\tOUT\x0by"},
      {.what = "abort refused", .keys = "IN\tOUT\x0bn\r", .sorts = 1},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh state empties the form's fields and makes set-up run again; otherwise the names and
    // marks of the previous case would still be in the form.
    state_ = ProgramState();
    sorts_ = 0;
    descending_ = false;
    left_ = 0;
    EXPECT_EQ(Run(Text(c.keys)), c.status);
    EXPECT_EQ(sorts_, c.sorts);
    // descending_ is written only by the sort, so it says nothing when none ran.
    if (c.sorts) {
      EXPECT_EQ(descending_, c.descending);
    }
    // Every way out, including abort and interrupt, leaves the screen exactly once.
    EXPECT_EQ(left_, 1);
    EXPECT_FALSE(platform::InterruptPending());
  }
}

// Names keep their case and leading blank and are padded to the 12-character field: " a.b" gains
// eight spaces, "Out.Txt" five.
TEST_F(ControlTest, NamesReachTheFileDescriptionsUnchanged) {
  EXPECT_EQ(Run(Text(" a.b\tOut.Txt\r")), 0);
  EXPECT_EQ(in_name_, " a.b        ");
  EXPECT_EQ(out_name_, "Out.Txt     ");
  EXPECT_EQ(state_.tagline_file_in->name(), "TAGLINE-FILE-IN");
  EXPECT_EQ(state_.tagline_file_out->name(), "TAGLINE-FILE-OUT");
}

TEST_F(ControlTest, CursorIsLeftBelowTheFormOrOnRow25AfterAbort) {
  Run(Text("IN\tOUT\r"));
  EXPECT_EQ(left_at_, std::make_pair(16, 1));
  state_ = ProgramState();
  // A confirmed abort keeps the cursor where the form put it, while other ends move it to row 16.
  Run(Text("\x0bY"));
  EXPECT_EQ(left_at_, std::make_pair(25, 1));
}

TEST_F(ControlTest, SignalWhileWaitingForAKeyEnds64) {
  // The interrupt arrives as a key value here, after one typed character, and not through the
  // pending flag.
  EXPECT_EQ(Run({'I', terminal::kInterrupted}), 64);
  EXPECT_EQ(sorts_, 0);
  EXPECT_FALSE(platform::InterruptPending());
}

// Both the fatal error path and the end of run ask to leave the screen; the pass remembers the
// first request, so left_ stays 1.
TEST_F(ControlTest, FailedSortReportsAndEnds32) {
  sort_action_ = [](const TaglineSort&) {
    return SortResult{SortEnd::kFailed, 13};
  };
  EXPECT_EQ(Run(Text("IN\tOUT\r")), 32);
  EXPECT_EQ(report_, "\r\nRun time error number: 013 \r\n");
  // The screen was left, below the form, before the report.
  EXPECT_EQ(left_, 1);
  EXPECT_EQ(left_at_, std::make_pair(16, 1));
}

TEST_F(ControlTest, InterruptedSortHasItsFilesClosed) {
  platform::TempDir dir;
  platform::ScopedChdir chdir(dir.path());
  dir.Write("IN", "b\r\na\r\n");
  // Returns with the input still open, as a sort stopped midway would, so that closing it falls to
  // the end of run. The output was never opened and is passed over.
  sort_action_ = [](const TaglineSort& request) {
    request.input->OpenInput();
    EXPECT_TRUE(request.input->ok());
    platform::SetInterruptPending();
    return SortResult{SortEnd::kInterrupted, 0};
  };
  EXPECT_EQ(Run(Text("IN\tOUT\r")), 64);
  EXPECT_FALSE(state_.tagline_file_in->is_open());
  EXPECT_FALSE(platform::InterruptPending());
  EXPECT_EQ(report_, "");
}

// Names from the command line: no screen, no keys; the given paths reach
// the file descriptions as typed (a long one with a blank in it), the order
// is the option's, and the sort's end gives the form's exit statuses.
TEST(NamedRunTest, GivenNamesSortWithNoScreen) {
  platform::TempDir dir;
  platform::ScopedChdir chdir(dir.path());
  // 109 characters, far more than the 12-character name field holds, so the path can reach the
  // file only by being given to it directly.
  const std::string long_name = std::string(100, 'n') + " Tags.txt";
  dir.Write(long_name, "b\r\na\r\n");
  struct Case {
    bool descending;
    SortResult result;
    int status;
    std::string report;
  };
  // The failed and interrupted cases must give 32 and 64, as with the form; 223 already has three
  // digits and gets no padding.
  const Case cases[] = {
      {false, {SortEnd::kCompleted, 0}, 0, ""},
      {true, {SortEnd::kCompleted, 0}, 0, ""},
      {false,
       {SortEnd::kFailed, 223},
       32,
       "\r\nRun time error number: 223 \r\n"},
      {false, {SortEnd::kInterrupted, 0}, 64, ""},
  };
  for (const Case& c : cases) {
    ProgramState state;
    std::string report;
    RunEnvironment env;
    env.fs = platform::RealFileSystem();
    env.report = [&](std::string_view text) { report += text; };
    env.sort = [&](const TaglineSort& request) {
      EXPECT_EQ(request.key.descending(), c.descending);
      request.input->OpenInput();
      EXPECT_TRUE(request.input->ok());
      EXPECT_EQ(request.input->path(), long_name);
      request.input->Close();
      // Sets the flag as a signal during the sort would. If the pass did not clear it, the next
      // run in this process would end with 64 before sorting.
      if (c.result.end == SortEnd::kInterrupted) {
        platform::SetInterruptPending();
      }
      return c.result;
    };
    EXPECT_EQ(ControlNamed(&state, {long_name, "out", c.descending}, env),
              c.status);
    EXPECT_EQ(report, c.report);
    EXPECT_FALSE(platform::InterruptPending());
  }
}

TEST_F(ControlTest, ProgramStateStartsAsSpaces) {
  ProgramState fresh;
  TransferRecord record = FillTransferRecord(fresh);
  // 26 is two names of 12 characters and two one-character marks; spaces throughout mean blank
  // names and ascending order.
  EXPECT_EQ(std::string(record.bytes, kTransferLength), std::string(26, ' '));
  EXPECT_EQ(fresh.return_code, 0);
  EXPECT_FALSE(fresh.setup_done);
}

}  // namespace
}  // namespace velmoran
