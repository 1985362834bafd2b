// The fatal error report of the sort and the error numbers made from the
// statuses of tag-line file operations.
#ifndef VELMORAN_FATAL_ERROR_H_
#define VELMORAN_FATAL_ERROR_H_

#include <cstddef>
#include <string>

#include "velmoran/tagline_file.h"

namespace velmoran {

// CR LF, "Run time error number: ", `number` as three digits, a blank,
// CR LF: FatalErrorReport(13) is "\r\nRun time error number: 013 \r\n".
std::string FatalErrorReport(int number);

// The same report in `buf`, with no memory of its own, so that it can be
// made when there is none left: returns its length.
inline constexpr size_t kFatalErrorReportSize = 64;
size_t FormatFatalErrorReport(int number, char (&buf)[kFatalErrorReportSize]);

// The error number of the failed operation whose status `f` holds: "35"
// gives 13; any other two-digit status gives 100 plus its value ("30" 130,
// "46" 146, and also "04" 104 for a record cut after a NUL escape); "9" and
// a code byte gives the code byte. Anything else gives 223.
int FileOperationErrorNumber(const TaglineFile& f);

// The error number of a failed operation on the output file, or of a close
// of the input file while cleaning up: the operation's number when its
// status begins with "3", "4" or "9", otherwise 223.
int OutputErrorNumber(const TaglineFile& f);

}  // namespace velmoran

#endif  // VELMORAN_FATAL_ERROR_H_
