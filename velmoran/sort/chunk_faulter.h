// Memory faulted in ahead of its first use: the chunks a sort reads lines
// into get their pages on a helper thread, so that the thread that reads
// does not wait while the kernel clears them.
#ifndef VELMORAN_SORT_CHUNK_FAULTER_H_
#define VELMORAN_SORT_CHUNK_FAULTER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "platform/worker_threads.h"

namespace velmoran {

class ChunkFaulter {
 public:
  // What the helper faults in at a time; of each chunk the reader takes
  // the first step itself.
  static constexpr size_t kStep = size_t{2} << 20;

  ChunkFaulter() = default;
  ~ChunkFaulter() { Stop(); }
  ChunkFaulter(const ChunkFaulter&) = delete;
  ChunkFaulter& operator=(const ChunkFaulter&) = delete;

  // Asks for [p, p + n) (memory from AllocateLarge, its bytes left as they
  // are) to be faulted in from its second step on; the helper starts at
  // the first ask. Nothing happens where it cannot start or the system
  // cannot fault pages in. The memory must stay until Stop().
  void Ask(uint8_t* p, size_t n);
  // Waits for the helper to end; what it has not faulted in is left to the
  // first writes. A later Ask() starts it again.
  void Stop();

 private:
  struct Request {
    uint8_t* p;
    size_t n;
  };
  static void Run(void* self);

  static constexpr size_t kRequests = 4;
  platform::Mutex mu_;
  platform::CondVar cv_{&mu_};
  platform::WorkerThreads helper_;
  bool started_ GUARDED_BY(mu_) = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> unable_{false};
  Request requests_[kRequests] GUARDED_BY(mu_);
  size_t count_ GUARDED_BY(mu_) = 0;
};

}  // namespace velmoran

#endif  // VELMORAN_SORT_CHUNK_FAULTER_H_
