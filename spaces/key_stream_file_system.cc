/*
 * Reads once, with no retry, and returns a failure as negative errno.
 */
#include "spaces/key_stream_file_system.h"

#include <unistd.h>

#include <cerrno>

namespace spaces {

ssize_t KeyStreamFileSystem::Read(int fd, void* buf, size_t n) {
  ssize_t rc = ::read(fd, buf, n);
  return rc < 0 ? -errno : rc;
}

}  // namespace spaces
