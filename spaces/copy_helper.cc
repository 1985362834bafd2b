#include "spaces/copy_helper.h"

#include <chrono>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace spaces {
namespace {

// How long a thread waiting for the other one keeps looking before it
// sleeps. The file call the other thread makes in the meantime takes about
// a tenth of a millisecond; a thread put to sleep can take as long again to
// wake, which would cost as much as the two threads win.
constexpr auto kSpin = std::chrono::microseconds(500);

// Waits until `value` is no longer `old`, and returns what it is then.
uint32_t WaitForChange(const std::atomic<uint32_t>& value, uint32_t old) {
  uint32_t now = value.load(std::memory_order_acquire);
  if (now != old) return now;
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
#ifdef __SSE2__
      _mm_pause();
#endif
      now = value.load(std::memory_order_acquire);
      if (now != old) return now;
    }
    if (std::chrono::steady_clock::now() >= until) break;
  }
  for (;;) {
    value.wait(old, std::memory_order_acquire);
    now = value.load(std::memory_order_acquire);
    if (now != old) return now;
  }
}

}  // namespace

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
  while (WaitForChange(done_, job - 1) != job) {
  }
  return pieces_;
}

void CopyHelper::Main(void* self) {
  CopyHelper* helper = static_cast<CopyHelper*>(self);
  uint32_t seen = 0;
  for (;;) {
    seen = WaitForChange(helper->begun_, seen);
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
