#include "velmoran/ordered_blocks.h"

#include <algorithm>
#include <cstring>

namespace velmoran {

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
  if (p == nullptr) return blocks_.empty() ? Slot::kNoMemory : Slot::kFull;
  blocks_.push_back(static_cast<uint16_t*>(p));
  counts_.push_back(0);
  return Slot::kOk;
}

void OrderedBlocks::Append() {
  ordered_ = false;
  ++records_;
  ++counts_.back();
}

void OrderedBlocks::Release() {
  for (uint16_t* b : blocks_) memory_->Put(b);
  blocks_.clear();
  counts_.clear();
  records_ = 0;
  ordered_ = false;
}

// A stable radix sort of the whole generation on the top 32 bits of the
// 8-byte prefix (four passes of 8 bits, least significant first), then a
// stable comparison sort of each group of equal top bits on the whole key.
// Groups are small unless records repeat. Stable throughout, so equal keys
// stay in storing order, which is block order.
int OrderedBlocks::OrderAll() {
  constexpr int kDigitBits = 8;
  constexpr int kDigits = 4;
  constexpr int kLowBits = 64 - kDigitBits * kDigits;  // not sorted by radix
  constexpr uint32_t kRadix = 1u << kDigitBits;
  if (ordered_) return 0;
  const uint32_t n = records_;
  if (items_.size() < n) {
    items_.resize(n);
    spare_items_.resize(n);
    sorted_refs_.resize(n);
  }
  uint32_t histogram[kDigits][kRadix] = {};
  auto digit = [](uint64_t p, int d) {
    return static_cast<uint32_t>(p >> (kLowBits + kDigitBits * d)) &
           (kRadix - 1);
  };
  uint8_t scratch[80];
  for (uint32_t i = 0; i < n; ++i) {
    size_t len;
    const uint8_t* rec = store_->Get(i, &len, scratch);
    if (rec == nullptr) return store_->error();
    uint64_t p = order_->Prefix(rec, len);
    items_[i] = Item{p, i};
    for (int d = 0; d < kDigits; ++d) ++histogram[d][digit(p, d)];
  }
  Item* from = items_.data();
  Item* to = spare_items_.data();
  for (int d = 0; d < kDigits && n > 0; ++d) {
    uint32_t* h = histogram[d];
    if (h[digit(from[0].prefix, d)] == n) continue;
    uint32_t sum = 0;
    for (uint32_t v = 0; v < kRadix; ++v) {
      uint32_t c = h[v];
      h[v] = sum;
      sum += c;
    }
    for (uint32_t i = 0; i < n; ++i)
      to[h[digit(from[i].prefix, d)]++] = from[i];
    std::swap(from, to);
  }
  if (from != items_.data()) items_.swap(spare_items_);

  uint8_t scratch_b[80];
  auto less = [&](const Item& x, const Item& y) {
    if (x.prefix != y.prefix) return x.prefix < y.prefix;
    size_t xl, yl;
    const uint8_t* xr = store_->Get(x.index, &xl, scratch);
    const uint8_t* yr = store_->Get(y.index, &yl, scratch_b);
    if (xr == nullptr || yr == nullptr) return false;
    return order_->CompareAfterPrefix(xr, xl, yr, yl) < 0;
  };
  Item* items = items_.data();
  for (uint32_t i = 0; i < n;) {
    const uint64_t top = items[i].prefix >> kLowBits;
    uint32_t j = i + 1;
    while (j < n && items[j].prefix >> kLowBits == top) ++j;
    if (j - i == 2) {
      if (less(items[i + 1], items[i])) std::swap(items[i], items[i + 1]);
    } else if (j - i > 2) {
      std::stable_sort(items + i, items + j, less);
    }
    if (store_->error() != 0) return store_->error();
    i = j;
  }

  // Each block's records in key order, and the references for the merge.
  std::vector<uint32_t> filled(blocks_.size(), 0);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t index = items[i].index;
    const uint32_t b = index / capacity_;
    blocks_[b][filled[b]++] = static_cast<uint16_t>(index - b * capacity_);
    sorted_refs_[i] = store_->Ref(index);
  }
  ordered_ = true;
  return 0;
}

}  // namespace velmoran
