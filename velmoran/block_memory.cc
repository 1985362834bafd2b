#include <cstdlib>

#include "velmoran/huge_pages.h"
#include "velmoran/sort.h"

namespace velmoran {
namespace {

class HeapBlockMemory : public BlockMemory {
 public:
  void* Get(size_t n) override { return AllocateLarge(n); }
  void Put(void* p) override { FreeLarge(p); }
};

}  // namespace

BlockMemory::~BlockMemory() = default;

BlockMemory* RealBlockMemory() {
  static HeapBlockMemory* memory = new HeapBlockMemory;
  return memory;
}

KeyDefinition AscendingKey() { return KeyDefinition{}; }

KeyDefinition DescendingKey() {
  KeyDefinition key;
  key.direction = kDescendingFlag;
  return key;
}

}  // namespace velmoran
