/*
 * Checks ChooseSortMemory against a table of limits and requested sizes. Each row sets the
 * address-space and cgroup limits of one shared room, whose physical memory stays fixed, and gives
 * the expected budget and threads. No system probe is involved, so the results don't depend on the
 * machine.
 */
#include "velmoran/sort_memory.h"

#include <gtest/gtest.h>

#include "platform/worker_threads.h"
#include "velmoran/sort/sort_budget.h"

namespace velmoran {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

TEST(SortMemoryTest, TheLeastOfTheLimitsAndTheSizeGiven) {
  platform::MemoryRoom room;
  // With no other limit this leaves 8191 MiB once kOutsideSort, 1 MiB, is taken off.
  room.physical = 8192 * kMiB;
  const struct {
    const char* what;
    uint64_t address_space, cgroup;
    std::optional<platform::BufferSize> requested;
    size_t budget;
    int threads;
  } cases[] = {
      {"no limits", platform::kNoMemoryLimit, platform::kNoMemoryLimit,
       std::nullopt, 8191 * kMiB, 8},
      {"-S 100M", platform::kNoMemoryLimit, platform::kNoMemoryLimit,
       platform::BufferSize{100 * kMiB, false}, 100 * kMiB, 8},
      {"-S 25%", platform::kNoMemoryLimit, platform::kNoMemoryLimit,
       platform::BufferSize{25, true}, 4096 * kMiB, 8},
      {"-S 1", platform::kNoMemoryLimit, platform::kNoMemoryLimit,
       platform::BufferSize{1024, false}, kSmallestSortBudget, 8},
      {"cgroup", platform::kNoMemoryLimit, 48 * kMiB, std::nullopt,
       47 * kMiB, 8},
      {"cgroup below -S", platform::kNoMemoryLimit, 48 * kMiB,
       platform::BufferSize{64 * kMiB, false}, 47 * kMiB, 8},
      // Under an address-space limit helpers come with 16 MB each, and
      // their stacks come out of the budget.
      {"ulimit -v", 6 * kMiB, platform::kNoMemoryLimit, std::nullopt,
       5 * kMiB, 1},
      {"ulimit -v, room for two helpers", 40 * kMiB, platform::kNoMemoryLimit,
       std::nullopt, 39 * kMiB - 2 * platform::kHelperStackSize, 3},
      {"ulimit -v below the floor", 1 * kMiB, platform::kNoMemoryLimit,
       std::nullopt, kSmallestSortBudget, 1},
  };
  for (const auto& c : cases) {
    room.address_space = c.address_space;
    room.cgroup = c.cgroup;
    // The total differs from the room's 8192 MiB so that the 25% row shows which one is used: 4096
    // MiB comes from the total, where the room would give 2048.
    const SortMemory m =
        ChooseSortMemory(c.requested, room, 16384 * kMiB, /*cores=*/8);
    // The row's name is printed because a failed EXPECT lets the loop go on.
    EXPECT_EQ(m.budget, c.budget) << c.what;
    EXPECT_EQ(m.threads, c.threads) << c.what;
  }
}

}  // namespace
}  // namespace velmoran
