#include "spaces/trimmer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/faulty_file_system_testutil.h"
#include "platform/interrupt.h"
#include "platform/temp_dir_testutil.h"
#include "spaces/count_field.h"
#include "spaces/failure_report.h"
#include "spaces/line_rule_cases_testutil.h"
#include "spaces/output_writes_testutil.h"
#include "spaces/seen_as_pipe_testutil.h"
#include "terminal/console_testutil.h"
#include "terminal/fake_terminal_testutil.h"
#include "terminal/keys.h"

namespace spaces {
namespace {

using namespace std::string_literals;
using platform::FaultyFileSystem;
using platform::FsOp;
using terminal::FakeScreen;
using terminal::ScriptKeyboard;

// Each test runs with the output written on the program's thread and by the
// writer thread, whose blocks are then as large as the other's, so that
// both make the same writes.
class TrimmerTest : public ::testing::TestWithParam<OutputWritesCase> {
 protected:
  // Runs the trimmer with the two names typed, each ended by Enter.
  RunResult RunWith(const std::string& input_name,
                    const std::string& output_name) {
    keyboard_.AddText(input_name + "\r" + output_name + "\r");
    return RunNow();
  }
  RunResult RunNow(terminal::Screen* screen = nullptr,
                   platform::FileSystem* fs = nullptr) {
    TrimmerEnv env;
    env.screen = screen != nullptr ? screen : &screen_;
    env.keyboard = &keyboard_;
    env.fs = fs != nullptr ? fs : &fs_;
    env.now_ms = [this] { return clock_ms_ += clock_step_ms_; };
    terminal::FakeConsoleSession session;
    session.on_stop_reading_keys = before_open_;
    env.session = &session;
    env.input_block_bytes = input_block_bytes_;
    GetParam().ApplyTo(&env);
    return RunTrimmer(env);
  }
  // Every run closes every file it opened, whatever its end.
  void TearDown() override {
    EXPECT_EQ(OpenDescriptors(), descriptors_at_start_);
  }
  static int OpenDescriptors() {
    int n = 0;
    for (int fd = 0; fd < 256; ++fd) {
      if (fcntl(fd, F_GETFD) != -1) ++n;
    }
    return n;
  }
  std::string Report(const char* message, Step step) {
    return FailureReport({message, step});
  }

  platform::TempDir dir_;
  FakeScreen screen_;
  ScriptKeyboard keyboard_;
  FaultyFileSystem fs_{platform::RealFileSystem()};
  int64_t clock_ms_ = 0;
  int64_t clock_step_ms_ = 0;
  std::function<void()> before_open_;
  // The bytes each read of the input asks for (TrimmerEnv::input_block_bytes).
  size_t input_block_bytes_ = kInputBlockBytes;
  int descriptors_at_start_ = OpenDescriptors();
};

TEST_P(TrimmerTest, CopiesWithCounterAndPrompts) {
  dir_.Write("in", "one  \r\ntwo\t \r\n   \r\nlast");
  RunResult result = RunWith(dir_.File("in"), dir_.File("out"));
  EXPECT_EQ(result.end, RunEnd::kDone);
  EXPECT_EQ(ExitStatusOf(result.end), 0);
  EXPECT_EQ(result.report, "");
  EXPECT_EQ(result.lines, 4u);
  EXPECT_EQ(dir_.Read("out"), "one\r\ntwo\t\r\n\r\nlast\r\n");
  EXPECT_EQ(screen_.Row(8).substr(9, 23), "RECORD NUMBER:       4 ");
  EXPECT_EQ(screen_.Row(10).substr(14, 23), "File Name for Input: ? ");
  EXPECT_EQ(screen_.Row(12).substr(14, 24), "File Name for Output: ? ");
  EXPECT_EQ(screen_.cursor_row(), 9);
  EXPECT_EQ(screen_.cursor_col(), 1);
  EXPECT_EQ(screen_.shape(), terminal::CursorShape::kHidden);
}

TEST_P(TrimmerTest, LineRulesThroughTheWholeCopy) {
  for (const LineRuleCase& c : LineRuleCases()) {
    for (size_t bytes : {1, 2, 3, 7, 16, 4096}) {
      input_block_bytes_ = bytes;
      dir_.Write("in", c.input);
      RunResult result = RunWith(dir_.File("in"), dir_.File("out"));
      EXPECT_EQ(result.end, RunEnd::kDone) << c.what;
      EXPECT_EQ(dir_.Read("out"), c.output)
          << c.what << " input block " << bytes;
    }
  }
}

// The line rules read straight from their description, one byte at a time.
std::string ReferenceCopy(const std::string& in) {
  std::string out;
  std::string line;
  size_t i = 0;
  auto emit = [&] {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\r\n";
    line.clear();
  };
  while (i < in.size() && in[i] != '\x1a') {
    bool after_lf = false;
    for (;;) {
      if (i == in.size() || in[i] == '\x1a') {
        emit();
        break;
      }
      char b = in[i++];
      if (b == '\r' && !after_lf) {
        emit();
        if (i < in.size() && in[i] == '\n') ++i;
        break;
      }
      if (b == '\0') {
        after_lf = false;
        continue;
      }
      line += b;  // a CR after a line feed is data too
      after_lf = b == '\n';
    }
  }
  return out;
}

TEST_P(TrimmerTest, RandomInputsMatchTheLineRules) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 400; ++round) {
    // Short inputs dense with special bytes, and long ones with long lines
    // that cross the fast path's 64-byte steps and the blocks.
    const bool dense = round % 2 == 0;
    const std::string alphabet = dense ? "a  \r\n\0\t"s : "abcdefgh      \r"s;
    std::string input;
    size_t length = next() % (dense ? 200 : 3000);
    for (size_t i = 0; i < length; ++i) {
      // 0x1A and the odd byte rarely, so that most inputs run to their end.
      unsigned pick = next() % 400;
      if (pick == 0) {
        input += '\x1a';
      } else if (!dense && pick < 4) {
        input += "\n\0"[pick % 2];
      } else {
        input += alphabet[pick % alphabet.size()];
      }
    }
    input_block_bytes_ = 1 + next() % (dense ? 40 : 700);
    dir_.Write("in", input);
    RunWith(dir_.File("in"), dir_.File("out"));
    ASSERT_EQ(dir_.Read("out"), ReferenceCopy(input))
        << "round " << round << " input block " << input_block_bytes_;
  }
}

TEST_P(TrimmerTest, EmptyInputGivesNoCounterAndAnEmptyOutput) {
  for (const std::string& input : {""s,
                                   "\x1a"
                                   "A\r\n"s}) {
    dir_.Write("in", input);
    dir_.Write("out", "old contents");
    RunResult result = RunWith(dir_.File("in"), dir_.File("out"));
    EXPECT_EQ(result.end, RunEnd::kDone);
    EXPECT_EQ(dir_.Read("out"), "");
    EXPECT_EQ(screen_.TrimmedRow(8), "");
  }
}

TEST_P(TrimmerTest, MillionthLineShowsThePercentField) {
  std::string input;
  for (int i = 0; i < 1000000; ++i) input += "x\r";
  dir_.Write("in", input);
  RunResult result = RunWith(dir_.File("in"), dir_.File("out"));
  EXPECT_EQ(result.lines, 1000000u);
  EXPECT_EQ(screen_.TrimmedRow(8),
            std::string(9, ' ') + "RECORD NUMBER: %1,000,000");
}

TEST_P(TrimmerTest, FailuresOfTheNamesAndOpens) {
  dir_.Write("in", "keep me  \r\n");
  dir_.Write("old", "old output\r\n");
  ASSERT_EQ(::mkdir(dir_.File("sub").c_str(), 0755), 0);
  ASSERT_EQ(::link(dir_.File("in").c_str(), dir_.File("in-link").c_str()), 0);
  struct Case {
    const char* what;
    std::string input;
    std::string output;
    const char* message;
    Step step;
  } cases[] = {
      {"missing input", dir_.File("none"), dir_.File("new"), kFileNotFound,
       Step::kOpenInput},
      {"missing directory of the input", dir_.File("nodir/in"),
       dir_.File("new"), kPathNotFound, Step::kOpenInput},
      {"file used as a directory", dir_.File("in/x"), dir_.File("new"),
       kPathNotFound, Step::kOpenInput},
      {"missing directory of the output", dir_.File("in"),
       dir_.File("nodir/out"), kPathNotFound, Step::kOpenOutput},
      {"empty input name", "", dir_.File("old"), kBadFileNameOrNumber,
       Step::kOpenInput},
      {"blank input name", "   ", dir_.File("old"), kBadFileNameOrNumber,
       Step::kOpenInput},
      {"empty output name", dir_.File("in"), "", kBadFileNameOrNumber,
       Step::kOpenOutput},
      {"same name twice", dir_.File("in"), dir_.File("in"), kFileAlreadyOpen,
       Step::kOpenOutput},
      {"same file by another path", dir_.File("in"), dir_.path() + "/sub/../in",
       kFileAlreadyOpen, Step::kOpenOutput},
      {"same file by a hard link", dir_.File("in"), dir_.File("in-link"),
       kFileAlreadyOpen, Step::kOpenOutput},
      {"directory as output", dir_.File("in"), dir_.File("sub"),
       kPathFileAccessError, Step::kOpenOutput},
      {"directory as input", dir_.File("sub"), dir_.File("new"),
       kPathFileAccessError, Step::kOpenInput},
      // 130 typed characters, 260 bytes in UTF-8: longer than a name may be.
      {"name too long", dir_.File(std::string(130, '\x82')), dir_.File("new"),
       kBadFileName, Step::kOpenInput},
  };
  for (const Case& c : cases) {
    RunResult result = RunWith(c.input, c.output);
    EXPECT_EQ(result.end, RunEnd::kFailed) << c.what;
    EXPECT_EQ(ExitStatusOf(result.end), 1);
    EXPECT_EQ(result.report, Report(c.message, c.step)) << c.what;
    EXPECT_EQ(dir_.Read("in"), "keep me  \r\n") << c.what;
    EXPECT_EQ(dir_.Read("old"), "old output\r\n") << c.what;
    EXPECT_FALSE(dir_.Exists("new")) << c.what;
  }
}

TEST_P(TrimmerTest, QuotedNameWithCommaIsUsedAsTyped) {
  dir_.Write("A,B", "x \r\n");
  keyboard_.AddText("\"" + dir_.File("A,B") + "\"\r" + dir_.File("out") + "\r");
  RunResult result = RunNow();
  EXPECT_EQ(result.end, RunEnd::kDone);
  EXPECT_EQ(dir_.Read("out"), "x\r\n");
}

TEST_P(TrimmerTest, CodePage437NameOpensTheUtf8File) {
  dir_.Write("caf\xc3\xa9", "x \r\n");  // "café" in UTF-8
  RunResult result = RunWith(dir_.File("caf\x82"), dir_.File("out"));
  EXPECT_EQ(result.end, RunEnd::kDone);
  EXPECT_EQ(dir_.Read("out"), "x\r\n");
}

TEST_P(TrimmerTest, ControlByteInANameIsABadFileName) {
  // The bytes the glyphs of Enter, end of file and Escape type.
  for (const std::string bad : {"a\x0D"
                                "b",
                                "a\x1A", "\x1B[2J", "\x01"}) {
    dir_.Write(bad, "x \r\n");
    dir_.Write("in", "keep me  \r\n");
    const struct {
      std::string input;
      std::string output;
      Step step;
    } cases[] = {{dir_.File(bad), dir_.File("new"), Step::kOpenInput},
                 {dir_.File("in"), dir_.File("new" + bad), Step::kOpenOutput}};
    for (const auto& c : cases) {
      keyboard_.AddData(c.input);
      keyboard_.Add(terminal::kEnter);
      keyboard_.AddData(c.output);
      keyboard_.Add(terminal::kEnter);
      RunResult result = RunNow();
      EXPECT_EQ(result.report, Report(kBadFileName, c.step)) << bad;
      EXPECT_FALSE(dir_.Exists("new")) << bad;
      EXPECT_FALSE(dir_.Exists("new" + bad)) << bad;
    }
  }
}

TEST_P(TrimmerTest, LockHeldByAnotherOpenFileIsPermissionDenied) {
  dir_.Write("in", "a\r\n");
  dir_.Write("out", "keep\r\n");
  // Either kind of lock alone: a record lock, or the flock(2) lock that
  // flock(1) and scripts take.
  for (bool flock_kind : {false, true}) {
    for (const char* locked : {"in", "out"}) {
      SCOPED_TRACE(std::string(locked) + (flock_kind ? " flock" : " record"));
      int holder = ::open(dir_.File(locked).c_str(), O_RDWR);
      ASSERT_GE(holder, 0);
      struct flock fl = {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      ASSERT_EQ(flock_kind ? ::flock(holder, LOCK_EX | LOCK_NB)
                           : ::fcntl(holder, F_OFD_SETLK, &fl),
                0);
      RunResult result = RunWith(dir_.File("in"), dir_.File("out"));
      ::close(holder);
      EXPECT_EQ(result.report,
                Report(kPermissionDenied, std::string(locked) == "in"
                                              ? Step::kOpenInput
                                              : Step::kOpenOutput));
      EXPECT_EQ(dir_.Read("out"), "keep\r\n") << "a locked output stays";
    }
  }
}

TEST_P(TrimmerTest, OutputWithoutWriteBitsIsReadOnlyForEveryUser) {
  dir_.Write("in", "a  \r\n");
  dir_.Write("out", "keep\r\n");
  ASSERT_EQ(::chmod(dir_.File("out").c_str(), 0444), 0);
  RunResult result = RunWith(dir_.File("in"), dir_.File("out"));
  EXPECT_EQ(result.report, Report(kPathFileAccessError, Step::kOpenOutput));
  EXPECT_EQ(dir_.Read("out"), "keep\r\n");
  // A file the run makes is written whatever mode the mask gives it.
  mode_t old_mask = ::umask(0777);
  result = RunWith(dir_.File("in"), dir_.File("new"));
  ::umask(old_mask);
  EXPECT_EQ(result.end, RunEnd::kDone) << result.report;
  ::chmod(dir_.File("new").c_str(), 0644);
  EXPECT_EQ(dir_.Read("new"), "a\r\n");
}

// A new output gets the input's permission bits less the umask, as cp
// makes a copy (a copy of a file others may not read is not theirs to read
// either); one from standard input gets 0666 less the umask. An output that
// exists keeps its own.
TEST_P(TrimmerTest, ANewOutputTakesTheInputsPermissionBits) {
  struct ModeCase {
    mode_t input, mask;
    bool standard_input;
    mode_t output;
  };
  const ModeCase cases[] = {
      {0600, 022, false, 0600}, {0640, 022, false, 0640},
      {0666, 027, false, 0640}, {04755, 022, false, 0755},
      {0600, 022, true, 0644},  {0444, 0, false, 0444},
  };
  for (const ModeCase& c : cases) {
    dir_.Write("in", "a  \r\n");
    ASSERT_EQ(::chmod(dir_.File("in").c_str(), c.input), 0);
    ::unlink(dir_.File("new").c_str());
    const mode_t old_mask = ::umask(c.mask);
    RunResult result;
    if (c.standard_input) {
      TrimmerEnv env;
      env.screen = &screen_;
      env.fs = &fs_;
      env.named = true;
      env.input_fd = ::open(dir_.File("in").c_str(), O_RDONLY | O_CLOEXEC);
      env.output_name = dir_.File("new");
      GetParam().ApplyTo(&env);
      result = RunTrimmer(env);
    } else {
      result = RunWith(dir_.File("in"), dir_.File("new"));
    }
    ::umask(old_mask);
    EXPECT_EQ(result.end, RunEnd::kDone) << result.report;
    struct stat st;
    ASSERT_EQ(::stat(dir_.File("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.output)
        << std::oct << c.input << " " << c.mask << " " << c.standard_input;
    EXPECT_EQ(dir_.Read("new"), "a\r\n");
  }
  dir_.Write("out", "old\r\n");
  ASSERT_EQ(::chmod(dir_.File("out").c_str(), 0664), 0);
  ASSERT_EQ(::chmod(dir_.File("in").c_str(), 0600), 0);
  EXPECT_EQ(RunWith(dir_.File("in"), dir_.File("out")).end, RunEnd::kDone);
  struct stat st;
  ASSERT_EQ(::stat(dir_.File("out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}

TEST_P(TrimmerTest, TooLongLineStopsWithEarlierLinesKept) {
  dir_.Write("in", "first  \r\n" + std::string(32767, 'x') + "\r\nafter\r\n");
  RunResult result = RunWith(dir_.File("in"), dir_.File("out"));
  EXPECT_EQ(result.report, Report(kIllegalFunctionCall, Step::kReadLine));
  EXPECT_EQ(dir_.Read("out"), "first\r\n");
  EXPECT_EQ(screen_.TrimmedRow(8),
            std::string(9, ' ') + "RECORD NUMBER:       1");

  dir_.Write("in", std::string(32766, 'x') + "   ");
  result = RunWith(dir_.File("in"), dir_.File("out"));
  EXPECT_EQ(result.report, Report(kIllegalFunctionCall, Step::kReadLine));
  dir_.Write("in", std::string(32763, 'x') + "   ");
  result = RunWith(dir_.File("in"), dir_.File("out"));
  EXPECT_EQ(result.end, RunEnd::kDone);
  EXPECT_EQ(dir_.Read("out"), std::string(32763, 'x') + "\r\n");
}

TEST_P(TrimmerTest, EndOfKeysDuringAnEntry) {
  dir_.Write("in", "a\r\n");
  keyboard_.AddText("half");
  EXPECT_EQ(RunNow().report,
            Report(kInputPastEndOfFile, Step::kInputNameEntry));
  keyboard_.AddText(dir_.File("in") + "\rhalf");
  EXPECT_EQ(RunNow().report,
            Report(kInputPastEndOfFile, Step::kOutputNameEntry));
  EXPECT_FALSE(dir_.Exists("half"));
}

TEST_P(TrimmerTest, CtrlCDuringAnEntryBreaksBeforeAnyFileIsOpened) {
  dir_.Write("in", "a\r\n");
  keyboard_.AddText(dir_.File("in") + "\rou");
  keyboard_.Add(terminal::kCtrlC);
  RunResult result = RunNow();
  EXPECT_EQ(result.end, RunEnd::kBreak);
  EXPECT_EQ(ExitStatusOf(result.end), 1);
  EXPECT_EQ(result.report, "");
  EXPECT_EQ(screen_.TrimmedRow(12),
            std::string(14, ' ') + "File Name for Output: ? ou*Break*");
  EXPECT_FALSE(dir_.Exists("ou"));
  for (const auto& call : fs_.calls()) EXPECT_NE(call.op, FsOp::kOpen);
}

// The input as a pipe would give it: the test says which reads would wait
// and sees each read as it is made.
class ScriptedInput : public SeenAsPipe {
 public:
  explicit ScriptedInput(std::string input_path)
      : SeenAsPipe(std::move(input_path)) {}
  platform::Result<size_t> ReadInterruptible(int fd, void* buf,
                                             size_t n) override {
    if (before_read) before_read(reads_);
    platform::Result<size_t> got =
        FaultyFileSystem::ReadInterruptible(fd, buf, n);
    ++reads_;
    if (after_read) after_read(reads_);
    return got;
  }
  bool ReadWouldWait(int /*fd*/) override {
    return would_wait && would_wait(reads_);
  }
  int reads() const { return reads_; }

  std::function<bool(int reads_so_far)> would_wait;
  std::function<void(int reads_so_far)> before_read;
  std::function<void(int reads_so_far)> after_read;

 private:
  int reads_ = 0;
};

TEST_P(TrimmerTest, InterruptEndsTheCopyAtTheNextBlock) {
  const std::string nuls(64 * 1024, '\0');
  struct Case {
    const char* what;
    std::string input;
    size_t input_block_bytes;
    int interrupt_after_reads;  // 0: before the copy starts
    const char* output;
    int break_row;  // where *Break* is written
  } cases[] = {
      {"before the first read", "one \r\ntwo \r\n", kInputBlockBytes, 0, "",
       13},
      {"after a block with a line", "one \r\ntwo \r\nthree\r\n", 6, 1,
       "one\r\n", 9},
      // NUL bytes make no line, however many blocks they fill.
      {"in a run of NUL bytes", nuls + "x\r\n", 4096, 3, "", 13},
      {"in a line of NUL bytes", "a\r\n" + nuls + "x\r\n", 4096, 5, "a\r\n", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("in", c.input);
    FakeScreen screen;
    ScriptedInput fs(dir_.File("in"));
    fs.after_read = [&c](int reads) {
      if (reads == c.interrupt_after_reads) platform::SetInterruptPending();
    };
    before_open_ = [&c] {
      if (c.interrupt_after_reads == 0) platform::SetInterruptPending();
    };
    input_block_bytes_ = c.input_block_bytes;
    keyboard_.AddText(dir_.File("in") + "\r" + dir_.File("out") + "\r");
    RunResult result = RunNow(&screen, &fs);
    platform::ClearInterruptPending();
    EXPECT_EQ(result.end, RunEnd::kBreak);
    EXPECT_EQ(result.report, "");
    EXPECT_EQ(fs.reads(), c.interrupt_after_reads);
    EXPECT_EQ(dir_.Read("out"), c.output);
    EXPECT_EQ(screen.TrimmedRow(c.break_row), "*Break*");
  }
}

TEST_P(TrimmerTest, FaultsWhileCopyingAndClosing) {
  // Several output blocks, so that blocks are written while copying.
  std::string input;
  std::string expected;
  for (int i = 0; i < 100000; ++i) {
    input += "line " + std::to_string(i) + "      \r\n";
    expected += "line " + std::to_string(i) + "\r\n";
  }
  dir_.Write("in", input);
  struct Case {
    const char* what;
    FsOp op;
    const char* path_part;
    int nth;
    int error;
    const char* message;
    Step step;
    bool output_holds_lines;
  } cases[] = {
      {"read fails", FsOp::kRead, "in", 1, EIO, kDeviceIoError, Step::kReadLine,
       true},
      {"read refused", FsOp::kRead, "in", 0, EISDIR, kPathFileAccessError,
       Step::kReadLine, false},
      {"disk full while copying", FsOp::kWrite, "out", 1, ENOSPC, kDiskFull,
       Step::kWriteLine, true},
      {"quota while copying", FsOp::kWrite, "out", 1, EDQUOT, kDiskFull,
       Step::kWriteLine, true},
      {"device error while copying", FsOp::kWrite, "out", 1, EIO,
       kDeviceIoError, Step::kWriteLine, true},
      {"disk full with the last block", FsOp::kWrite, "out", 4, ENOSPC,
       kDiskFull, Step::kClose, true},
      {"close fails", FsOp::kClose, "out", 0, EIO, kDeviceIoError, Step::kClose,
       true},
      {"output cannot be created", FsOp::kOpen, "out", 0, ENOSPC, kTooManyFiles,
       Step::kOpenOutput, false},
      {"no more files", FsOp::kOpen, "out", 0, EMFILE, kTooManyFiles,
       Step::kOpenOutput, false},
      {"read-only file system", FsOp::kOpen, "out", 0, EROFS, kPermissionDenied,
       Step::kOpenOutput, false},
      {"no such device", FsOp::kOpen, "in", 0, ENXIO, kDeviceUnavailable,
       Step::kOpenInput, false},
  };
  for (const Case& c : cases) {
    ::unlink(dir_.File("out").c_str());
    fs_.Reset();
    fs_.FailOp(c.op, c.path_part, c.nth, c.error);
    RunResult result = RunWith(dir_.File("in"), dir_.File("out"));
    EXPECT_EQ(result.report, Report(c.message, c.step)) << c.what;
    std::string out = dir_.Read("out");
    if (c.output_holds_lines) {
      EXPECT_GE(out.size(), kOutputBlockBytes / 2) << c.what;
      EXPECT_EQ(out, expected.substr(0, out.size())) << c.what;
    } else {
      EXPECT_EQ(out, "") << c.what;
    }
  }
}

TEST_P(TrimmerTest, OnlyAnOutputThatHeldSomethingIsCut) {
  // A fresh output is empty already: it is not cut, since a cut to nothing
  // makes some file systems write the whole copy out at the close. An old
  // one, longer than the copy, loses all it held.
  dir_.Write("in", "one  \r\ntwo\r\n");
  struct Case {
    const char* what;
    bool old_output;
  } cases[] = {{"fresh output", false}, {"old output", true}};
  for (const Case& c : cases) {
    ::unlink(dir_.File("out").c_str());
    if (c.old_output) dir_.Write("out", std::string(5000, 'x'));
    fs_.Reset();
    RunResult result = RunWith(dir_.File("in"), dir_.File("out"));
    EXPECT_EQ(result.end, RunEnd::kDone) << c.what << result.report;
    EXPECT_EQ(dir_.Read("out"), "one\r\ntwo\r\n") << c.what;
    int cuts = 0;
    for (const platform::FsCall& call : fs_.calls()) {
      cuts += call.op == FsOp::kTruncate;
    }
    EXPECT_EQ(cuts, c.old_output ? 1 : 0) << c.what;
  }
}

TEST_P(TrimmerTest, DevFullIsDiskFull) {
  dir_.Write("in", "a  \r\n");
  RunResult result = RunWith(dir_.File("in"), "/dev/full");
  EXPECT_EQ(result.report, Report(kDiskFull, Step::kClose));
}

// A screen that notes the counter line each time it is brought up to date.
class CounterSpy : public FakeScreen {
 public:
  void Refresh() override {
    FakeScreen::Refresh();
    shown.push_back(TrimmedRow(8));
  }
  std::vector<std::string> shown;
};

TEST_P(TrimmerTest, TerminalIsRefreshedAtAPaceAndAtTheEnd) {
  std::string input;
  for (int i = 0; i < 100000; ++i) input += "x\r\n";
  dir_.Write("in", input);
  const std::string last =
      std::string(9, ' ') + "RECORD NUMBER: " + CountField(100000);

  // A clock that never moves: the count reaches the terminal once, at the
  // end.
  CounterSpy still;
  keyboard_.AddText(dir_.File("in") + "\r" + dir_.File("out") + "\r");
  EXPECT_EQ(RunNow(&still).lines, 100000u);
  int with_count = 0;
  for (const auto& row : still.shown) with_count += !row.empty();
  EXPECT_EQ(with_count, 1);
  EXPECT_EQ(still.shown.back(), last);

  // A clock that moves 60 ms a look: the count is shown while copying, it
  // only grows, and the last one shown is the total.
  CounterSpy moving;
  clock_step_ms_ = 60;
  keyboard_.AddText(dir_.File("in") + "\r" + dir_.File("out") + "\r");
  RunNow(&moving);
  std::vector<std::string> counts;
  for (const auto& row : moving.shown) {
    if (!row.empty()) counts.push_back(row);
  }
  EXPECT_GT(counts.size(), 10u);
  EXPECT_EQ(counts.back(), last);
  for (size_t i = 1; i < counts.size(); ++i)
    EXPECT_LE(counts[i - 1], counts[i]);
}

// Lines that come from a pipe and then stop coming: the terminal shows the
// count of the last line read before the read that waits, however recent
// the last refresh.
TEST_P(TrimmerTest, CounterIsShownBeforeAReadThatWaits) {
  dir_.Write("in", "a \r\nb \r\n");
  CounterSpy spy;
  ScriptedInput fs(dir_.File("in"));
  fs.would_wait = [](int reads) { return reads == 1; };
  std::string shown_at_wait;
  fs.before_read = [&](int reads) {
    if (reads == 1) shown_at_wait = spy.shown.back();
  };
  clock_step_ms_ = 0;  // the clock never moves: the throttle never lets go
  keyboard_.AddText(dir_.File("in") + "\r" + dir_.File("out") + "\r");
  RunResult result = RunNow(&spy, &fs);
  EXPECT_EQ(result.end, RunEnd::kDone);
  EXPECT_EQ(shown_at_wait,
            std::string(9, ' ') + "RECORD NUMBER: " + CountField(2));
}

// Lines that come from a pipe and then stop coming: the output holds every
// line read before the read that waits, however much room its block has
// left; a write that fails there is reported as the write of those lines.
TEST_P(TrimmerTest, OutputHoldsTheLinesReadBeforeAReadThatWaits) {
  struct Case {
    const char* what;
    int failed_write;  // -1: none
    RunEnd end;
    uint64_t lines;
    const char* report_message;  // null: none
    std::string at_wait;
    std::string output;
  } cases[] = {
      {"the lines so far written", -1, RunEnd::kDone, 3, nullptr,
       "a\r\nb\r\n", "a\r\nb\r\nc\r\n"},
      {"their write fails", 0, RunEnd::kFailed, 2, kDiskFull, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("in", "a \r\nb \r\nc \r\n");
    ::unlink(dir_.File("out").c_str());
    ScriptedInput fs(dir_.File("in"));
    if (c.failed_write >= 0) {
      fs.FailOp(FsOp::kWrite, "out", c.failed_write, ENOSPC);
    }
    fs.would_wait = [](int reads) { return reads == 1; };
    // The writer thread may still be writing what it was handed: the
    // output is looked at until it holds the lines, for a while.
    std::string at_wait;
    fs.before_read = [&](int reads) {
      if (reads != 1) return;
      const auto give_up =
          std::chrono::steady_clock::now() + std::chrono::seconds(10);
      do {
        at_wait = dir_.Read("out");
      } while (at_wait != c.at_wait &&
               std::chrono::steady_clock::now() < give_up);
    };
    input_block_bytes_ = 8;  // the first read takes the first two lines
    keyboard_.AddText(dir_.File("in") + "\r" + dir_.File("out") + "\r");
    RunResult result = RunNow(&screen_, &fs);
    EXPECT_EQ(result.end, c.end);
    EXPECT_EQ(result.lines, c.lines);
    EXPECT_EQ(result.report, c.report_message == nullptr
                                 ? ""
                                 : Report(c.report_message, Step::kWriteLine));
    EXPECT_EQ(at_wait, c.at_wait);
    EXPECT_EQ(dir_.Read("out"), c.output);
  }
}

// An output file that takes `limit` bytes and then fails every write with
// `error`, as a file-size limit (EFBIG) or a full disk (ENOSPC) would.
class LimitedOutput : public FaultyFileSystem {
 public:
  LimitedOutput(size_t limit, int error)
      : FaultyFileSystem(platform::RealFileSystem()),
        limit_(limit),
        error_(error) {}
  platform::Result<size_t> Write(int fd, const void* buf, size_t n) override {
    if (taken_ >= limit_ || (refuse_larger && n > limit_ - taken_)) {
      return platform::Status::SystemError(FsOp::kWrite, error_);
    }
    platform::Result<size_t> w =
        FaultyFileSystem::Write(fd, buf, std::min(n, limit_ - taken_));
    if (w.ok()) taken_ += *w;
    return w;
  }
  // Sets the interrupt flag after read `nth` (from 0); < 0: never.
  platform::Result<size_t> Read(int fd, void* buf, size_t n) override {
    if (reads_++ == interrupt_after_read) platform::SetInterruptPending();
    return FaultyFileSystem::Read(fd, buf, n);
  }
  int interrupt_after_read = -1;
  // A write larger than the room left stores nothing, as ext4 near a full
  // disk refuses a large write whose bytes smaller writes would partly
  // store.
  bool refuse_larger = false;

 private:
  int reads_ = 0;
  const size_t limit_;
  const int error_;
  size_t taken_ = 0;  // by the thread that writes
};

// The writer thread with its own large blocks fails as the program's
// thread does: the same report, count of lines and screen, and the same
// bytes in the output, for a write that fails anywhere in a block, and for
// a read that fails or an interrupt after blocks were handed over.
TEST(TrimmerWriterThreadTest, FailsAsOneThreadDoes) {
  platform::TempDir dir;
  std::string input;
  for (int i = 0; i < 100000; ++i) {
    input += "line " + std::to_string(i) + "      \r\n";
  }
  dir.Write("in", input);
  struct Case {
    const char* what;
    size_t limit;  // of the output; 0: none
    int error;
    int failed_read;  // -1: none
    int interrupt_after_read = -1;
    bool refuse_larger = false;
  } cases[] = {
      {"file-size limit in the first piece", 100000, EFBIG, -1},
      {"file-size limit at the end of a piece", kOutputBlockBytes, EFBIG, -1},
      {"file-size limit in a later piece", 700000, EFBIG, -1},
      {"file-size limit in the second block", 1100000, EFBIG, -1},
      {"disk full in the last piece", 1150000, ENOSPC, -1},
      {"disk full, a write larger than the room refused", 900000, ENOSPC, -1,
       -1, true},
      {"room for all", 2000000, ENOSPC, -1},
      {"read fails after blocks were handed over", 0, 0, 300},
      {"read fails after a write failed", 300000, ENOSPC, 250},
      {"interrupt after blocks were handed over", 0, 0, -1, 300},
      {"interrupt after a write failed", 300000, ENOSPC, -1, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    struct Outcome {
      RunResult result;
      std::string output;
      std::string counter;
    } outcomes[2];
    const OutputWrites writes[] = {OutputWrites::kOneThread,
                                   OutputWrites::kWriterThread};
    for (int i = 0; i < 2; ++i) {
      ::unlink(dir.File("out").c_str());
      LimitedOutput fs(c.limit == 0 ? SIZE_MAX : c.limit, c.error);
      if (c.failed_read >= 0) fs.FailOp(FsOp::kRead, "in", c.failed_read, EIO);
      fs.interrupt_after_read = c.interrupt_after_read;
      fs.refuse_larger = c.refuse_larger;
      FakeScreen screen;
      ScriptKeyboard keyboard;
      keyboard.AddText(dir.File("in") + "\r" + dir.File("out") + "\r");
      TrimmerEnv env;
      env.screen = &screen;
      env.keyboard = &keyboard;
      env.fs = &fs;
      env.now_ms = [] { return int64_t{0}; };
      env.input_block_bytes = 4096;
      env.output_writes = writes[i];
      outcomes[i] = {RunTrimmer(env), dir.Read("out"), screen.TrimmedRow(8)};
      platform::ClearInterruptPending();
    }
    const Outcome& one = outcomes[0];
    const Outcome& two = outcomes[1];
    if (c.interrupt_after_read >= 0) {
      EXPECT_EQ(one.result.end,
                c.limit == 0 ? RunEnd::kBreak : RunEnd::kFailed);
    }
    EXPECT_EQ(two.result.end, one.result.end);
    EXPECT_EQ(two.result.report, one.result.report);
    EXPECT_EQ(two.result.lines, one.result.lines);
    EXPECT_EQ(two.counter, one.counter);
    EXPECT_EQ(two.output, one.output);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writes, TrimmerTest,
    ::testing::Values(
        OutputWritesCase{"OneThread", OutputWrites::kOneThread, 0, false},
        OutputWritesCase{"WriterThread", OutputWrites::kWriterThread,
                         kOutputBlockBytes, false}),
    OutputWritesName());

}  // namespace
}  // namespace spaces
