#include "velmoran/taglines/error_number.h"

namespace velmoran {
namespace {

constexpr int kUnknownFailure = 223;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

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
