/*
 * Turns the memory the process may use, an optional requested size and a core count into a sort's
 * budget and thread count. ChooseSortMemory computes from its arguments without probing the
 * system. ProcessSortMemory probes and calls it, and ProcessSortLimits hands the result to
 * LimitsWithin.
 */
#include "velmoran/sort_memory.h"

#include <algorithm>

#include "platform/worker_threads.h"
#include "velmoran/sort/sort_budget.h"

namespace velmoran {
namespace {

// A helper is started only where it leaves the sort this much of the
// budget besides its stack.
constexpr size_t kBudgetPerHelper = size_t{16} << 20;

}  // namespace

SortMemory ChooseSortMemory(
    const std::optional<platform::BufferSize>& requested,
    const platform::MemoryRoom& room, std::optional<uint64_t> physical,
    int cores) {
  uint64_t budget = room.least();
  // Taken off before the request is compared, so a smaller request is kept whole; the check stops
  // the unsigned subtraction from wrapping.
  budget = budget > kOutsideSort ? budget - kOutsideSort : 0;
  if (requested) {
    budget = std::min(budget, requested->Bytes(physical.value_or(0)));
  }
  budget = std::max<uint64_t>(budget, kSmallestSortBudget);
  budget = std::min<uint64_t>(budget, ~size_t{0});
  SortMemory m{static_cast<size_t>(budget), std::max(cores, 1)};
  if (room.address_space != platform::kNoMemoryLimit) {
    // Each helper's stack is mapped whole.
    const uint64_t helpers = std::min<uint64_t>(
        static_cast<uint64_t>(m.threads - 1),
        room.address_space / (kBudgetPerHelper + platform::kHelperStackSize));
    m.threads = static_cast<int>(helpers) + 1;
    const uint64_t stacks = helpers * platform::kHelperStackSize;
    // Capping the stacks at the budget stops the subtraction at 0, and the floor is applied again
    // because the stacks may have taken the budget below it.
    m.budget = std::max<size_t>(
        kSmallestSortBudget, m.budget - std::min<uint64_t>(m.budget, stacks));
  }
  return m;
}

SortMemory ProcessSortMemory(
    const std::optional<platform::BufferSize>& requested, int most_threads) {
  platform::MemoryProbe* probe = platform::RealMemoryProbe();
  int cores = platform::UsableCores();
  if (most_threads > 0 && most_threads < cores) cores = most_threads;
  // Physical memory is probed only for a percentage; other requests get 0 in Bytes.
  return ChooseSortMemory(requested, platform::ReadMemoryRoom(probe),
                          requested && requested->percent
                              ? platform::PhysicalMemory(probe)
                              : std::nullopt,
                          cores);
}

SortLimits ProcessSortLimits(
    const std::optional<platform::BufferSize>& requested, int most_threads) {
  const SortMemory m = ProcessSortMemory(requested, most_threads);
  return LimitsWithin(m.budget, m.threads);
}

}  // namespace velmoran
