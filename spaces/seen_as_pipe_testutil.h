// For tests of the waits a pipe's reads and writes may make: a regular file
// of the test's own that the trimmer is told is a FIFO, so that it is read
// and written as a pipe would be, through the calls an interrupt can end.
#ifndef SPACES_SEEN_AS_PIPE_TESTUTIL_H_
#define SPACES_SEEN_AS_PIPE_TESTUTIL_H_

#include <sys/stat.h>

#include <string>

namespace spaces {

// Makes `st`, just filled for some open file, say a FIFO when that file is
// the one at `path`.
inline void SeeAsPipe(const std::string& path, struct stat* st) {
  struct stat at_path;
  if (::stat(path.c_str(), &at_path) == 0 && at_path.st_dev == st->st_dev &&
      at_path.st_ino == st->st_ino) {
    st->st_mode = (st->st_mode & ~S_IFMT) | S_IFIFO;
  }
}

}  // namespace spaces

#endif  // SPACES_SEEN_AS_PIPE_TESTUTIL_H_
