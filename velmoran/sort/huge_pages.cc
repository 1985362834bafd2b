#include "velmoran/sort/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace velmoran {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

size_t Rounded(size_t n) { return (n + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

size_t LargeBytes(size_t n) { return n < kHugePage ? n : Rounded(n); }

void* AllocateLarge(size_t n) {
  if (n < kHugePage) return std::malloc(n == 0 ? 1 : n);
  const size_t size = Rounded(n);
  // Mapped with a page's room to align it, the ends beyond the aligned
  // area given back at once. (The heap's aligned allocation would keep
  // twice the address space for each, which an address-space limit feels.)
  void* mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    // Where the address space has no room for the page more, the area
    // itself, in small pages where it happens not to be aligned.
    mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
  }
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  const uintptr_t end = start + size + kHugePage;
  if (end > aligned + size) {
    munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  }
  void* p = reinterpret_cast<void*>(aligned);
  // Only a hint: without huge pages the memory works the same.
  madvise(p, size, MADV_HUGEPAGE);
  return p;
}

void FreeLarge(void* p, size_t n) {
  if (n < kHugePage) {
    std::free(p);
  } else if (p != nullptr) {
    munmap(p, Rounded(n));
  }
}

bool FaultIn(void* p, size_t n) {
#ifdef MADV_POPULATE_WRITE
  return madvise(p, n, MADV_POPULATE_WRITE) == 0;
#else
  (void)p;
  (void)n;
  return false;
#endif
}

void* GrowLarge(void* p, size_t n, size_t used, size_t new_n) {
  void* q = AllocateLarge(new_n);
  if (q == nullptr) return nullptr;
  if (n >= kHugePage && new_n >= kHugePage &&
      mremap(p, Rounded(n), Rounded(n), MREMAP_MAYMOVE | MREMAP_FIXED, q) !=
          MAP_FAILED) {
    return q;
  }
  if (used > 0) std::memcpy(q, p, used);
  FreeLarge(p, n);
  return q;
}

}  // namespace velmoran
