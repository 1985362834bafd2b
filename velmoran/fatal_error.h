// The fatal error report of the sort.
#ifndef VELMORAN_FATAL_ERROR_H_
#define VELMORAN_FATAL_ERROR_H_

#include <cstddef>
#include <string>

namespace velmoran {

// CR LF, "Run time error number: ", `number` as three digits, a blank,
// CR LF: FatalErrorReport(13) is "\r\nRun time error number: 013 \r\n".
std::string FatalErrorReport(int number);

// The same report in `buf`, with no memory of its own, so that it can be
// made when there is none left: returns its length.
inline constexpr size_t kFatalErrorReportSize = 64;
size_t FormatFatalErrorReport(int number, char (&buf)[kFatalErrorReportSize]);

}  // namespace velmoran

#endif  // VELMORAN_FATAL_ERROR_H_
