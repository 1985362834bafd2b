/*
 * Scans the entry from the left without copying and writes the name only on the paths that accept
 * it.
 */
#include "spaces/name_parse.h"

namespace spaces {

bool ParseName(std::string_view entry, std::string* name) {
  size_t start = entry.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    name->clear();
    return true;
  }
  std::string_view rest = entry.substr(start);
  if (rest.front() == '"') {
    rest.remove_prefix(1);
    size_t close = rest.find('"');
    if (close == std::string_view::npos) {
      *name = std::string(rest);
      return true;
    }
    // After a closing quote at the very end the search starts at the size and finds nothing, so
    // the entry is accepted.
    if (rest.find_first_not_of(' ', close + 1) != std::string_view::npos) {
      return false;
    }
    *name = std::string(rest.substr(0, close));
    return true;
  }
  rest = rest.substr(0, rest.find_last_not_of(' ') + 1);
  if (rest.find(',') != std::string_view::npos) return false;
  *name = std::string(rest);
  return true;
}

}  // namespace spaces
