// The progress line of a long sort: what the sort is doing (reading, with
// the bytes and records so far and the share of the input when its size is
// known; writing a run; merging; writing the output), shown once the sort
// has lasted about a second, brought up to date a few times a second, and
// taken away at the end.
#ifndef VELMORAN_PROGRESS_H_
#define VELMORAN_PROGRESS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/progress_pace.h"
#include "velmoran/sort/sort.h"

namespace velmoran {

using platform::kProgressDelayMs;
using platform::kProgressEveryMs;

class SortProgress {
 public:
  // Where the line goes: `show` gets each new text (no line end), `clear`
  // is called once at the end when a line was shown. `now_ms` is a
  // monotonic clock; the steady clock when empty. `look_around`, when set,
  // is called at every look, the line due or not (every 1024 records and at
  // each phase): a check as cheap as one system call that does not wait,
  // such as whether the terminal has hung up. Nothing here may fail.
  struct Output {
    std::function<void(std::string_view)> show;
    std::function<void()> clear;
    std::function<int64_t()> now_ms;
    std::function<void()> look_around;
  };
  explicit SortProgress(Output output);

  // A sort begins: the line is due about a second from now.
  void Start();

  // A record read: `bytes` of the input read so far, of `size` (0: not
  // known).
  void Read(uint64_t bytes, uint64_t size) {
    ++records_;
    bytes_ = bytes;
    size_ = size;
    phase_ = Phase::kReading;
    if ((records_ & kRecordsBetweenLooks) == 0) Look();
  }
  // A phase of the sort begins.
  void Begin(SortPhase phase);
  // A record written to the output.
  void Written() {
    ++written_;
    if ((written_ & kRecordsBetweenLooks) == 0) Look();
  }
  // `count` records written at once.
  void Written(uint64_t count) {
    const uint64_t before = written_;
    written_ += count;
    if ((before | kRecordsBetweenLooks) < written_) Look();
  }
  // The sort has ended: the line, if shown, is taken away.
  void End();

  // The text for the state so far (for tests and the line itself).
  std::string Text() const;

 private:
  static constexpr uint64_t kRecordsBetweenLooks = 1023;
  enum class Phase { kStarting, kReading, kWritingRun, kMerging, kWriting };

  // Shows the line when it is due.
  void Look();
  int64_t Now() const;

  Output output_;
  platform::ProgressPace pace_;
  Phase phase_ = Phase::kStarting;
  uint64_t records_ = 0;
  uint64_t bytes_ = 0;
  uint64_t size_ = 0;
  uint64_t written_ = 0;
  int runs_ = 0;
};

}  // namespace velmoran

#endif  // VELMORAN_PROGRESS_H_
