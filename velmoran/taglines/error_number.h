// The error numbers made from the statuses of tag-line file operations.
#ifndef VELMORAN_TAGLINES_ERROR_NUMBER_H_
#define VELMORAN_TAGLINES_ERROR_NUMBER_H_

#include "platform/status.h"
#include "velmoran/taglines/tagline_file.h"

namespace velmoran {

// The two-digit value a status is reported by: 0 for kOk, 4 for
// kNulAtEnd, 10 for kAtEnd, 35 for kNotFound, 41, 42, 46, 47 and 48 for the
// operations refused, and 90 for kFailed (whose code byte tells more).
int StatusValue(FileStatus status);

// The error number of the failed operation whose status `f` holds: kNotFound
// gives 13; kFailed gives the code byte; any other status gives 100 plus its
// value (146 for kReadPastEnd, and also 104 for a record cut after a NUL
// escape).
int FileOperationErrorNumber(const TaglineFile& f);

// The error number of a failed operation on the output file, or of a close
// of the input file while cleaning up: the operation's number when its
// value is 30 or more, otherwise 223.
int OutputErrorNumber(const TaglineFile& f);

// The same as statuses for the sources and sinks over tag-line files: the
// failure of the operation `f` ended with, as a program error of its number
// (success when `f` is ok). Made out of line, so that the success of a call
// made once a record or line returns as a value in registers.
[[gnu::noinline]] platform::Status InputStatus(const TaglineFile& f);
[[gnu::noinline]] platform::Status OutputStatus(const TaglineFile& f);

}  // namespace velmoran

#endif  // VELMORAN_TAGLINES_ERROR_NUMBER_H_
