// The interruptible opens, reads and writes on real pipes and FIFOs: they
// never wait once the interrupt flag is set, a signal ends a wait that has
// begun, and what can be written at once is written whatever the flag says.
#include "platform/interrupt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/temp_dir_testutil.h"

namespace platform {
namespace {

struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  // Fills the pipe to the last byte.
  void Fill() {
    int flags = ::fcntl(write_end, F_GETFL);
    ::fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
    std::vector<char> bytes(1 << 16, 'x');
    while (::write(write_end, bytes.data(), bytes.size()) > 0) {
    }
    ::fcntl(write_end, F_SETFL, flags);
  }
  int read_end = -1;
  int write_end = -1;
};

class InterruptibleTest : public ::testing::Test {
 protected:
  void TearDown() override { ClearInterruptPending(); }
  FileSystem* fs_ = RealFileSystem();
};

TEST_F(InterruptibleTest, NothingWaitsOnceTheFlagIsSet) {
  Pipe empty;
  Pipe full;
  full.Fill();
  EXPECT_TRUE(fs_->ReadWouldWait(empty.read_end));
  EXPECT_FALSE(fs_->ReadWouldWait(full.read_end));
  SetInterruptPending();
  char byte = 'y';
  EXPECT_TRUE(
      fs_->ReadInterruptible(empty.read_end, &byte, 1).status().Is(EINTR));
  EXPECT_TRUE(
      fs_->WriteInterruptible(full.write_end, &byte, 1).status().Is(EINTR));
  EXPECT_TRUE(WriteAllInterruptible(fs_, full.write_end, &byte, 1).Is(EINTR));
  WriteAllUnlessEnding(full.write_end, "gives up, never waits");
  // A FIFO nobody has opened: the open would wait for the other end.
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  EXPECT_TRUE(
      fs_->OpenInterruptible(dir.File("fifo"), O_RDONLY).status().Is(EINTR));
}

TEST_F(InterruptibleTest, WhatFitsIsWrittenWhateverTheFlag) {
  Pipe pipe;
  SetInterruptPending();
  const std::string text = "two lines\r\nin a pipe\r\n";
  EXPECT_TRUE(
      WriteAllInterruptible(fs_, pipe.write_end, text.data(), text.size())
          .ok());
  std::string got(text.size(), '\0');
  EXPECT_EQ(::read(pipe.read_end, got.data(), got.size()),
            static_cast<ssize_t>(text.size()));
  EXPECT_EQ(got, text);
  WriteAllUnlessEnding(pipe.write_end, text);
  EXPECT_EQ(::read(pipe.read_end, got.data(), got.size()),
            static_cast<ssize_t>(text.size()));
  EXPECT_EQ(got, text);
}

TEST_F(InterruptibleTest, APipeWithoutReaderIsAFailedWrite) {
  struct sigaction ignore = {};
  struct sigaction before;
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  Pipe pipe;
  ::close(pipe.read_end);
  pipe.read_end = -1;
  char byte = 'z';
  EXPECT_TRUE(
      fs_->WriteInterruptible(pipe.write_end, &byte, 1).status().Is(EPIPE));
  ::sigaction(SIGPIPE, &before, nullptr);
}

// Runs `wait` in a child with the interrupt handlers installed; once it is
// about to wait, sends it `sig` until it ends. True when it ended by
// itself with `wait` failing with EINTR.
bool EndedBySignal(int sig, const std::function<Status()>& wait) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return false;
  pid_t child = ::fork();
  if (child == 0) {
    ::signal(sig, SIG_DFL);  // as whoever ran the tests left it aside
    InstallInterruptHandlers();
    ::close(ready[0]);
    ::close(ready[1]);  // the parent sees the end: the handlers are in
    ::_exit(wait().Is(EINTR) ? 0 : 1);
  }
  ::close(ready[1]);
  char byte;
  while (::read(ready[0], &byte, 1) > 0) {
  }
  ::close(ready[0]);
  int status = 0;
  // Signals until the child ends: the first ones may come before it waits.
  for (int i = 0; i < 10000; ++i) {
    ::kill(child, sig);
    if (::waitpid(child, &status, WNOHANG) == child) {
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    struct timespec pause = {0, 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return false;
}

TEST_F(InterruptibleTest, ASignalEndsAWaitThatHasBegun) {
  for (int sig : {SIGTERM, SIGQUIT, SIGUSR1, SIGXCPU}) {
    SCOPED_TRACE(sig);
    Pipe empty;
    EXPECT_TRUE(EndedBySignal(sig, [&] {
      char byte;
      return fs_->ReadInterruptible(empty.read_end, &byte, 1).status();
    }));
    Pipe full;
    full.Fill();
    EXPECT_TRUE(EndedBySignal(sig, [&] {
      std::string block(1 << 18, 'b');
      return WriteAllInterruptible(fs_, full.write_end, block.data(),
                                   block.size());
    }));
  }
}

std::atomic<bool> g_noted{false};
void NoteSignal(int) { g_noted = true; }

// Whether thread `tid` waits in a write(2) now.
bool WaitsInWrite(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  return in >> number && number == SYS_write;
}

// A report written while a signal that is no interrupt breaks the write off
// (its handler set without SA_RESTART, as the interrupt handlers are): the
// write goes on, and the whole report arrives after what filled the pipe.
TEST(WriteAllUnlessEndingTest, ASignalThatIsNoInterruptDoesNotEndIt) {
  struct sigaction note = {};
  note.sa_handler = NoteSignal;
  struct sigaction was;
  ASSERT_EQ(::sigaction(SIGUSR2, &note, &was), 0);
  Pipe pipe;
  pipe.Fill();  // so that the write waits before it hands over a byte
  const pid_t writer = static_cast<pid_t>(::syscall(SYS_gettid));
  const pthread_t writer_thread = ::pthread_self();
  std::string read;
  std::thread reader([&] {
    // The signal once the write waits; the pipe drained once it came.
    while (!WaitsInWrite(writer)) std::this_thread::yield();
    ::pthread_kill(writer_thread, SIGUSR2);
    while (!g_noted) std::this_thread::yield();
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe.read_end, buf, sizeof buf)) > 0;) {
      read.append(buf, n);
    }
  });
  const std::string report = "\r\nRun time error number: 024 \r\n";
  WriteAllUnlessEnding(pipe.write_end, report);
  ::close(pipe.write_end);
  pipe.write_end = -1;
  reader.join();
  ::sigaction(SIGUSR2, &was, nullptr);
  EXPECT_TRUE(g_noted);
  ASSERT_GE(read.size(), report.size());
  EXPECT_EQ(read.substr(read.size() - report.size()), report);
  EXPECT_EQ(read.find_first_not_of('x'), read.size() - report.size());
}

// Where an interrupt came from: a signal sent by a process (itself
// included) is from elsewhere, whatever the signal; Ctrl-C read as a key is
// the keyboard's. Only the keyboard's is cleared for a wait. (SIGINT from
// the terminal's own key is tried at a terminal, end to end.)
TEST(InterruptHandlersTest, TellsTheKeyboardFromElsewhere) {
  pid_t child = ::fork();
  if (child == 0) {
    for (int sig : {SIGINT, SIGTERM, SIGUSR1}) ::signal(sig, SIG_DFL);
    InstallInterruptHandlers();
    int failed = 0;
    SetInterruptPending();
    if (InterruptFromElsewhere() || !ClearInterruptUnlessFromElsewhere() ||
        InterruptPending()) {
      failed |= 1;
    }
    for (int sig : {SIGINT, SIGTERM, SIGUSR1}) {
      ::kill(::getpid(), sig);
      if (!InterruptFromElsewhere() || ClearInterruptUnlessFromElsewhere() ||
          !InterruptPending()) {
        failed |= 2;
      }
      ClearInterruptPending();
      if (InterruptFromElsewhere()) failed |= 4;
    }
    ::_exit(failed);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(InterruptHandlersTest, ASignalStartedIgnoredStaysIgnored) {
  pid_t child = ::fork();
  if (child == 0) {
    // As nohup starts a program: SIGHUP ignored, the others at their
    // default.
    ::signal(SIGHUP, SIG_IGN);
    ::signal(SIGTERM, SIG_DFL);
    ClearInterruptPending();
    InstallInterruptHandlers();
    ::raise(SIGHUP);
    if (InterruptPending()) ::_exit(1);
    ::raise(SIGTERM);
    ::_exit(InterruptPending() ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace platform
