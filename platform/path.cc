/*
 * Splits a path at its last slash, and counts the entries that equal a name once the ASCII letters
 * are folded; neither the disk nor the locale is asked.
 */
#include "platform/path.h"

namespace platform {

std::string DirectoryPart(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // Without this case substr(0, 0) would give an empty string as the directory of "/A".
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LastPart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

size_t MatchesIgnoringCase(const std::vector<std::string>& entries,
                           std::string_view name, const std::string** first) {
  *first = nullptr;
  size_t matches = 0;
  for (const std::string& e : entries) {
    if (!EqualIgnoringCase(e, name)) continue;
    // The pointer goes into `entries`, so it holds no longer than the vector stays unchanged.
    if (matches++ == 0) *first = &e;
  }
  return matches;
}

}  // namespace platform
