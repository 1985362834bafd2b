#include "platform/worker_threads.h"

#include <atomic>

#include "gtest/gtest.h"
#include "platform/mutex.h"

namespace platform {
namespace {

TEST(UsableCoresTest, AtLeastOne) { EXPECT_GE(UsableCores(), 1); }

void Count(void* arg) { static_cast<std::atomic<int>*>(arg)->fetch_add(1); }

TEST(WorkerThreadsTest, EveryThreadStartedRunsTheWorkOnceByJoin) {
  std::atomic<int> runs{0};
  WorkerThreads threads;
  const int started = threads.Start(4, &Count, &runs);
  EXPECT_LE(started, 4);
  threads.Join();
  EXPECT_EQ(runs.load(), started);
}

TEST(WorkerThreadsTest, NoMoreThanTheMostAndNoneForOtherWork) {
  std::atomic<int> runs{0}, other{0};
  WorkerThreads threads;
  int started = threads.Start(WorkerThreads::kMaxThreads + 5, &Count, &runs);
  EXPECT_LE(started, WorkerThreads::kMaxThreads);
  if (started > 0) {
    EXPECT_EQ(threads.Start(1, &Count, &other), 0);
  }
  threads.Join();
  EXPECT_EQ(runs.load(), started);
  EXPECT_EQ(other.load(), 0);
}

// Work that waits until it is let go, counting the threads that ran it.
struct Gate {
  Mutex mutex;
  CondVar changed{&mutex};
  bool open GUARDED_BY(mutex) = false;
  int runs GUARDED_BY(mutex) = 0;

  static void Pass(void* self) {
    Gate* gate = static_cast<Gate*>(self);
    MutexLock lock(&gate->mutex);
    ++gate->runs;
    while (!gate->open) gate->changed.Wait();
  }
};

// More threads join a group whose first one has not ended (it may not even
// have begun the work); all of them are joined together.
TEST(WorkerThreadsTest, MoreThreadsForTheSameWorkWhileItRuns) {
  Gate gate;
  WorkerThreads threads;
  const int first = threads.Start(1, &Gate::Pass, &gate);
  const int more = threads.Start(2, &Gate::Pass, &gate);
  {
    MutexLock lock(&gate.mutex);
    gate.open = true;
    gate.changed.SignalAll();
  }
  threads.Join();
  MutexLock lock(&gate.mutex);
  EXPECT_EQ(gate.runs, first + more);
}

}  // namespace
}  // namespace platform
