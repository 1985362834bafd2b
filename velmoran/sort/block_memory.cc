#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "platform/try_grow.h"
#include "velmoran/sort/huge_pages.h"
#include "velmoran/sort/sort.h"

namespace velmoran {
namespace {

constexpr size_t kSlab = size_t{2} << 20;  // one huge page
// Pages no slab uses any more, kept for the next slabs: enough for the
// memory given back between generations and merges to be reused.
constexpr int kKeptPages = 1;
// Requests from this size up to half a slab share slabs.
constexpr size_t kSmallestShared = size_t{256} << 10;

// The heap for small requests; requests of a few hundred KB to 1 MB (the
// record store's chunks, the run files' buffers) cut from huge pages of
// 2 MB, and larger ones (the sort's arrays) mapped in huge pages of their
// own: the records are then looked up in random order with few
// address-translation misses, and first touched with one fault per 2 MB
// instead of one per 4 KB. A page none of whose pieces is in use is kept for
// the next slab (a later generation's chunks or the next merge's buffers
// reuse it instead of faulting in fresh memory, which the kernel must zero
// first); beyond kKeptPages it goes back to the system, so peak memory stays
// that of the requests and the pages kept.
class HeapBlockMemory : public BlockMemory {
 public:
  void* Get(size_t n) override {
    if (n >= kSlab) return GetMapped(n);
    if (n < kSmallestShared || n > kSlab / 2) return AllocateLarge(n);
    for (auto& [base, slab] : slabs_) {
      if (slab.size == n && !slab.free.empty()) {
        void* p = slab.free.back();
        slab.free.pop_back();
        return p;
      }
    }
    void* page = kept_ > 0 ? kept_pages_[--kept_] : AllocateLarge(kSlab);
    if (page == nullptr) return nullptr;
    if (!NewSlab(page, n)) {
      KeepOrFree(page);
      return nullptr;
    }
    return page;
  }

  void Put(void* p) override {
    if (p == nullptr) return;
    const uintptr_t base = reinterpret_cast<uintptr_t>(p) & ~(kSlab - 1);
    auto it = slabs_.find(base);
    if (it == slabs_.end()) {
      PutUnshared(p);
      return;
    }
    Slab& slab = it->second;
    // Never grows: room for every piece was made with the slab.
    slab.free.push_back(static_cast<uint8_t*>(p));
    if (slab.free.size() == slab.pieces) {
      slabs_.erase(it);
      KeepOrFree(reinterpret_cast<void*>(base));
    }
  }

 private:
  // A page no slab uses: kept while there is room, else given back.
  void KeepOrFree(void* page) {
    if (kept_ < kKeptPages) {
      kept_pages_[kept_++] = page;
    } else {
      FreeLarge(page, kSlab);
    }
  }

  // An area of its own, its size noted to give it back with. Null when
  // there is no memory for it or its note.
  void* GetMapped(size_t n) {
    void* p = AllocateLarge(n);
    if (p == nullptr) return nullptr;
    if (!platform::TryGrow([&] { mapped_.emplace(p, n); }).ok()) {
      FreeLarge(p, n);
      return nullptr;
    }
    return p;
  }

  // Gives back what no slab holds: an area of its own, or a heap block.
  void PutUnshared(void* p) {
    auto it = mapped_.find(p);
    if (it == mapped_.end()) {
      std::free(p);
      return;
    }
    FreeLarge(p, it->second);
    mapped_.erase(it);
  }

  // The bookkeeping of a new slab at `page` cut in pieces of `n` bytes, the
  // first one handed out. False when there is no memory for it.
  bool NewSlab(void* page, size_t n) {
    return platform::TryGrow([&] {
             Slab slab;
             slab.size = n;
             slab.pieces = kSlab / n;
             slab.free.reserve(slab.pieces);
             // The first piece is handed out first, so the page fills from
             // its start.
             for (size_t i = slab.pieces; i-- > 1;) {
               slab.free.push_back(static_cast<uint8_t*>(page) + i * n);
             }
             slabs_.emplace(reinterpret_cast<uintptr_t>(page), std::move(slab));
           })
        .ok();
  }

  struct Slab {
    size_t size = 0;
    size_t pieces = 0;
    std::vector<uint8_t*> free;
  };
  std::map<uintptr_t, Slab> slabs_;
  std::map<void*, size_t> mapped_;  // the areas of their own, by size
  void* kept_pages_[kKeptPages] = {};
  int kept_ = 0;
};

class PlainHeapMemory : public BlockMemory {
 public:
  void* Get(size_t n) override { return std::malloc(n == 0 ? 1 : n); }
  void Put(void* p) override { std::free(p); }
};

}  // namespace

BlockMemory::~BlockMemory() = default;

BlockMemory* PlainBlockMemory() {
  alignas(
      PlainHeapMemory) static unsigned char storage[sizeof(PlainHeapMemory)];
  static PlainHeapMemory* memory = new (storage) PlainHeapMemory;
  return memory;
}

BlockMemory* RealBlockMemory() {
  // Built in static storage, so it needs no memory of its own; never
  // destroyed, so it outlives every user.
  alignas(
      HeapBlockMemory) static unsigned char storage[sizeof(HeapBlockMemory)];
  static HeapBlockMemory* memory = new (storage) HeapBlockMemory;
  return memory;
}

KeyDefinition AscendingKey() { return KeyDefinition{}; }

KeyDefinition DescendingKey() {
  KeyDefinition key;
  key.direction = kDescendingFlag;
  return key;
}

}  // namespace velmoran
