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
#include "spaces/failure_report.h"

namespace spaces {

// How a name reached the trimmer: typed in a prompt (code page 437 bytes,
// checked as above), or given on the command line: a Linux path used as
// given, of any length the system takes, letter case included.
enum class NameSource { kTyped, kGiven };

// Which of the two files a failure befell.
enum class FileRole { kInput, kOutput };

// Opens the existing file `name` for reading. On success sets *fd (the
// caller closes it) and *st (its identity); otherwise returns the failure
// and opens nothing. A signal that ended an open that was waiting (for the
// writer of a FIFO) is a failure with EINTR: the run is interrupted.
// `never_wait` opens a FIFO without waiting for its writer, for a caller
// that reads regular files alone.
platform::Status OpenInputFile(platform::FileSystem* fs, std::string_view name,
                               int* fd, struct stat* st,
                               NameSource source = NameSource::kTyped,
                               bool never_wait = false);

// The permission bits a new output copied from `input` (as fstat gave it)
// is made with, less the umask, as cp makes a copy: the input's own, so
// that a copy of a file others may not read cannot be read by them either.
// An input from standard input has none to give: its output gets 0666.
mode_t NewOutputMode(const struct stat& input);
inline constexpr mode_t kStandardInputOutputMode = 0666;

// Opens `name` for writing, creating it with the permission bits `new_mode`
// (less the umask) when missing and emptying it otherwise. `input` is the
// input file's identity: a name that leads to the same file (device and
// inode) is refused and the file is left unchanged; so is a file another
// program holds with either kind of lock, and an existing file without any
// write permission bit.
// Sets *fd and *st (the output's identity and kind, as it was opened), or
// returns the failure (EINTR as for the input).
platform::Status OpenOutputFile(platform::FileSystem* fs, std::string_view name,
                                const struct stat& input, mode_t new_mode,
                                int* fd, struct stat* st,
                                NameSource source = NameSource::kTyped);

// Whether the output already open as `fd` (standard output) may take the
// copy of the input `input`: not the same file. Takes the write lock.
// Sets *st to what it is.
platform::Status CheckOpenOutput(platform::FileSystem* fs, int fd,
                                 const struct stat& input, struct stat* st);

// The message the operator is shown for `failure` (not a success, not an
// interrupt) of the file in `role`: an open, a read of the input, a write
// or the close of the output.
const char* FailureMessage(const platform::Status& failure, FileRole role);

}  // namespace spaces

#endif  // SPACES_FILE_NAMES_H_
