// When a progress line is drawn: not before it has lasted about a second,
// then at most a few times a second, and taken away at the end only when it
// was drawn. Both programs' lines keep this pace.
#ifndef PLATFORM_PROGRESS_PACE_H_
#define PLATFORM_PROGRESS_PACE_H_

#include <cstdint>

namespace platform {

inline constexpr int64_t kProgressDelayMs = 1000;
inline constexpr int64_t kProgressEveryMs = 250;

class ProgressPace {
 public:
  // The work begins at `now_ms` (a monotonic clock in milliseconds).
  void Start(int64_t now_ms) {
    start_ms_ = now_ms;
    shown_ = false;
  }
  // Whether the line is to be drawn at `now_ms`; when it is, it counts as
  // drawn then.
  bool Due(int64_t now_ms) {
    if (now_ms - start_ms_ < kProgressDelayMs) return false;
    if (shown_ && now_ms - last_ms_ < kProgressEveryMs) return false;
    last_ms_ = now_ms;
    shown_ = true;
    return true;
  }
  // The work has ended: whether a line was drawn, and so is to be taken
  // away. The pace starts over after it.
  bool End() {
    const bool shown = shown_;
    shown_ = false;
    return shown;
  }

 private:
  int64_t start_ms_ = 0;
  int64_t last_ms_ = 0;
  bool shown_ = false;
};

}  // namespace platform

#endif  // PLATFORM_PROGRESS_PACE_H_
