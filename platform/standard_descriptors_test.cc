/*
 * Checks the reservation of descriptors 0, 1 and 2 in forked children, since closing or filling
 * one changes the whole process and would disturb the test runner. Each child returns 0 or the
 * number of the first check that failed, which reaches the parent as the exit status.
 */
#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

// Runs `child` in a child process with descriptor `closed_fd` closed; the
// child's exit status, 0 when all it checks holds.
template <typename Child>
int RunWithClosed(int closed_fd, Child child) {
  pid_t pid = ::fork();
  // The child leaves through _exit, so the test framework's exit handlers and buffered output
  // don't run a second time.
  if (pid == 0) {
    ::close(closed_fd);
    ::_exit(child());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status; 100 stays apart from the codes 1 to 4.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

bool IsDevNull(int fd) {
  struct stat got {
  }, null{};
  return ::fstat(fd, &got) == 0 && ::stat("/dev/null", &null) == 0 &&
         got.st_rdev == null.st_rdev && S_ISCHR(got.st_mode);
}

TEST(StandardDescriptorsTest, ClosedOnesGetDevNullAndNoFileTakesThem) {
  for (int fd = 0; fd < 3; ++fd) {
    SCOPED_TRACE(fd);
    int status = RunWithClosed(fd, [fd] {
      ClosedStandardStreams closed = ReserveStandardStreams();
      if (closed.input != (fd == 0) || closed.output != (fd == 1) ||
          closed.error != (fd == 2)) {
        return 1;
      }
      if (!IsDevNull(fd)) return 2;
      int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
      if (mode != (fd == 0 ? O_RDONLY : O_WRONLY)) return 3;
      // open gives the lowest free descriptor, so a result above 2 shows that 0, 1 and 2 are all
      // taken.
      int next = ::open("/dev/null", O_RDONLY);
      return next > 2 ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
  }
}

TEST(StandardDescriptorsTest, OpenOnesAreLeftAsTheyAre) {
  int status = RunWithClosed(3, [] {
    int pipe_fds[2];
    // With the pipe on descriptor 1, a byte written there comes back only if the reservation left
    // that descriptor alone.
    if (::pipe(pipe_fds) != 0 || ::dup2(pipe_fds[1], 1) != 1) return 1;
    ClosedStandardStreams closed = ReserveStandardStreams();
    if (closed.input || closed.output || closed.error) return 2;
    return ::write(1, "x", 1) == 1 && ::read(pipe_fds[0], pipe_fds, 1) == 1 ? 0
                                                                            : 3;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace platform
