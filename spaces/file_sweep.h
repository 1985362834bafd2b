// The trimmer over many files named on the command line: each trimmed onto
// itself (in place), or only checked for lines with blanks at their end.
// The files are taken one after another; a failure in one is reported with
// its name and the rest are done. A file that holds a NUL byte is binary:
// it is left alone, with a line naming it.
#ifndef SPACES_FILE_SWEEP_H_
#define SPACES_FILE_SWEEP_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_line.h"
#include "platform/file_system.h"

namespace spaces {

struct SweepOptions {
  platform::LineEnds line_ends = platform::LineEnds::kAuto;
  bool tabs = false;
  // Where the trimmed copy is made when the file's own directory takes no
  // new file.
  std::string spare_dir = "/tmp";
  // Told each report line (with its line end): the file that failed or was
  // left alone, for standard error; the files with a line to trim
  // (NAME:LINE), for standard output.
  std::function<void(std::string_view)> report;
  std::function<void(std::string_view)> found;
};

inline constexpr int kExitCheckTrouble = 2;

// Trims every file in `files` onto itself, as a file sorted onto itself is
// written (platform::FileReplacement): the file checked is the file
// written, and owner, group, mode, extended attributes and hard links stay.
// A file the trim leaves as it was is not written at all. Returns the
// exit status: 0 when every file was trimmed or had nothing to trim, 1
// when one failed or was left alone, or an interrupt ended the sweep.
int TrimInPlace(platform::FileSystem* fs, const std::vector<std::string>& files,
                const SweepOptions& options);

// Names every file of `files` that has a line to trim, with the number of
// the first such line; writes nothing. Returns 1 when one has, else 0; 2
// when a file could not be read (or an interrupt ended the check).
int CheckFiles(platform::FileSystem* fs, const std::vector<std::string>& files,
               const SweepOptions& options);

}  // namespace spaces

#endif  // SPACES_FILE_SWEEP_H_
