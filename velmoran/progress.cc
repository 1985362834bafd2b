/*
 * Composes the one-line progress text of a sort and decides at each look whether it goes out.
 * Start resets the counts and the pace. Reads, writes and phase changes then update the state and
 * reach Look, which runs the look-around hook, asks the pace whether a text is due, and hands the
 * result of Text to the show function. End stops the pace and takes the line away. The phase picks
 * the wording, while the counts carry on across phases until the next Start.
 */
#include "velmoran/progress.h"

#include <chrono>
#include <cstdio>

#include "platform/try_grow.h"

namespace velmoran {
namespace {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "12.3 MB" style: bytes in KB, MB or GB with one decimal.
std::string Bytes(uint64_t n) {
  // The unit is chosen before rounding, so 1,048,575 bytes print as "1024.0 KB" and one byte more
  // as "1.0 MB".
  char buf[32];
  if (n < 1024 * 1024) {
    std::snprintf(buf, sizeof buf, "%.1f KB", n / 1024.0);
  } else if (n < 1024ull * 1024 * 1024) {
    std::snprintf(buf, sizeof buf, "%.1f MB", n / (1024.0 * 1024));
  } else {
    std::snprintf(buf, sizeof buf, "%.1f GB", n / (1024.0 * 1024 * 1024));
  }
  return buf;
}

}  // namespace

SortProgress::SortProgress(Output output) : output_(std::move(output)) {}

void SortProgress::Start() {
  pace_.Start(Now());
  phase_ = Phase::kStarting;
  records_ = bytes_ = size_ = written_ = 0;
  runs_ = 0;
}

int64_t SortProgress::Now() const {
  return output_.now_ms ? output_.now_ms() : SteadyMs();
}

// Reading has no case here because Read sets that phase itself: the first record after a run turns
// the text back to reading.
void SortProgress::Begin(SortPhase phase) {
  switch (phase) {
    case SortPhase::kWritingRun:
      phase_ = Phase::kWritingRun;
      // Counted before the look below, so the first run is shown as 1.
      ++runs_;
      break;
    case SortPhase::kMerging:
      phase_ = Phase::kMerging;
      break;
    case SortPhase::kWritingOutput:
      phase_ = Phase::kWriting;
      break;
  }
  Look();
}

std::string SortProgress::Text() const {
  char buf[128];
  switch (phase_) {
    case Phase::kStarting:
      return "Sorting";
    case Phase::kReading:
      if (size_ > 0) {
        std::snprintf(buf, sizeof buf, "Reading: %s, %llu records (%d%%)",
                      Bytes(bytes_).c_str(),
                      static_cast<unsigned long long>(records_),
                      static_cast<int>(bytes_ * 100 / size_));
      } else {
        std::snprintf(buf, sizeof buf, "Reading: %s, %llu records",
                      Bytes(bytes_).c_str(),
                      static_cast<unsigned long long>(records_));
      }
      return buf;
    case Phase::kWritingRun:
      std::snprintf(buf, sizeof buf, "Writing run %d: %llu records read", runs_,
                    static_cast<unsigned long long>(records_));
      return buf;
    case Phase::kMerging:
      std::snprintf(buf, sizeof buf, "Merging %d runs", runs_);
      return buf;
    case Phase::kWriting:
      // The share is a whole percent, rounded down; with no records the division is skipped and it
      // is 100.
      std::snprintf(
          buf, sizeof buf, "Writing the output: %llu of %llu records (%d%%)",
          static_cast<unsigned long long>(written_),
          static_cast<unsigned long long>(records_),
          records_ == 0 ? 100 : static_cast<int>(written_ * 100 / records_));
      return buf;
  }
  return "";
}

void SortProgress::Look() {
  if (output_.look_around) output_.look_around();
  if (!pace_.Due(Now()) || !output_.show) return;
  // No memory for the text: this look shows nothing.
  platform::IgnoreError(platform::TryGrow([&] { output_.show(Text()); }));
}

void SortProgress::End() {
  if (pace_.End() && output_.clear) output_.clear();
}

}  // namespace velmoran
