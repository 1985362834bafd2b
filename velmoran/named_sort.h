// The sort of two files named on the command line, with no form, and the
// writes of the program's texts to its standard streams.
#ifndef VELMORAN_NAMED_SORT_H_
#define VELMORAN_NAMED_SORT_H_

#include <string_view>

#include "platform/command_line.h"
#include "platform/standard_descriptors.h"

namespace velmoran {

// Writes all of `text` to standard error (standard output); a failed write
// ends it quietly.
void WriteStandardError(std::string_view text);
void WriteStandardOutput(std::string_view text);

// Sorts `line.input` into `line.output` ("-" for a standard stream), with
// the progress line on standard error when it is a terminal and `line`
// is not quiet. A "-" that names a standard stream that was closed (see
// `closed`) fails before any file is touched. Returns the exit status.
int SortNamed(const platform::CommandLine& line,
              const platform::ClosedStandardStreams& closed);

}  // namespace velmoran

#endif  // VELMORAN_NAMED_SORT_H_
