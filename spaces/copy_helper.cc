/*
 * Runs one copy at a time on a second thread, with two counters as the handshake: Begin stores the
 * job and raises begun_, Main copies and stores that number in done_, and Wait sleeps until the
 * two agree. Each Begin needs its Wait before the next, since job_ and pieces_ are single slots.
 */
#include "spaces/copy_helper.h"

namespace spaces {

CopyHelper::~CopyHelper() {
  if (!started_) return;
  stop_ = true;
  begun_.fetch_add(1, std::memory_order_release);
  begun_.notify_one();
  thread_.Join();
}

bool CopyHelper::Start() {
  started_ = thread_.Start(1, &CopyHelper::Main, this) == 1;
  return started_;
}

void CopyHelper::Begin(const CopyJob& job) {
  job_ = job;
  begun_.fetch_add(1, std::memory_order_release);
  begun_.notify_one();
}

size_t CopyHelper::Wait() {
  const uint32_t job = begun_.load(std::memory_order_relaxed);
  for (;;) {
    const uint32_t done = done_.load(std::memory_order_acquire);
    if (done == job) return pieces_;
    done_.wait(done, std::memory_order_acquire);
  }
}

void CopyHelper::Main(void* self) {
  CopyHelper* helper = static_cast<CopyHelper*>(self);
  uint32_t seen = 0;
  for (;;) {
    // Returns at once if begun_ has already left `seen`, so a Begin made before the thread gets
    // here is not lost.
    helper->begun_.wait(seen, std::memory_order_acquire);
    seen = helper->begun_.load(std::memory_order_acquire);
    if (helper->stop_) return;
    const CopyJob& job = helper->job_;
    helper->pieces_ =
        CopyPlainPieces(job.in, job.out, job.out_room, job.max_lines,
                        job.pieces, job.max_pieces);
    helper->done_.store(seen, std::memory_order_release);
    helper->done_.notify_one();
  }
}

}  // namespace spaces
