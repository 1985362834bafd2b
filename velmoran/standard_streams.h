// Standard input and standard output as the files of a sort named "-" on
// the command line.
//
// The tag-line files are read and written by position, which a pipe, a
// FIFO or a terminal does not offer. So a standard input that is not a
// regular file is first read to its end into an unnamed file in the work
// directory, and the sorted records bound for standard output go to an
// unnamed file there that is copied out, in order, once the sort is done.
// A standard input that is a regular file is read where it is when its
// offset is at the start; from any other offset it is copied as a pipe is,
// from there. The sort reaches an unnamed file by its /proc/self/fd path.
#ifndef VELMORAN_STANDARD_STREAMS_H_
#define VELMORAN_STANDARD_STREAMS_H_

#include <string>

#include "platform/file_system.h"
#include "platform/scoped_fd.h"
#include "velmoran/taglines/stream_copy.h"

namespace velmoran {

// A failure here is EINTR when an interrupt ended it; otherwise its error
// number is CopyStreamErrorNumber's for PrepareInput and PrepareOutput, and
// CopyOutErrorNumber's for CopyOutput. No memory is ENOMEM with op kNone.

class StandardStreams {
 public:
  // `fs` is not owned. `work_dir` is where the unnamed files go ("" is
  // the current directory).
  StandardStreams(platform::FileSystem* fs, std::string work_dir)
      : fs_(fs), work_dir_(std::move(work_dir)) {}

  // The path the sort reads standard input by (`in_fd`).
  platform::Status PrepareInput(int in_fd, std::string* path);
  // The path the sort writes the records for standard output to.
  platform::Status PrepareOutput(std::string* path);
  // After the sort: the records written to the path of PrepareOutput
  // copied to `out_fd`.
  platform::Status CopyOutput(int out_fd);

 private:
  // A new unnamed file in the work directory into *fd.
  platform::Status MakeUnnamed(platform::ScopedFd* fd);

  platform::FileSystem* fs_;
  std::string work_dir_;
  platform::ScopedFd input_;
  platform::ScopedFd output_;
};

}  // namespace velmoran

#endif  // VELMORAN_STANDARD_STREAMS_H_
