/*
 * Formats the report in a caller's buffer; the string form copies from there.
 */
#include "velmoran/fatal_error.h"

#include <cstdio>

namespace velmoran {

size_t FormatFatalErrorReport(int number, char (&buf)[kFatalErrorReportSize]) {
  int n = std::snprintf(buf, sizeof buf, "\r\nRun time error number: %03d \r\n",
                        number);
  // The longest int takes 11 characters, giving 39 in all, so the text is never cut at 64.
  return n < 0 ? 0 : static_cast<size_t>(n);
}

std::string FatalErrorReport(int number) {
  char buf[kFatalErrorReportSize];
  return std::string(buf, FormatFatalErrorReport(number, buf));
}

}  // namespace velmoran
