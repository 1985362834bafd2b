// For tests of the waits a pipe's reads and writes may make: a regular file
// of the test's own that the trimmer is told is a FIFO, so that it is read
// and written as a pipe would be, through the calls an interrupt can end.
#ifndef SPACES_SEEN_AS_PIPE_TESTUTIL_H_
#define SPACES_SEEN_AS_PIPE_TESTUTIL_H_

#include <sys/stat.h>

#include <string>
#include <utility>

#include "platform/faulty_file_system_testutil.h"
#include "platform/file_system.h"

namespace spaces {

// The real file system, as a faulty one, on which the file at `path` says
// it is a FIFO whenever it is looked at through an open descriptor.
class SeenAsPipe : public platform::FaultyFileSystem {
 public:
  explicit SeenAsPipe(std::string path)
      : FaultyFileSystem(platform::RealFileSystem()), path_(std::move(path)) {}

  platform::Status FStat(int fd, struct stat* st) override {
    platform::Status rc = FaultyFileSystem::FStat(fd, st);
    struct stat at_path;
    if (rc.ok() && ::stat(path_.c_str(), &at_path) == 0 &&
        at_path.st_dev == st->st_dev && at_path.st_ino == st->st_ino) {
      st->st_mode = (st->st_mode & ~S_IFMT) | S_IFIFO;
    }
    return rc;
  }

 private:
  std::string path_;
};

}  // namespace spaces

#endif  // SPACES_SEEN_AS_PIPE_TESTUTIL_H_
