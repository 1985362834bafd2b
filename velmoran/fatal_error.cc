#include "velmoran/fatal_error.h"

#include <cstdio>

namespace velmoran {
namespace {

constexpr int kUnknownFailure = 223;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

size_t FormatFatalErrorReport(int number, char (&buf)[kFatalErrorReportSize]) {
  int n = std::snprintf(buf, sizeof buf, "\r\nRun time error number: %03d \r\n",
                        number);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

std::string FatalErrorReport(int number) {
  char buf[kFatalErrorReportSize];
  return std::string(buf, FormatFatalErrorReport(number, buf));
}

int FileOperationErrorNumber(const TaglineFile& f) {
  const char* s = f.status();
  if (s[0] == '9') return static_cast<uint8_t>(s[1]);
  if (s[0] == '3' && s[1] == '5') return 13;
  if (IsDigit(s[0]) && IsDigit(s[1])) {
    return 100 + (s[0] - '0') * 10 + (s[1] - '0');
  }
  return kUnknownFailure;
}

int OutputErrorNumber(const TaglineFile& f) {
  char c = f.status()[0];
  if (c == '3' || c == '4' || c == '9') return FileOperationErrorNumber(f);
  return kUnknownFailure;
}

}  // namespace velmoran
