#include "platform/hand_off.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform {
namespace {

// A helper fills more slots than the ring holds; the taker sees every one,
// in order, with what the helper wrote into it.
TEST(HandOffTest, SlotsArriveInOrderThroughASmallRing) {
  constexpr long kSlots = 3, kCount = 5000;
  HandOff hand_off(kSlots);
  long ring[kSlots] = {};
  std::thread helper([&] {
    for (long n = 0; n < kCount && hand_off.WaitRoom(n); ++n) {
      ring[n % kSlots] = n * 7;
      hand_off.Filled(n);
    }
  });
  std::vector<long> seen;
  for (long n = 0; n < kCount; ++n) {
    hand_off.WaitFilled(n);
    seen.push_back(ring[n % kSlots]);
    hand_off.Taken(n);
  }
  helper.join();
  ASSERT_EQ(seen.size(), static_cast<size_t>(kCount));
  for (long n = 0; n < kCount; ++n) ASSERT_EQ(seen[n], n * 7) << n;
}

// A helper waiting for room, or for its slot to be taken, is let go by a
// stop, and told so.
TEST(HandOffTest, StopReleasesAWaitingHelper) {
  HandOff hand_off(1);
  bool room_after_stop = true, taken_after_stop = true;
  std::thread helper([&] {
    hand_off.Filled(0);
    taken_after_stop = hand_off.WaitTaken(0);
    room_after_stop = hand_off.WaitRoom(1);
  });
  hand_off.WaitFilled(0);
  hand_off.Stop();
  helper.join();
  EXPECT_FALSE(taken_after_stop);
  EXPECT_FALSE(room_after_stop);
}

// The stop works both ways: a taker waiting for a slot that never comes is
// let go when the filler stops, and later waits return at once.
TEST(HandOffTest, StopByTheFillerReleasesAWaitingTaker) {
  HandOff hand_off(2);
  bool first = true, second = true, third = true;
  std::thread taker([&] {
    first = hand_off.WaitFilled(0);
    hand_off.Taken(0);
    second = hand_off.WaitFilled(1);
    third = hand_off.WaitFilled(1);
  });
  hand_off.Filled(0);
  ASSERT_TRUE(hand_off.WaitTaken(0));
  hand_off.Stop();
  taker.join();
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  EXPECT_FALSE(third);
  EXPECT_FALSE(hand_off.WaitRoom(0));
}

}  // namespace
}  // namespace platform
