#include "terminal/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "terminal/keys.h"

namespace terminal {
namespace {

// Runs `body` in a child process of a session of its own (so with no
// controlling terminal) and returns what it returned: empty when all was
// as expected, otherwise what was not.
std::string InNewSession(const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    close(fds[0]);
    std::string what = setsid() < 0 ? "no session" : body();
    if (write(fds[1], what.data(), what.size()) < 0) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  std::string what;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) what.append(buf, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return what;
}

// Standard input from `path` (opened without becoming the controlling
// terminal).
bool StdinFrom(const char* path) {
  const int fd = open(path, O_RDWR | O_NOCTTY);
  return fd >= 0 && dup2(fd, STDIN_FILENO) == 0;
}

// A pseudo-terminal of `rows` by 80; the master descriptor, the slave's
// name in *slave. Nobody reads what curses writes to it: too little to fill
// it.
int OpenPty(int rows, std::string* slave) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  *slave = ptsname(master);
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = 80;
  ioctl(master, TIOCSWINSZ, &size);
  return master;
}

// A pseudo-terminal of `rows` by 80 made this session's controlling
// terminal (its name in *slave), and standard input from `stdin_path`, or
// from the terminal itself when that is null. False when any of it fails.
bool ControllingTerminal(int rows, const char* stdin_path, std::string* slave) {
  if (OpenPty(rows, slave) < 0) return false;
  const int fd = open(slave->c_str(), O_RDWR);
  if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0) return false;
  return StdinFrom(stdin_path ? stdin_path : slave->c_str());
}

bool SignalKeysOn(const std::string& slave) {
  const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
  struct termios t;
  const bool on = fd >= 0 && tcgetattr(fd, &t) == 0 && (t.c_lflag & ISIG);
  if (fd >= 0) close(fd);
  return on;
}

ConsoleOptions Form() {
  ConsoleOptions options;
  options.min_rows = 25;
  options.min_cols = 80;
  return options;
}

TEST(OpenConsoleTest, NoTerminalAndKeysFromAStream) {
  EXPECT_EQ(InNewSession([] {
              if (!StdinFrom("/dev/null")) return std::string("no stdin");
              std::string why_not;
              std::unique_ptr<Console> console = OpenConsole(Form(), &why_not);
              if (!console) return "refused: " + why_not;
              if (console->keys_from_terminal()) return std::string("tty");
              if (console->screen()->rows() != 25 ||
                  console->screen()->cols() != 80) {
                return std::string("not the 25 by 80 null screen");
              }
              if (console->keyboard()->ReadKey() != kEndOfInput) {
                return std::string("keys from elsewhere");
              }
              console->session()->StopReadingKeys();
              console->session()->LeaveScreen(Echo::kOffUntilKeyRead);
              console->session()->WaitForAnyKey(0);
              return std::string();
            }),
            "");
}

TEST(OpenConsoleTest, KeysFromATerminalThatIsNotTheControllingOne) {
  EXPECT_EQ(InNewSession([] {
              std::string slave;
              if (OpenPty(25, &slave) < 0 || !StdinFrom(slave.c_str())) {
                return std::string("no pty");
              }
              std::string why_not;
              if (OpenConsole(Form(), &why_not)) return std::string("opened");
              return why_not;
            }),
            "no terminal");
}

// A terminal smaller than the form: refused for keys typed on it, the
// screen still for keys from a stream, which leave its interrupt key on.
TEST(OpenConsoleTest, SmallTerminal) {
  setenv("TERM", "xterm-256color", 1);
  EXPECT_EQ(InNewSession([] {
              std::string slave;
              if (!ControllingTerminal(24, nullptr, &slave)) {
                return std::string("no pty");
              }
              std::string why_not;
              if (OpenConsole(Form(), &why_not)) return std::string("opened");
              return why_not;
            }),
            "the terminal is smaller than 80 columns by 25 rows");
  EXPECT_EQ(InNewSession([] {
              std::string slave;
              if (!ControllingTerminal(24, "/dev/null", &slave)) {
                return std::string("no pty");
              }
              std::string why_not;
              std::unique_ptr<Console> console = OpenConsole(Form(), &why_not);
              if (!console) return "refused: " + why_not;
              if (console->screen()->rows() != 24) return std::string("rows");
              if (!SignalKeysOn(slave)) return std::string("ISIG off");
              return std::string();
            }),
            "");
}

// Keys from a stream in a background job (a process group not in the
// terminal's foreground): the terminal is left alone.
TEST(OpenConsoleTest, BackgroundJobRunsWithoutTheScreen) {
  setenv("TERM", "xterm-256color", 1);
  EXPECT_EQ(InNewSession([] {
              std::string slave;
              if (!ControllingTerminal(30, "/dev/null", &slave)) {
                return std::string("no pty");
              }
              const pid_t job = fork();
              if (job == 0) {
                std::string why_not;
                std::unique_ptr<Console> console;
                if (setpgid(0, 0) == 0) console = OpenConsole(Form(), &why_not);
                _exit(console && console->screen()->rows() == 25 ? 0 : 1);
              }
              // A job stopped for taking the terminal is a failure, not a
              // test that waits for ever.
              int status = 0;
              if (job < 0 || waitpid(job, &status, WUNTRACED) != job) {
                return std::string("no job");
              }
              if (WIFSTOPPED(status)) {
                kill(job, SIGKILL);
                waitpid(job, &status, 0);
                return std::string("the job was stopped");
              }
              return WIFEXITED(status) && WEXITSTATUS(status) == 0
                         ? std::string()
                         : std::string("the terminal taken");
            }),
            "");
}

}  // namespace
}  // namespace terminal
