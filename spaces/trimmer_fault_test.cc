// Every platform call of a trimmer run made to fail in turn: the run ends
// with the report its step and error give (or completes, where the failure
// cannot lose anything), every file is closed, and the output holds every
// line that reached it before the failure.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/injected_fault_testutil.h"
#include "platform/interrupt.h"
#include "platform/temp_dir_testutil.h"
#include "spaces/failure_report.h"
#include "spaces/output_writes_testutil.h"
#include "spaces/seen_as_pipe_testutil.h"
#include "spaces/trimmer.h"
#include "terminal/fake_terminal_testutil.h"

namespace spaces {
namespace {

using platform::Fault;
using platform::FsCall;
using platform::FsOp;

struct Expected {
  bool completed;
  const char* message;
  Step step;
  const char* why;
};

// What failing call `k` of the clean run `calls` with `fault` must give.
Expected ExpectedFor(const std::vector<FsCall>& calls, size_t k, Fault fault,
                     const std::string& in, const std::string& out) {
  const FsCall& c = calls[k];
  const bool full = platform::FaultError(fault) == ENOSPC;
  const char* io_or_full = full ? kDiskFull : kDeviceIoError;
  if (fault == Fault::kShortWrite) {
    return {true, nullptr, Step::kClose, "a short write is retried"};
  }
  if (c.path == in.substr(0, in.rfind('/')) && c.op != FsOp::kClose) {
    // The directory is looked at before a name in it is opened, for the
    // rule of directories others may write; a failure is that open's.
    for (size_t i = k + 1; i < calls.size(); ++i) {
      if (calls[i].path == in) {
        return {false, full ? kFileNotFound : kDeviceIoError, Step::kOpenInput,
                "the input's directory"};
      }
      if (calls[i].path == out) {
        return {false, full ? kTooManyFiles : kDeviceIoError, Step::kOpenOutput,
                "the output's directory"};
      }
    }
  }
  if (c.path == in.substr(0, in.rfind('/'))) {
    return {true, nullptr, Step::kClose, "the directory, only looked at"};
  }
  bool opened = false;  // the path was opened before call k
  for (size_t i = 0; i < k; ++i) {
    opened |= calls[i].op == FsOp::kOpen && calls[i].path == c.path;
  }
  if (c.path == in) {
    switch (c.op) {
      case FsOp::kOpen:
        return {false, full ? kFileNotFound : kDeviceIoError, Step::kOpenInput,
                "the input's open"};
      case FsOp::kStat:
        if (!opened) break;
        return {false, kFileNotFound, Step::kOpenInput, "the input's fstat"};
      case FsOp::kLock:
        return {false, kDeviceIoError, Step::kOpenInput, "the input's lock"};
      case FsOp::kRead:
        return {false, kDeviceIoError, Step::kReadLine, "a read of the input"};
      case FsOp::kClose:
        return {true, nullptr, Step::kClose, "the input, only read, is let go"};
      default:
        break;
    }
  } else if (c.path == out) {
    switch (c.op) {
      case FsOp::kStat:
        if (!opened) {
          return {true, nullptr, Step::kClose,
                  "the same-file test is made again after the open"};
        }
        return {false, kPathFileAccessError, Step::kOpenOutput,
                "the output's fstat"};
      case FsOp::kOpen:
        return {false, full ? kTooManyFiles : kDeviceIoError, Step::kOpenOutput,
                "the output's open"};
      case FsOp::kLock:
        return {false, kDeviceIoError, Step::kOpenOutput, "the output's lock"};
      case FsOp::kTruncate:
        return {false, io_or_full, Step::kOpenOutput, "the output's emptying"};
      case FsOp::kWrite: {
        bool last = true;
        for (size_t i = k + 1; i < calls.size(); ++i) {
          last &= calls[i].op != FsOp::kWrite;
        }
        return {false, io_or_full, last ? Step::kClose : Step::kWriteLine,
                "a write of the output"};
      }
      case FsOp::kClose:
        return {false, io_or_full, Step::kClose, "the output's close"};
      default:
        break;
    }
  }
  return {false, "?", Step::kClose, "a call the test does not know"};
}

// Each test runs with the output written on the program's thread and by the
// writer thread; the writer's blocks are then as large as the other's, and
// each is written before the copy goes on, so that both make the same file
// calls in the same order.
class TrimmerFaultTest : public ::testing::TestWithParam<OutputWritesCase> {
 protected:
  TrimmerFaultTest() { platform::ClearInterruptPending(); }

  RunResult Run(platform::FileSystem* fs) {
    terminal::FakeScreen screen;
    terminal::ScriptKeyboard keyboard;
    keyboard.AddText(dir_.File("in") + "\r" + dir_.File("out") + "\r");
    TrimmerEnv env;
    env.screen = &screen;
    env.keyboard = &keyboard;
    env.fs = fs;
    env.now_ms = [] { return int64_t{0}; };
    env.input_block_bytes = 4096;
    GetParam().ApplyTo(&env);
    return RunTrimmer(env);
  }

  static int OpenDescriptors() {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd) n += fcntl(fd, F_GETFD) != -1;
    return n;
  }

  platform::TempDir dir_;
};

TEST_P(TrimmerFaultTest, EveryCallFailedInTurn) {
  // About 600 KB of lines with trailing blanks: the input is read in many
  // blocks, the output written in three.
  std::string input, want;
  std::vector<size_t> line_ends;  // in `want`, after each line's CR LF
  for (int i = 0; i < 20000; ++i) {
    std::string text = "line " + std::to_string(i * 7919 % 20000) + "\tx";
    input += text + std::string(i % 9, ' ') + "\r\n";
    want += text + "\r\n";
    line_ends.push_back(want.size());
  }
  dir_.Write("in", input);
  const std::string in = dir_.File("in"), out = dir_.File("out");
  const int descriptors = OpenDescriptors();

  // Every run, the clean one too, meets an old output.
  auto run = [&](platform::FileSystem* fs) {
    dir_.Write("out", "old output\r\n");
    return Run(fs);
  };
  auto check_clean = [&](const RunResult& r, const std::vector<FsCall>&) {
    EXPECT_EQ(r.end, RunEnd::kDone) << r.report;
    EXPECT_EQ(dir_.Read("out"), want);
    return r.end == RunEnd::kDone && dir_.Read("out") == want;
  };
  auto expect = [&](const std::vector<FsCall>& calls, size_t k,
                    Fault fault) -> std::optional<Expected> {
    Expected e = ExpectedFor(calls, k, fault, in, out);
    if (fault == Fault::kEioThenCleanupFails && e.completed) return {};
    return e;
  };
  auto check = [&](const Expected& e, const RunResult& got,
                   const std::vector<FsCall>& calls, size_t k, Fault) {
    SCOPED_TRACE(e.why);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(dir_.Read("in"), input);
    const std::string output = dir_.Read("out");
    if (e.completed) {
      EXPECT_EQ(got.end, RunEnd::kDone) << got.report;
      EXPECT_EQ(output, want);
      return;
    }
    EXPECT_EQ(got.end, RunEnd::kFailed);
    EXPECT_EQ(ExitStatusOf(got.end), 1);
    EXPECT_EQ(got.report, FailureReport({e.message, e.step}));
    if (e.step == Step::kOpenInput || e.step == Step::kOpenOutput) {
      if (calls[k].path == in || calls[k].op != FsOp::kTruncate) {
        // Refused before it was emptied: the old output stays.
        EXPECT_TRUE(output == "old output\r\n" || output.empty()) << output;
      }
      return;
    }
    // The output is the start of the whole copy...
    EXPECT_LE(output.size(), want.size());
    EXPECT_EQ(output, want.substr(0, output.size()));
    if (e.step == Step::kReadLine ||
        (e.step == Step::kClose && calls[k].op == FsOp::kClose)) {
      // ... and after a failed read or close, it holds exactly the lines
      // read, each whole.
      EXPECT_EQ(output.size(),
                got.lines == 0 ? 0 : line_ends.at(got.lines - 1));
    }
  };
  const int injected = platform::SweepFaults(run, check_clean, expect, check);
  std::printf("faults injected into trimmer runs: %d\n", injected);
}

// A read that waits on a pipe or a device and is ended by a signal: the
// copy stops at once with the lines so far, as at any other interrupt.
class SignalledRead : public SeenAsPipe {
 public:
  SignalledRead(int nth, std::string input_path)
      : SeenAsPipe(std::move(input_path)), nth_(nth) {}
  platform::Result<size_t> ReadInterruptible(int fd, void* buf,
                                             size_t n) override {
    if (reads_++ == nth_) {
      platform::SetInterruptPending();
      return platform::Status::SystemError(platform::FsOp::kRead, EINTR);
    }
    return FaultyFileSystem::ReadInterruptible(fd, buf, n);
  }

 private:
  int nth_;
  int reads_ = 0;
};

TEST_P(TrimmerFaultTest, SignalDuringAWaitingReadEndsTheCopy) {
  std::string input;
  for (int i = 0; i < 3000; ++i)
    input += "line " + std::to_string(i) + "  \r\n";
  dir_.Write("in", input);
  for (int nth : {0, 1, 5}) {
    SCOPED_TRACE(nth);
    platform::ClearInterruptPending();
    SignalledRead fs(nth, dir_.File("in"));
    RunResult r = Run(&fs);
    platform::ClearInterruptPending();
    EXPECT_EQ(r.end, RunEnd::kBreak);
    EXPECT_EQ(ExitStatusOf(r.end), 1);
    std::string want;
    for (uint64_t i = 0; i < r.lines; ++i) {
      want += "line " + std::to_string(i) + "\r\n";
    }
    EXPECT_EQ(dir_.Read("out"), want);
  }
}

// A write to the output that waits (a pipe nobody reads) and is ended by a
// signal: the copy stops as at any other interrupt, and the output keeps
// the blocks handed over before it, each ending with a whole line.
class SignalledWrite : public SeenAsPipe {
 public:
  SignalledWrite(int nth, std::string output_path)
      : SeenAsPipe(std::move(output_path)), nth_(nth) {}
  platform::Result<size_t> WriteInterruptible(int fd, const void* buf,
                                              size_t n) override {
    if (writes_++ == nth_) {
      platform::SetInterruptPending();
      return platform::Status::SystemError(platform::FsOp::kWrite, EINTR);
    }
    return FaultyFileSystem::WriteInterruptible(fd, buf, n);
  }

 private:
  int nth_;
  int writes_ = 0;
};

TEST_P(TrimmerFaultTest, SignalDuringAWaitingWriteEndsTheCopy) {
  std::string input;
  std::string want;
  for (int i = 0; i < 60000; ++i) {
    input += "line " + std::to_string(i) + "  \r\n";
    want += "line " + std::to_string(i) + "\r\n";
  }
  ASSERT_GT(want.size(), 2 * kOutputBlockBytes);
  dir_.Write("in", input);
  for (int nth : {0, 1, 2}) {
    SCOPED_TRACE(nth);
    platform::ClearInterruptPending();
    // A pipe is never cut: each run starts with no output.
    std::remove(dir_.File("out").c_str());
    SignalledWrite fs(nth, dir_.File("out"));
    RunResult r = Run(&fs);
    platform::ClearInterruptPending();
    EXPECT_EQ(r.end, RunEnd::kBreak);
    EXPECT_EQ(r.report, "");
    std::string out = dir_.Read("out");
    EXPECT_EQ(out, want.substr(0, out.size()));
    EXPECT_GE(out.size(), nth * (kOutputBlockBytes - 32));
    EXPECT_LE(out.size(), nth * kOutputBlockBytes);
    if (!out.empty()) {
      EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Writes, TrimmerFaultTest,
    ::testing::Values(
        OutputWritesCase{"OneThread", OutputWrites::kOneThread, 0, false},
        OutputWritesCase{"WriterThread", OutputWrites::kWriterThread,
                         kOutputBlockBytes, true}),
    OutputWritesName());

}  // namespace
}  // namespace spaces
