/*
 * Checks one report byte for byte, then the form, repeatability and uniqueness of the step
 * locations.
 */
#include "spaces/failure_report.h"

#include <gtest/gtest.h>

#include <set>

namespace spaces {
namespace {

TEST(FailureReportTest, ByteForByte) {
  EXPECT_EQ(FailureReport({kFileNotFound, Step::kOpenInput}),
            "\r\nFile not found in module SPACES   at address 1C4E:008B\r\n");
}

TEST(FailureReportTest, EveryStepHasItsOwnFixedLocation) {
  // A step added to the enum is covered only once it is listed here too.
  const Step steps[] = {Step::kClaimMemory,     Step::kInputNameEntry,
                        Step::kOutputNameEntry, Step::kOpenInput,
                        Step::kOpenOutput,      Step::kReadLine,
                        Step::kWriteLine,       Step::kClose};
  std::set<std::string> seen;
  for (Step step : steps) {
    std::string location = StepLocation(step);
    // Stops the test on a wrong length, because the index of the colon below relies on it.
    ASSERT_EQ(location.size(), 9u);
    EXPECT_EQ(location[4], ':');
    for (size_t i = 0; i < location.size(); ++i) {
      if (i == 4) continue;
      EXPECT_NE(std::string("0123456789ABCDEF").find(location[i]),
                std::string::npos)
          << location;
    }
    EXPECT_EQ(location, StepLocation(step));
    seen.insert(location);
  }
  // The set drops duplicates, so two steps with one offset would leave it smaller than the list.
  EXPECT_EQ(seen.size(), std::size(steps));
}

}  // namespace
}  // namespace spaces
