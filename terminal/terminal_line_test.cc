#include "terminal/terminal_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace terminal {
namespace {

TEST(TerminalLineTest, CutToWidth) {
  struct Case {
    std::string text;
    int width;
    std::string want;
  };
  const Case cases[] = {
      {"Reading 12345", 80, "Reading 12345"},
      {"Reading 12345", 14, "Reading 12345"},
      {"Reading 12345", 13, "Reading 1234"},
      {"Reading 12345", 1, ""},
      {"Reading 12345", 0, "Reading 12345"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CutToWidth(c.text, c.width), c.want) << c.width;
  }
}

TEST(TerminalLineTest, NotATerminalIsNeverTheForeground) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(InTerminalForeground(fds[1]));
  DrawTerminalLine(fds[1], "text");  // nothing written
  ::close(fds[1]);
  char byte;
  EXPECT_EQ(::read(fds[0], &byte, 1), 0);
  ::close(fds[0]);
}

// In a session of its own on a pseudo-terminal, a child is in the
// foreground; a grandchild that moves to a process group of its own is in
// the background, and drawing there neither writes nor stops it.
TEST(TerminalLineTest, ForegroundIsTheTerminalsProcessGroup) {
  pid_t pid = ::fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    if (::setsid() == -1) ::_exit(1);
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master == -1 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
      ::_exit(2);
    }
    // The first terminal a session leader opens becomes its own.
    int slave = ::open(::ptsname(master), O_RDWR);
    if (slave == -1) ::_exit(3);
    if (!InTerminalForeground(slave)) ::_exit(4);
    // A write from the background stops the writer.
    struct termios modes {};
    if (::tcgetattr(slave, &modes) != 0) ::_exit(5);
    modes.c_lflag |= TOSTOP;
    if (::tcsetattr(slave, TCSANOW, &modes) != 0) ::_exit(5);
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      if (::setpgid(0, 0) != 0) ::_exit(5);
      if (InTerminalForeground(slave)) ::_exit(6);
      DrawTerminalLine(slave, "text");
      EraseTerminalLine(slave);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(grandchild, &status, WUNTRACED);
    if (!WIFEXITED(status)) {
      ::kill(grandchild, SIGKILL);
      ::_exit(7);
    }
    ::_exit(WEXITSTATUS(status));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace terminal
