#include "velmoran/sort/sort_budget.h"

#include <algorithm>

namespace velmoran {
namespace {

// What one record of a generation takes besides its bytes: its place in
// the record store (8), its item and the item's scratch in the order (16
// each), and its share of a block (2 of 64 KB for 32,768 records).
constexpr size_t kBytesPerRecord = 42;
// The merge's tree, the stretches a merge on a helper lists its records
// in, the blocks of a small generation and the arrays' growth.
constexpr size_t kOverhead = size_t{384} << 10;
constexpr size_t kLargestRunBuffer = size_t{512} << 10;
constexpr size_t kFewestRecords = 64;

}  // namespace

SortLimits LimitsWithin(size_t budget, int threads) {
  SortLimits l;
  l.threads = threads;
  if (budget >= kUnboundedSortBudget) return l;
  budget = std::max(budget, kSmallestSortBudget);
  l.bounded = true;
  // About a 64th of the budget per buffer, whole pieces of 64 KB: a merge
  // of 20 runs takes a third of it.
  l.io_buffer =
      std::clamp(budget / 64 / kSmallestRunBuffer * kSmallestRunBuffer,
                 kSmallestRunBuffer, kLargestRunBuffer);
  // The run buffers of a merge, the buffer it writes through and the
  // second buffer a run is gathered into.
  const size_t buffers =
      (static_cast<size_t>(l.max_runs) + 2) * l.io_buffer + kOverhead;
  const size_t generation = budget - std::min(budget, buffers);
  // Half for the records' bytes, half for their places and order: a
  // generation of text lines of about 40 bytes fills both at once.
  l.record_budget = std::max<size_t>(generation / 2, 128);
  l.most_records = std::max(kFewestRecords, generation / 2 / kBytesPerRecord);
  return l;
}

}  // namespace velmoran
