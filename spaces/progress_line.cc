/*
 * Turns record counts into progress text, passing it on only when the shared pace says an update
 * is due.
 */
#include "spaces/progress_line.h"

#include <cstdio>

namespace spaces {

void ProgressLine::Count(uint64_t records, int64_t now_ms) {
  if (!pace_.Due(now_ms)) return;
  char text[48];
  int n = std::snprintf(text, sizeof text, "RECORD NUMBER: %llu",
                        static_cast<unsigned long long>(records));
  if (n > 0 && show_) show_(std::string_view(text, static_cast<size_t>(n)));
}

void ProgressLine::End() {
  if (pace_.End() && clear_) clear_();
}

}  // namespace spaces
