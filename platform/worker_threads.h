// Threads that help with work in memory: the cores the process may use, and
// a group of helper threads started and joined together. A helper never
// gets a signal (the thread that starts it does), so the interrupt flag is
// only ever set on that thread's watch.
#ifndef PLATFORM_WORKER_THREADS_H_
#define PLATFORM_WORKER_THREADS_H_

#include <pthread.h>

#include <cstddef>

namespace platform {

// The stack of each helper thread: what the work in memory needs, far
// below the default of the main thread's limit, so helpers fit under an
// address-space limit.
inline constexpr size_t kHelperStackSize = size_t{512} << 10;

// The number of cores the process may run on (sched_getaffinity), at
// least 1.
int UsableCores();

class WorkerThreads {
 public:
  static constexpr int kMaxThreads = 64;

  WorkerThreads() = default;
  ~WorkerThreads();  // joins the threads still running
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Runs `work(arg)` on up to `count` new threads, each on a stack of
  // kHelperStackSize with every signal held back; the group holds at most
  // kMaxThreads at once. Returns how many started: a thread the system
  // cannot start (or not with that stack) is simply not there, so the
  // caller must be able to do the whole work alone. `arg` must stay valid
  // until Join(). Until then, more threads start only for the same work
  // and argument: other work starts none.
  int Start(int count, void (*work)(void*), void* arg);
  // Waits for every thread started.
  void Join();

 private:
  static void* Main(void* self);

  void (*work_)(void*) = nullptr;
  void* arg_ = nullptr;
  pthread_t threads_[kMaxThreads];
  int started_ = 0;
};

}  // namespace platform

#endif  // PLATFORM_WORKER_THREADS_H_
