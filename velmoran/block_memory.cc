/*
 * Takes blocks from the C heap through one shared object, and builds the key definitions for both
 * orders.
 */
#include <cstdlib>

#include "velmoran/sort.h"

namespace velmoran {
namespace {

class HeapBlockMemory : public BlockMemory {
 public:
  // malloc(0) may return null, so asking for one byte keeps null meaning failure.
  void* Get(size_t n) override { return std::malloc(n == 0 ? 1 : n); }
  void Put(void* p) override { std::free(p); }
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
