// Memory for the sort's large arrays in pages of 2 MB where the system
// allows it: fewer page faults when the memory is first touched, and fewer
// address-translation misses when records are looked up in random order.
#ifndef VELMORAN_SORT_HUGE_PAGES_H_
#define VELMORAN_SORT_HUGE_PAGES_H_

#include <cstddef>

namespace velmoran {

// `n` bytes, aligned to 2 MB and marked for huge pages when n is at least
// that large (then mapped on their own, taking n rounded up to 2 MB of
// address space and no more); null when there is no memory. Give back with
// FreeLarge and the same n.
void* AllocateLarge(size_t n);
void FreeLarge(void* p, size_t n);
// The address space AllocateLarge(n) takes: n, or n rounded up to 2 MB.
size_t LargeBytes(size_t n);
// Memory of `new_n` bytes (> n) from AllocateLarge that holds the first
// `used` bytes of `p` (`n` bytes from AllocateLarge), which is given back;
// null, with `p` as it was, when there is no memory. Pages of 2 MB move to
// the new place as they are, neither copied nor touched again.
void* GrowLarge(void* p, size_t n, size_t used, size_t new_n);
// Has the kernel give the pages of [p, p + n) (within memory from
// AllocateLarge) their memory now, as a first write would, leaving their
// bytes as they are; false when the system cannot do that.
bool FaultIn(void* p, size_t n);

}  // namespace velmoran

#endif  // VELMORAN_SORT_HUGE_PAGES_H_
