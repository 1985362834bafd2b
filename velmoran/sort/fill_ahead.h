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

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "platform/worker_threads.h"

namespace velmoran {

template <typename Fill>
class FillAhead {
 public:
  // None of the pointers is owned; the buffers hold `capacity` bytes each.
  FillAhead(Fill* fill, uint8_t* first, uint8_t* second, size_t capacity)
      : fill_(fill), buffers_{first, second}, capacity_(capacity) {}
  ~FillAhead() {
    pthread_cond_destroy(&changed_);
    pthread_mutex_destroy(&mutex_);
  }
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
    Lock();
    stop_ = true;
    pthread_cond_broadcast(&changed_);
    Unlock();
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
      Lock();
      while (produced_ == next) pthread_cond_wait(&changed_, &mutex_);
      Filled f = filled_[next % 2];
      Unlock();
      if (!take(buffers_[next % 2], f.size)) return false;
      if (f.last) return true;
      Lock();
      consumed_ = next + 1;
      pthread_cond_broadcast(&changed_);
      Unlock();
    }
  }

  static void Helper(void* self) { static_cast<FillAhead*>(self)->Produce(); }

  void Produce() {
    Lock();
    for (long next = 0;; ++next) {
      while (!stop_ && next - consumed_ == 2) {
        pthread_cond_wait(&changed_, &mutex_);
      }
      if (stop_) break;
      Unlock();
      Filled f;
      f.size = (*fill_)(buffers_[next % 2], capacity_, &f.last);
      Lock();
      filled_[next % 2] = f;
      produced_ = next + 1;
      pthread_cond_broadcast(&changed_);
      if (f.last) break;
    }
    Unlock();
  }

  void Lock() { pthread_mutex_lock(&mutex_); }
  void Unlock() { pthread_mutex_unlock(&mutex_); }

  Fill* fill_;
  uint8_t* buffers_[2];
  size_t capacity_;
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
  // Guarded by mutex_: buffers filled and given back, counted from the
  // start; a stop for the helper.
  Filled filled_[2];
  long produced_ = 0;
  long consumed_ = 0;
  bool stop_ = false;
};

}  // namespace velmoran

#endif  // VELMORAN_SORT_FILL_AHEAD_H_
