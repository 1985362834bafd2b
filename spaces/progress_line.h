// The progress line of a long copy from the command line: the count of
// records read, shown once the copy has lasted about a second, brought up
// to date a few times a second, and taken away at the end.
#ifndef SPACES_PROGRESS_LINE_H_
#define SPACES_PROGRESS_LINE_H_

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/progress_pace.h"

namespace spaces {

using platform::kProgressDelayMs;
using platform::kProgressEveryMs;

class ProgressLine {
 public:
  // `show` gets each new text (no line end); `clear` is called at the end
  // when a line was shown. Neither may fail.
  ProgressLine(std::function<void(std::string_view)> show,
               std::function<void()> clear)
      : show_(std::move(show)), clear_(std::move(clear)) {}

  // The copy begins at `now_ms` (a monotonic clock in milliseconds).
  void Start(int64_t now_ms) { pace_.Start(now_ms); }
  // `records` read so far, at `now_ms`.
  void Count(uint64_t records, int64_t now_ms);
  // The copy has ended.
  void End();

 private:
  std::function<void(std::string_view)> show_;
  std::function<void()> clear_;
  platform::ProgressPace pace_;
};

}  // namespace spaces

#endif  // SPACES_PROGRESS_LINE_H_
