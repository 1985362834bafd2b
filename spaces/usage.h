// What `spaces --help` prints.
#ifndef SPACES_USAGE_H_
#define SPACES_USAGE_H_

namespace spaces {

inline constexpr int kExitUsage = 2;

// The text of --help (and, on standard error, after a usage error).
const char* UsageText();

}  // namespace spaces

#endif  // SPACES_USAGE_H_
