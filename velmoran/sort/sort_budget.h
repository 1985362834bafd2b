// The sort's sizes for a memory budget: the most memory the sort may use
// in all, its records, their order, the run files' buffers and the merge's
// tree among it. A large budget gives the sort's own sizes (SortLimits{});
// a smaller one smaller generations and buffers, the records of each
// generation always in memory.
#ifndef VELMORAN_SORT_SORT_BUDGET_H_
#define VELMORAN_SORT_SORT_BUDGET_H_

#include <cstddef>

#include "velmoran/sort/sort.h"

namespace velmoran {

// The smallest budget the sort works in: 20 run files merged through
// buffers of 64 KB with the buffer the merge writes through, and a
// generation of a few thousand records. A smaller budget is taken as this
// one; below what it takes the sort fails as without memory (116).
inline constexpr size_t kSmallestSortBudget = size_t{9} << 18;  // 2.25 MB
// From this budget on the sort uses its own sizes.
inline constexpr size_t kUnboundedSortBudget = size_t{256} << 20;
// The least a run file is written or read through.
inline constexpr size_t kSmallestRunBuffer = size_t{64} << 10;

// The limits of a sort within `budget` bytes on at most `threads` threads
// (0: every core); with more than one thread, the budget includes the
// second buffer a run is gathered into and the merge's stretches.
SortLimits LimitsWithin(size_t budget, int threads = 0);

}  // namespace velmoran

#endif  // VELMORAN_SORT_SORT_BUDGET_H_
