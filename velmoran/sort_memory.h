// The memory budget of the program's sorts: the least of the room the
// process's limits leave (address space and data, the memory cgroup, the
// physical memory available), less what the program needs outside the
// sort, and of a size the operator gave (-S); never below the smallest
// budget the sort works in.
#ifndef VELMORAN_SORT_MEMORY_H_
#define VELMORAN_SORT_MEMORY_H_

#include <cstddef>
#include <optional>

#include "platform/buffer_size.h"
#include "platform/memory_limits.h"
#include "velmoran/sort/sort.h"

namespace velmoran {

// What the program needs besides the sort's budget while it sorts: the
// tag-line files' buffers, the main thread's stack, the heap's own.
inline constexpr size_t kOutsideSort = size_t{1} << 20;

struct SortMemory {
  size_t budget;  // bytes
  int threads;    // the sort's threads, the sorting one among them
};

// The budget for a sort now, with `requested` from -S when given and
// `cores` the cores the process may use. Helper threads are counted where
// an address-space limit bounds the process: each takes its stack.
SortMemory ChooseSortMemory(
    const std::optional<platform::BufferSize>& requested,
    const platform::MemoryRoom& room, std::optional<uint64_t> physical,
    int cores);

// The memory of a sort of this process, read now (see ChooseSortMemory),
// on at most `most_threads` threads when that is above 0.
SortMemory ProcessSortMemory(
    const std::optional<platform::BufferSize>& requested, int most_threads = 0);

// The limits of a sort of this process, read now (see ChooseSortMemory).
SortLimits ProcessSortLimits(
    const std::optional<platform::BufferSize>& requested, int most_threads = 0);

}  // namespace velmoran

#endif  // VELMORAN_SORT_MEMORY_H_
