// The parts of a path, and a plain name found in a directory's entries
// without regard to letter case.
#ifndef PLATFORM_PATH_H_
#define PLATFORM_PATH_H_

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The directory part of `path`: "." when there is none, "/" for a name in
// the root. May throw std::bad_alloc, as any string.
std::string DirectoryPart(const std::string& path);

// The part after the last "/" (all of `path` when there is none).
std::string LastPart(const std::string& path);

// Whether `a` and `b` are equal when the letters a to z are taken as A to Z.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

// How many entries of `entries` equal `name` without regard to case; sets
// *first to the first of them (null when none).
size_t MatchesIgnoringCase(const std::vector<std::string>& entries,
                           std::string_view name, const std::string** first);

}  // namespace platform

#endif  // PLATFORM_PATH_H_
