// Two buffers filled in turn on a helper thread, one ahead of the thread
// that takes them: while one buffer is written out, the helper fills the
// other. The helper only computes; the taking thread gets the buffers in
// the order they were filled and does with them what it would have done
// filling them itself.
//
// A Fill offers size_t operator()(uint8_t* buffer, size_t capacity,
// bool* last): fills the buffer from its start, returns the bytes filled
// and sets *last when nothing follows them. It must be safe to call on
// another thread than the one that made it.
#ifndef VELMORAN_SORT_FILL_AHEAD_H_
#define VELMORAN_SORT_FILL_AHEAD_H_

#include <cstddef>
#include <cstdint>

#include "platform/hand_off.h"
#include "platform/worker_threads.h"

namespace velmoran {

template <typename Fill>
class FillAhead {
 public:
  // None of the pointers is owned; the buffers hold `capacity` bytes each.
  FillAhead(Fill* fill, uint8_t* first, uint8_t* second, size_t capacity)
      : fill_(fill), buffers_{first, second}, capacity_(capacity) {}
  FillAhead(const FillAhead&) = delete;
  FillAhead& operator=(const FillAhead&) = delete;

  // Passes each buffer filled, in turn, to `take(data, size)` (which
  // returns false to stop), the last one too, however few bytes it holds.
  // Without a helper, fills them on this thread. False when `take` stopped.
  template <typename Take>
  bool Run(Take&& take) {
    platform::WorkerThreads helper;
    if (helper.Start(1, &Helper, this) != 1) return Alone(take);
    bool ok = TakeAll(take);
    hand_off_.Stop();
    helper.Join();
    return ok;
  }

 private:
  struct Filled {
    size_t size = 0;
    bool last = false;
  };

  template <typename Take>
  bool Alone(Take& take) {
    for (;;) {
      bool last = false;
      size_t size = (*fill_)(buffers_[0], capacity_, &last);
      if (!take(buffers_[0], size)) return false;
      if (last) return true;
    }
  }

  template <typename Take>
  bool TakeAll(Take& take) {
    for (long next = 0;; ++next) {
      hand_off_.WaitFilled(next);
      const Filled f = filled_[next % 2];
      if (!take(buffers_[next % 2], f.size)) return false;
      if (f.last) return true;
      hand_off_.Taken(next);
    }
  }

  static void Helper(void* self) { static_cast<FillAhead*>(self)->Produce(); }

  void Produce() {
    for (long next = 0; hand_off_.WaitRoom(next); ++next) {
      Filled f;
      f.size = (*fill_)(buffers_[next % 2], capacity_, &f.last);
      filled_[next % 2] = f;
      hand_off_.Filled(next);
      if (f.last) return;
    }
  }

  Fill* fill_;
  uint8_t* buffers_[2];
  size_t capacity_;
  platform::HandOff hand_off_{2};
  // What each buffer holds; written by the helper before it hands the
  // buffer over.
  Filled filled_[2];
};

}  // namespace velmoran

#endif  // VELMORAN_SORT_FILL_AHEAD_H_
