#include "platform/worker_threads.h"

#include <atomic>

#include "gtest/gtest.h"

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

}  // namespace
}  // namespace platform
