/*
 * Queues chunks under a mutex for one helper thread, which faults them in oldest first, a step at
 * a time, until Stop() ends and joins it.
 */
#include "velmoran/sort/chunk_faulter.h"

#include <algorithm>

#include "velmoran/sort/huge_pages.h"

namespace velmoran {

void ChunkFaulter::Ask(uint8_t* p, size_t n) {
  if (n <= kStep || unable_) return;
  platform::MutexLock lock(&mu_);
  if (!started_) {
    started_ = true;
    stop_ = false;
    if (helper_.Start(1, &Run, this) == 0) {
      unable_ = true;
      return;
    }
  }
  // More asks than the helper keeps up with: the rest are the reader's.
  if (count_ < kRequests) requests_[count_++] = {p, n};
  cv_.SignalAll();
}

void ChunkFaulter::Stop() {
  {
    platform::MutexLock lock(&mu_);
    if (!started_) return;
    stop_ = true;
    cv_.SignalAll();
  }
  // Joined without the lock, which Run() needs to wake and see stop_.
  helper_.Join();
  platform::MutexLock lock(&mu_);
  started_ = false;
  // Requests still queued are dropped: their memory need not outlive Stop().
  count_ = 0;
}

void ChunkFaulter::Run(void* self) {
  auto* f = static_cast<ChunkFaulter*>(self);
  for (;;) {
    Request r;
    {
      platform::MutexLock lock(&f->mu_);
      while (!f->stop_ && f->count_ == 0) f->cv_.Wait();
      if (f->stop_) return;
      r = f->requests_[0];
      std::copy(f->requests_ + 1, f->requests_ + f->count_, f->requests_);
      --f->count_;
    }
    // Checking stop_ between steps bounds the wait in Stop(). For 5 MB, the steps are 2 MB at 2
    // MB, then 1 MB at 4 MB.
    for (size_t at = kStep; at < r.n && !f->stop_; at += kStep) {
      if (!FaultIn(r.p + at, std::min(kStep, r.n - at))) {
        f->unable_ = true;
        return;
      }
    }
  }
}

}  // namespace velmoran
