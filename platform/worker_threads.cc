#include "platform/worker_threads.h"

#include <sched.h>
#include <signal.h>

#include <algorithm>

namespace platform {
int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

WorkerThreads::~WorkerThreads() { Join(); }

int WorkerThreads::Start(int count, void (*work)(void*), void* arg) {
  count = std::min(count, kMaxThreads - started_);
  if (count <= 0) return 0;
  // The threads running read work_ and arg_: they are set only for the
  // first thread of the group.
  if (started_ == 0) {
    work_ = work;
    arg_ = arg;
  } else if (work != work_ || arg != arg_) {
    return 0;
  }
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return 0;
  int n = 0;
  // A new thread starts with the signal mask of the thread that makes it:
  // every signal is held back while they are made.
  sigset_t all, old;
  sigfillset(&all);
  if (pthread_attr_setstacksize(&attr, kHelperStackSize) == 0 &&
      pthread_sigmask(SIG_BLOCK, &all, &old) == 0) {
    for (; n < count; ++n) {
      if (pthread_create(&threads_[started_], &attr, &WorkerThreads::Main,
                         this) != 0) {
        break;
      }
      ++started_;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
  pthread_attr_destroy(&attr);
  return n;
}

void* WorkerThreads::Main(void* self) {
  const WorkerThreads* threads = static_cast<const WorkerThreads*>(self);
  threads->work_(threads->arg_);
  return nullptr;
}

void WorkerThreads::Join() {
  for (int i = 0; i < started_; ++i) pthread_join(threads_[i], nullptr);
  started_ = 0;
}

}  // namespace platform
