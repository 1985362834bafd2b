/*
 * Pins the counter text where its shape changes: a new comma, the last count that fits 7 columns,
 * the first that goes behind the percent sign, and the largest 64-bit value.
 */
#include "spaces/count_field.h"

#include <gtest/gtest.h>

namespace spaces {
namespace {

TEST(CountFieldTest, Table) {
  struct Case {
    uint64_t count;
    const char* field;
  } cases[] = {
      {0, "      0"},
      {1, "      1"},
      {999, "    999"},
      {1000, "  1,000"},
      {1234, "  1,234"},
      {99999, " 99,999"},
      {999999, "999,999"},
      {1000000, "%1,000,000"},
      {16777216, "%16,777,216"},
      // Counted exactly past 2^24, where a single-precision counter sticks.
      {16777217, "%16,777,217"},
      {18446744073709551615ull, "%18,446,744,073,709,551,615"},
  };
  for (const Case& c : cases) {
    // The count is streamed so that a failing row names itself.
    EXPECT_EQ(CountField(c.count), c.field) << c.count;
  }
}

TEST(CountFieldTest, LineHasLabelAndTrailingBlank) {
  EXPECT_EQ(CounterLine(1), "RECORD NUMBER:       1 ");
  EXPECT_EQ(CounterLine(1000000), "RECORD NUMBER: %1,000,000 ");
}

}  // namespace
}  // namespace spaces
