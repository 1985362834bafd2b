#include "platform/standard_descriptors.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

bool IsClosed(int fd) { return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

// Puts /dev/null on the closed descriptor `fd`; the lower ones are open, so
// open(2) gives `fd` itself.
void Reserve(int fd) {
  int got;
  do {
    got = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  } while (got == -1 && errno == EINTR);
  if (got == -1 || got == fd) return;
  ::dup2(got, fd);
  ::close(got);
}

}  // namespace

ClosedStandardStreams ReserveStandardStreams() {
  ClosedStandardStreams closed;
  bool* flags[] = {&closed.input, &closed.output, &closed.error};
  for (int fd = 0; fd < 3; ++fd) {
    if (!IsClosed(fd)) continue;
    *flags[fd] = true;
    Reserve(fd);
  }
  return closed;
}

}  // namespace platform
