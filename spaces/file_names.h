// Opening the trimmer's two files by their typed names, and the messages of
// the file system's failures.
//
// A name is used as typed, relative to the current directory, after its code
// page 437 bytes are turned into UTF-8; a name with a control byte (below
// 0x20) is a bad file name. The input is read-locked and the
// output write-locked (open file description locks), so that a file another
// program holds locked is refused.
#ifndef SPACES_FILE_NAMES_H_
#define SPACES_FILE_NAMES_H_

#include <sys/stat.h>

#include <string_view>

#include "platform/file_system.h"

namespace spaces {

// Returned by the opens instead of a message when a signal ended an open
// that was waiting (for the writer of a FIFO): the run is interrupted.
inline constexpr char kOpenInterrupted[] = "";

// Opens the existing file `name` for reading. On success returns null and
// sets *fd (the caller closes it) and *st (its identity); otherwise returns
// the failure message and opens nothing.
const char* OpenInputFile(platform::FileSystem* fs, std::string_view name,
                          int* fd, struct stat* st);

// Opens `name` for writing, creating it when missing and emptying it
// otherwise. `input` is the input file's identity: a name that leads to the
// same file (device and inode) is refused and the file is left unchanged;
// so is a file another program holds with either kind of lock, and an
// existing file without any write permission bit.
// Returns null and sets *fd, or returns the failure message.
const char* OpenOutputFile(platform::FileSystem* fs, std::string_view name,
                           const struct stat& input, int* fd);

// The message for a failed read of the input (`error` > 0, an errno).
const char* ReadFailureMessage(int error);
// The message for a failed write or close of the output.
const char* WriteFailureMessage(int error);

}  // namespace spaces

#endif  // SPACES_FILE_NAMES_H_
