#include "velmoran/run_flow.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/interrupt.h"
#include "platform/temp_dir_testutil.h"
#include "terminal/fake_terminal.h"
#include "terminal/keys.h"
#include "velmoran/taglines/status_text_testutil.h"

namespace velmoran {
namespace {

using platform::FakeScreen;
using platform::ScriptKeyboard;

// Drives Control with a scripted keyboard and a stand-in for the sort.
class RunFlowTest : public ::testing::Test {
 protected:
  // The pending interrupt is not part of the fixture, so it is cleared on both sides of a test to
  // keep one test from ending the next.
  void SetUp() override { platform::ClearInterruptPending(); }
  void TearDown() override { platform::ClearInterruptPending(); }

  int Run(const std::vector<int>& keys) {
    keyboard_ = ScriptKeyboard(keys);
    RunEnvironment env;
    env.screen = &screen_;
    env.keyboard = &keyboard_;
    env.form_options.lf_is_enter = true;
    env.fs = platform::RealFileSystem();
    // The names are copied while the sort runs, which shows what the state held at that moment.
    // The request must also point at the state's own two file descriptions and use the whole
    // 80-byte record as its key.
    env.sort = [this](const TaglineSort& request) {
      ++sorts_;
      descending_ = request.key.descending();
      in_name_ = std::string(state_.filename_in, kFilenameLength);
      out_name_ = std::string(state_.filename_out, kFilenameLength);
      EXPECT_EQ(request.input, state_.tagline_file_in.get());
      EXPECT_EQ(request.output, state_.tagline_file_out.get());
      EXPECT_EQ(request.key.offset, 0);
      EXPECT_EQ(request.key.length, 80);
      return sort_action_ ? sort_action_(request)
                          : SortResult{SortEnd::kCompleted, 0};
    };
    env.form_accepted = [this] { ++accepted_; };
    env.leave_screen = [this] {
      ++left_;
      // The position is taken at the moment of leaving, so later cursor moves cannot change what
      // the tests compare.
      left_at_ = {screen_.cursor_row(), screen_.cursor_col()};
    };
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

struct FlowCase {
  const char* what;
  std::string keys;
  int status;
  int sorts;
  bool descending;
};

// A sort runs only when both names are filled in, and it descends whenever the descending mark is
// not blank, whatever the character: N and 0 count as well. With both marks set, descending wins.
TEST_F(RunFlowTest, NamesAndMarksDecideTheRun) {
  // In the keys, \t moves to the next field and \r accepts the form. A hex escape takes in every
  // hex digit after it, so \x0b may be followed directly by y or n, but not by a letter from a to
  // f.
  const std::vector<FlowCase> cases = {
      {"Enter at once", "\r", 0, 0, false},
      {"end of input at once", "", 0, 0, false},
      {"output name blank", "IN\r", 0, 0, false},
      {"input name blank", "\tOUT\r", 0, 0, false},
      {"both marks blank", "IN\tOUT\r", 0, 1, false},
      {"ascending mark only", "IN\tOUT\tX\r", 0, 1, false},
      {"descending mark only", "IN\tOUT\t\tX\r", 0, 1, true},
      {"descending mark N", "IN\tOUT\t\tN\r", 0, 1, true},
      {"descending mark 0", "IN\tOUT\t\t0\r", 0, 1, true},
      {"both marks", "IN\tOUT\tA\tD\r", 0, 1, true},
      {"leading blank is not blank", " A\t B\r", 0, 1, false},
      {"Ctrl-C", "IN\tOUT\x03", 64, 0, false},
      {"abort confirmed", "IN\tOUT\x0by", 0, 0, false},
      {"abort refused", "IN\tOUT\x0bn\r", 0, 1, false},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh state blanks the fields, so names typed in one case do not carry over into the next.
    state_ = ProgramState();
    sorts_ = 0;
    descending_ = false;
    left_ = 0;
    EXPECT_EQ(Run(Text(c.keys)), c.status);
    EXPECT_EQ(sorts_, c.sorts);
    if (c.sorts) {
      EXPECT_EQ(descending_, c.descending);
    }
    EXPECT_EQ(left_, 1);
    EXPECT_FALSE(platform::InterruptPending());
  }
}

// Names keep their case and leading blank and are padded with spaces to the 12 characters of the
// field: " a.b" gets 8 more.
TEST_F(RunFlowTest, NamesReachTheFileDescriptionsUnchanged) {
  EXPECT_EQ(Run(Text(" a.b\tOut.Txt\r")), 0);
  EXPECT_EQ(in_name_, " a.b        ");
  EXPECT_EQ(out_name_, "Out.Txt     ");
  EXPECT_EQ(state_.tagline_file_in->name(), "TAGLINE-FILE-IN");
  EXPECT_EQ(state_.tagline_file_out->name(), "TAGLINE-FILE-OUT");
}

TEST_F(RunFlowTest, CursorIsLeftBelowTheFormOrOnRow25AfterAbort) {
  Run(Text("IN\tOUT\r"));
  EXPECT_EQ(left_at_, std::make_pair(16, 1));
  state_ = ProgramState();
  Run(Text("\x0bY"));
  EXPECT_EQ(left_at_, std::make_pair(25, 1));
}

TEST_F(RunFlowTest, SignalWhileWaitingForAKeyEnds64) {
  // The interrupt arrives as a key code from the keyboard, so the keys are given as integers and
  // not through Text.
  EXPECT_EQ(Run({'I', platform::kInterrupted}), 64);
  EXPECT_EQ(sorts_, 0);
  EXPECT_FALSE(platform::InterruptPending());
}

TEST_F(RunFlowTest, FailedSortReportsAndEnds32) {
  sort_action_ = [](const TaglineSort&) {
    return SortResult{SortEnd::kFailed, 13};
  };
  EXPECT_EQ(Run(Text("IN\tOUT\r")), 32);
  // The error number is padded to three digits, so 13 is reported as 013.
  EXPECT_EQ(report_, "\r\nRun time error number: 013 \r\n");
  // The screen was left, below the form, before the report.
  EXPECT_EQ(left_, 1);
  EXPECT_EQ(left_at_, std::make_pair(16, 1));
}

TEST_F(RunFlowTest, InterruptedSortHasItsFilesClosed) {
  platform::TempDir dir;
  // The form's names are relative, so IN is opened in the temporary directory.
  platform::ScopedChdir chdir(dir.path());
  dir.Write("IN", "b\r\na\r\n");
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

TEST_F(RunFlowTest, ProgramStateStartsAsSpaces) {
  ProgramState fresh;
  TransferRecord record = FillTransferRecord(fresh);
  // The 26 bytes are two names of 12 and two marks of 1.
  EXPECT_EQ(std::string(record.bytes, kTransferLength), std::string(26, ' '));
  EXPECT_EQ(fresh.return_code, 0);
  EXPECT_FALSE(fresh.setup_done);
}

}  // namespace
}  // namespace velmoran
