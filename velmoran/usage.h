// What `velmoran --help` prints.
#ifndef VELMORAN_USAGE_H_
#define VELMORAN_USAGE_H_

namespace velmoran {

inline constexpr int kExitUsage = 2;

// The text of --help (and, on standard error, after a usage error).
const char* UsageText();

}  // namespace velmoran

#endif  // VELMORAN_USAGE_H_
