#include "spaces/progress_line.h"

#include <cstdio>

namespace spaces {

void ProgressLine::Count(uint64_t records, int64_t now_ms) {
  if (now_ms - start_ms_ < kProgressDelayMs) return;
  if (shown_ && now_ms - last_ms_ < kProgressEveryMs) return;
  last_ms_ = now_ms;
  shown_ = true;
  char text[48];
  int n = std::snprintf(text, sizeof text, "RECORD NUMBER: %llu",
                        static_cast<unsigned long long>(records));
  if (n > 0 && show_) show_(std::string_view(text, static_cast<size_t>(n)));
}

void ProgressLine::End() {
  if (shown_ && clear_) clear_();
  shown_ = false;
}

}  // namespace spaces
