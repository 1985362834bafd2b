#include "velmoran/sort/huge_pages.h"

#include <sys/mman.h>

#include <cstdlib>

namespace velmoran {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

}  // namespace

void* AllocateLarge(size_t n) {
  if (n < kHugePage) return std::malloc(n == 0 ? 1 : n);
  size_t size = (n + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, size);
  // Only a hint: without huge pages the memory works the same.
  if (p != nullptr) madvise(p, size, MADV_HUGEPAGE);
  return p;
}

void FreeLarge(void* p) { std::free(p); }

}  // namespace velmoran
