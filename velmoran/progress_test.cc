#include "velmoran/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmoran {
namespace {

// A progress line on a clock the test moves, with every text shown and
// every clear recorded as "<clear>".
class ProgressTest : public ::testing::Test {
 protected:
  ProgressTest()
      : progress_(SortProgress::Output{
            .show = [this](std::string_view t) { shown_.emplace_back(t); },
            .clear = [this] { shown_.push_back("<clear>"); },
            .now_ms = [this] { return now_; },
            .look_around = [this] { ++looks_; }}) {
    progress_.Start();
  }
  // `n` records of `size` bytes each read of an input of `total` bytes.
  void ReadRecords(int n, uint64_t size, uint64_t total) {
    for (int i = 0; i < n; ++i) {
      bytes_ += size;
      progress_.Read(bytes_, total);
    }
  }

  int64_t now_ = 5000;
  int looks_ = 0;
  uint64_t bytes_ = 0;
  std::vector<std::string> shown_;
  SortProgress progress_;
};

TEST_F(ProgressTest, NothingWithinTheFirstSecondAndNothingToClear) {
  ReadRecords(5000, 10, 50000);
  progress_.Begin(SortPhase::kWritingOutput);
  now_ += kProgressDelayMs - 1;
  for (int i = 0; i < 5000; ++i) progress_.Written();
  progress_.End();
  EXPECT_TRUE(shown_.empty());
}

// The sort looks around (at its terminal) from its start, every 1024
// records and at each phase, also while no line is due.
TEST_F(ProgressTest, LooksAroundAtEveryLookDueOrNot) {
  ReadRecords(2048, 10, 50000);
  EXPECT_EQ(looks_, 2);
  progress_.Begin(SortPhase::kWritingRun);
  EXPECT_EQ(looks_, 3);
  for (int i = 0; i < 1024; ++i) progress_.Written();
  EXPECT_EQ(looks_, 4);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(ProgressTest, EachPhaseReadsSo) {
  now_ += kProgressDelayMs;
  ReadRecords(1024, 1024, 4 * 1024 * 1024);
  progress_.Begin(SortPhase::kWritingRun);
  now_ += kProgressEveryMs;
  progress_.Begin(SortPhase::kWritingRun);
  now_ += kProgressEveryMs;
  progress_.Begin(SortPhase::kMerging);
  now_ += kProgressEveryMs;
  progress_.Begin(SortPhase::kWritingOutput);
  now_ += kProgressEveryMs;
  for (int i = 0; i < 1024; ++i) progress_.Written();
  progress_.End();
  EXPECT_EQ(shown_, (std::vector<std::string>{
                        "Reading: 1.0 MB, 1024 records (25%)",
                        "Writing run 2: 1024 records read",
                        "Merging 2 runs",
                        "Writing the output: 0 of 1024 records (0%)",
                        "Writing the output: 1024 of 1024 records (100%)",
                        "<clear>",
                    }));
}

TEST_F(ProgressTest, ReadingWithoutAKnownSizeHasNoShare) {
  now_ += kProgressDelayMs;
  ReadRecords(1024, 100, 0);
  EXPECT_EQ(shown_,
            std::vector<std::string>{"Reading: 100.0 KB, 1024 records"});
}

TEST_F(ProgressTest, AtMostAFewTimesASecond) {
  now_ += kProgressDelayMs;
  for (int step = 0; step < 100; ++step) {
    ReadRecords(1024, 10, 0);
    now_ += 10;
  }
  // 1 s of reading at a look every 10 ms: the first look, then one every
  // kProgressEveryMs.
  EXPECT_EQ(shown_.size(), 1 + 1000 / kProgressEveryMs - 1);
}

}  // namespace
}  // namespace velmoran
