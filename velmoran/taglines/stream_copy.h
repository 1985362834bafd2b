// A file that cannot be read by position (a pipe, a FIFO, a device), or a
// regular file whose reading is to begin where its offset stands, read to
// its end into an unnamed file, which is then read in its place; and an
// unnamed file copied out to an output that cannot be written by position.
#ifndef VELMORAN_TAGLINES_STREAM_COPY_H_
#define VELMORAN_TAGLINES_STREAM_COPY_H_

#include <string>

#include "platform/file_system.h"
#include "platform/scoped_fd.h"

namespace velmoran {

// The error numbers of a failed copy: the unnamed file cannot be made or
// filled (disk full: 007; anything else is trouble with the work files as
// the sort's own: 223, so a TMP that names no directory gives what it gives
// any sort), the read fails (024), no memory for the copy (001).
inline constexpr int kStreamDiskFull = 7;
inline constexpr int kStreamReadFailed = 24;
inline constexpr int kStreamWorkFileFailed = 223;
inline constexpr int kStreamNoMemory = 1;
// What CopyStream and CopyOut return when an interrupt ended the copy.
inline constexpr int kStreamInterrupted = -1;
// An output that is not a regular file that takes no more.
inline constexpr int kStreamWriteFailed = 223;

// The error number of an unnamed file that cannot be made or filled: 007
// for a full disk (or the file-size limit), 223 for anything else.
int UnnamedFileFailure(const platform::Status& rc);

// Reads `in_fd` (not owned) from its current position to its end into a
// new unnamed file in `dir` ("" is the current directory), owned by *copy
// on success. Returns 0, the error number of the failure, or
// kStreamInterrupted; on failure *copy is left as it was.
int CopyStream(platform::FileSystem* fs, int in_fd, const std::string& dir,
               platform::ScopedFd* copy);

// The other way: an output that cannot be written by position (a pipe, a
// FIFO, a terminal or another device) gets the records from an unnamed
// file they went to first. Copies all of regular file `from`, read by
// position from its start, to the current position of `out`, through
// `buffer` (`buffer_bytes`); none is owned. A write that waits (a full pipe)
// ends at an interrupt, what was handed over staying written. Returns 0,
// kStreamWorkFileFailed for a failed read, kStreamWriteFailed for a failed
// write, or kStreamInterrupted.
int CopyOut(platform::FileSystem* fs, int from, int out, char* buffer,
            size_t buffer_bytes);

}  // namespace velmoran

#endif  // VELMORAN_TAGLINES_STREAM_COPY_H_
