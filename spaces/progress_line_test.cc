/*
 * Feeds the progress line made-up times and collects what its callbacks receive, so the results
 * depend on no real clock.
 */
#include "spaces/progress_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace spaces {
namespace {

TEST(ProgressLineTest, DueAfterASecondAtMostEveryQuarterThenTakenAway) {
  std::vector<std::string> seen;
  ProgressLine line([&](std::string_view t) { seen.emplace_back(t); },
                    [&] { seen.push_back("<clear>"); });
  line.Start(100);
  // {records, time}: before the second nothing; then at most one line per
  // kProgressEveryMs.
  const std::pair<uint64_t, int64_t> counts[] = {
      {10, 100}, {20, 1099}, {30, 1100}, {40, 1349}, {50, 1350}, {60, 1400}};
  // Counted from the start at 100, 1099 is 999 ms in and too early, while 1100 shows 30. 1349 is
  // 249 ms after that, 1350 shows 50, and 1400 comes too soon again.
  for (auto [records, now] : counts) line.Count(records, now);
  line.End();
  // A repeated end must not clear twice.
  line.End();
  EXPECT_EQ(seen, (std::vector<std::string>{"RECORD NUMBER: 30",
                                            "RECORD NUMBER: 50", "<clear>"}));
}

TEST(ProgressLineTest, AShortCopyShowsAndClearsNothing) {
  int calls = 0;
  ProgressLine line([&](std::string_view) { ++calls; }, [&] { ++calls; });
  line.Start(0);
  line.Count(1000, kProgressDelayMs - 1);
  line.End();
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace spaces
