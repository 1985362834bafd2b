// A helper thread for the copy's fast path: it runs CopyPlainPieces on a
// block the program's thread hands over, while that thread makes the file
// calls that can go on meanwhile. The helper only computes on the memory it
// is given; it never touches a file, the terminal or the interrupt flag.
#ifndef SPACES_COPY_HELPER_H_
#define SPACES_COPY_HELPER_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/worker_threads.h"
#include "spaces/plain_lines.h"

namespace spaces {

// One copy handed to the helper: the arguments of CopyPlainPieces.
struct CopyJob {
  std::string_view in;
  char* out = nullptr;
  size_t out_room = 0;
  uint64_t max_lines = 0;
  PlainCopy* pieces = nullptr;
  size_t max_pieces = 0;
};

class CopyHelper {
 public:
  CopyHelper() = default;
  ~CopyHelper();  // stops the thread and waits for it
  CopyHelper(const CopyHelper&) = delete;
  CopyHelper& operator=(const CopyHelper&) = delete;

  // Starts the thread; false when it cannot start (then there is none, and
  // the caller does the copy itself).
  bool Start();

  // Hands `job` to the helper. Requires a started helper and no job under
  // way. Until Wait() returns, the caller must leave the job's memory
  // alone: the helper reads `in` and writes `out` and `pieces`.
  void Begin(const CopyJob& job);
  // Waits for the job begun last; the number of pieces it wrote.
  size_t Wait();

 private:
  static void Main(void* self);

  CopyJob job_;
  size_t pieces_ = 0;
  bool stop_ = false;
  // The number of the last job handed over, and of the last one done: the
  // release and acquire of these two order every other field.
  std::atomic<uint32_t> begun_{0};
  std::atomic<uint32_t> done_{0};
  bool started_ = false;
  platform::WorkerThreads thread_;
};

}  // namespace spaces

#endif  // SPACES_COPY_HELPER_H_
