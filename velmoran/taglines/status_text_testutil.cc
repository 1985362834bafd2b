/*
 * Builds a two-byte string from a file's status, taking a failure's second byte from its code.
 */
#include "velmoran/taglines/status_text_testutil.h"

#include "velmoran/taglines/error_number.h"

namespace velmoran {

std::string StatusText(const TaglineFile& f) {
  if (f.status() == FileStatus::kFailed) {
    // The code goes in raw: 7 becomes byte 0x07, not a digit.
    return std::string{'9', static_cast<char>(f.code())};
  }
  const int value = StatusValue(f.status());
  return std::string{static_cast<char>('0' + value / 10),
                     static_cast<char>('0' + value % 10)};
}

}  // namespace velmoran
