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

// Both copies fail with EINTR when an interrupt ended them; any other
// failure is reported by the error number made from it by
// CopyStreamErrorNumber or CopyOutErrorNumber: the unnamed file cannot be
// made or filled (disk full: 007; anything else is trouble with the work
// files as the sort's own: 223, so a TMP that names no directory gives what
// it gives any sort), the read fails (024), no memory for the copy (001);
// an output that is not a regular file that takes no more, or an unnamed
// file that cannot be read back (223).
inline constexpr int kStreamDiskFull = 7;
inline constexpr int kStreamReadFailed = 24;
inline constexpr int kStreamWorkFileFailed = 223;
inline constexpr int kStreamNoMemory = 1;
inline constexpr int kStreamWriteFailed = 223;

// The error number of an unnamed file that cannot be made or filled: 007
// for a full disk (or the file-size limit), 223 for anything else.
int UnnamedFileFailure(const platform::Status& rc);

// Reads `in_fd` (not owned) from its current position to its end into a
// new unnamed file in `dir` ("" is the current directory), owned by *copy
// on success. Fails as the failed step did: the unnamed file's open (op
// kOpenTmpFile) or write (kWrite), the read (kRead), or ENOMEM (kNone)
// without memory for the copy; on failure *copy is left as it was.
platform::Status CopyStream(platform::FileSystem* fs, int in_fd,
                            const std::string& dir, platform::ScopedFd* copy);
// The error number of a failed CopyStream (or of a failure of the same
// steps): 001, 024, or UnnamedFileFailure's.
int CopyStreamErrorNumber(const platform::Status& rc);

// The other way: an output that cannot be written by position (a pipe, a
// FIFO, a terminal or another device) gets the records from an unnamed
// file they went to first. Copies all of regular file `from`, read by
// position from its start, to the current position of `out`, through
// `buffer` (`buffer_bytes`); none is owned. A write that waits (a full pipe)
// ends at an interrupt, what was handed over staying written. Fails as the
// failed read (op kRead) or write did.
platform::Status CopyOut(platform::FileSystem* fs, int from, int out,
                         char* buffer, size_t buffer_bytes);
// The error number of a failed CopyOut: 223 (001 for ENOMEM with op kNone,
// no memory for the copy's buffer).
int CopyOutErrorNumber(const platform::Status& rc);

}  // namespace velmoran

#endif  // VELMORAN_TAGLINES_STREAM_COPY_H_
