// Memory for the sort's large arrays in pages of 2 MB where the system
// allows it: fewer page faults when the memory is first touched, and fewer
// address-translation misses when records are looked up in random order.
#ifndef VELMORAN_HUGE_PAGES_H_
#define VELMORAN_HUGE_PAGES_H_

#include <cstddef>
#include <new>

namespace velmoran {

// `n` bytes, aligned to 2 MB and marked for huge pages when n is at least
// that large; null when there is no memory. Give back with FreeLarge.
void* AllocateLarge(size_t n);
void FreeLarge(void* p);

// An allocator for std::vector that takes large arrays from AllocateLarge.
template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) {}
  T* allocate(size_t n) {
    void* p = AllocateLarge(n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { FreeLarge(p); }
  template <typename U>
  bool operator==(const LargeAllocator<U>&) const {
    return true;
  }
};

}  // namespace velmoran

#endif  // VELMORAN_HUGE_PAGES_H_
