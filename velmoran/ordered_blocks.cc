/*
 * Keeps 16-bit record indexes in blocks taken from a BlockMemory and sorts each block by key on
 * its own, with no merge across blocks. A caller makes room with Reserve, then counts a record in
 * with Append, which sorts a block once it is full; OrderAll sorts what is left. Sorting reads the
 * records back from the store, so they must be there first.
 */
#include "velmoran/ordered_blocks.h"

#include <algorithm>
#include <cstring>

namespace velmoran {

// An entry takes two bytes and holds an index within its block, hence at most 65536 entries: a
// block of 4096 bytes has 2048.
OrderedBlocks::OrderedBlocks(BlockMemory* memory, uint32_t block_size,
                             int max_blocks, RecordStore* store,
                             const KeyOrder* order)
    : memory_(memory),
      block_size_(block_size),
      max_blocks_(max_blocks),
      capacity_(std::clamp<uint32_t>(block_size / 2, 1, 65536)),
      store_(store),
      order_(order) {}

OrderedBlocks::~OrderedBlocks() { Release(); }

OrderedBlocks::Slot OrderedBlocks::Reserve() {
  if (!blocks_.empty() && counts_.back() < capacity_) return Slot::kOk;
  if (blocks_in_use() >= max_blocks_) return Slot::kFull;
  void* p = memory_->Get(block_size_);
  // With blocks already in hand, running out of memory counts as full; only a first block that
  // cannot be had is kNoMemory.
  if (p == nullptr) return blocks_.empty() ? Slot::kNoMemory : Slot::kFull;
  blocks_.push_back(static_cast<uint16_t*>(p));
  counts_.push_back(0);
  return Slot::kOk;
}

int OrderedBlocks::Append() {
  ++records_;
  if (++counts_.back() == capacity_) {
    return Order(blocks_in_use() - 1);
  }
  return 0;
}

int OrderedBlocks::OrderAll() {
  while (ordered_ < blocks_in_use()) {
    // Order moves ordered_ past the block it sorts, which ends the loop.
    if (int e = Order(ordered_)) return e;
  }
  return 0;
}

void OrderedBlocks::Release() {
  for (uint16_t* b : blocks_) memory_->Put(b);
  blocks_.clear();
  counts_.clear();
  ordered_ = 0;
  records_ = 0;
}

// A stable sort on the 8-byte prefix (least significant byte first, one
// pass per byte that differs), then a stable comparison sort of each group
// of equal prefixes on the rest of the key.
int OrderedBlocks::Order(int b) {
  const uint32_t n = counts_[b];
  const uint32_t base = static_cast<uint32_t>(b) * capacity_;
  items_.resize(n);
  spare_items_.resize(n);
  uint8_t scratch[80];
  uint32_t histogram[8][256] = {};
  for (uint32_t i = 0; i < n; ++i) {
    size_t len;
    const uint8_t* rec = store_->Get(base + i, &len, scratch);
    if (rec == nullptr) return store_->error();
    uint64_t p = order_->Prefix(rec, len);
    items_[i] = Item{p, i};
    for (int d = 0; d < 8; ++d) ++histogram[d][(p >> (8 * d)) & 0xFF];
  }
  for (int d = 0; d < 8 && n > 0; ++d) {
    uint32_t* h = histogram[d];
    // All prefixes share this byte, so the pass would move nothing.
    if (h[(items_[0].prefix >> (8 * d)) & 0xFF] == n) continue;
    uint32_t sum = 0;
    // Turns counts into first positions: counts 2, 0, 3 become 0, 2, 2.
    for (int v = 0; v < 256; ++v) {
      uint32_t c = h[v];
      h[v] = sum;
      sum += c;
    }
    for (uint32_t i = 0; i < n; ++i) {
      const Item& it = items_[i];
      spare_items_[h[(it.prefix >> (8 * d)) & 0xFF]++] = it;
    }
    items_.swap(spare_items_);
  }
  uint8_t scratch_b[80];
  auto less = [&](const Item& x, const Item& y) {
    size_t xl, yl;
    const uint8_t* xr = store_->Get(base + x.index, &xl, scratch);
    const uint8_t* yr = store_->Get(base + y.index, &yl, scratch_b);
    // A comparison cannot return an error, so a failed read compares as equal and the store's
    // error is checked after the sort.
    if (xr == nullptr || yr == nullptr) return false;
    return order_->CompareAfterPrefix(xr, xl, yr, yl) < 0;
  };
  for (uint32_t i = 0; i < n;) {
    uint32_t j = i + 1;
    while (j < n && items_[j].prefix == items_[i].prefix) ++j;
    if (j - i > 1) {
      std::stable_sort(items_.begin() + i, items_.begin() + j, less);
      if (store_->error() != 0) return store_->error();
    }
    i = j;
  }
  uint16_t* entries = blocks_[b];
  // Block b's prefixes start at b * capacity_, in the same order as its entries.
  if (sorted_prefixes_.size() < static_cast<size_t>(b + 1) * capacity_) {
    sorted_prefixes_.resize(static_cast<size_t>(b + 1) * capacity_);
  }
  uint64_t* prefixes =
      sorted_prefixes_.data() + static_cast<size_t>(b) * capacity_;
  for (uint32_t i = 0; i < n; ++i) {
    entries[i] = static_cast<uint16_t>(items_[i].index);
    prefixes[i] = items_[i].prefix;
  }
  if (b >= ordered_) ordered_ = b + 1;
  return 0;
}

}  // namespace velmoran
