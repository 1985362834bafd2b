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

namespace {

constexpr int kDigitBits = 8;
constexpr int kDigits = 4;
constexpr int kLowBits = 64 - kDigitBits * kDigits;  // not sorted by radix
constexpr uint32_t kRadix = 1u << kDigitBits;

inline uint32_t Digit(uint64_t prefix, int d) {
  return static_cast<uint32_t>(prefix >> (kLowBits + kDigitBits * d)) &
         (kRadix - 1);
}

// Turns counts into the start of each digit's place, from `base`.
inline void Starts(uint32_t* h, uint32_t base) {
  uint32_t sum = base;
  for (uint32_t v = 0; v < kRadix; ++v) {
    uint32_t c = h[v];
    h[v] = sum;
    sum += c;
  }
}

}  // namespace

// A stable radix sort of the whole generation on the top 32 bits of the
// 8-byte prefix: one pass on the top byte, then, within each of its groups
// (small enough to stay in the cache), three passes on the next bytes, least
// significant first. Then a stable comparison sort of each group of equal
// top bits on the whole key; such groups are small unless records repeat.
// Stable throughout, so equal keys stay in storing order, which is block
// order.
int OrderedBlocks::OrderAll() {
  if (ordered_) return 0;
  const uint32_t n = records_;
  if (items_.size() < n) {
    items_.resize(n);
    spare_items_.resize(n);
  }
  Item* items = items_.data();
  Item* spare = spare_items_.data();
  uint32_t top[kRadix] = {};
  uint8_t scratch[80];
  for (uint32_t i = 0; i < n; ++i) {
    size_t len;
    const uint8_t* rec = store_->Get(i, &len, scratch);
    if (rec == nullptr) return store_->error();
    uint64_t p = order_->Prefix(rec, len);
    spare[i] = Item{p, i};
    ++top[Digit(p, kDigits - 1)];
  }
  uint32_t group_end[kRadix];
  Starts(top, 0);
  for (uint32_t i = 0; i < n; ++i) {
    items[top[Digit(spare[i].prefix, kDigits - 1)]++] = spare[i];
  }
  std::copy(top, top + kRadix, group_end);
  for (uint32_t g = 0, start = 0; g < kRadix; start = group_end[g++]) {
    const uint32_t end = group_end[g];
    if (end - start < 2) continue;
    uint32_t h[kDigits - 1][kRadix] = {};
    for (uint32_t i = start; i < end; ++i) {
      for (int d = 0; d < kDigits - 1; ++d) ++h[d][Digit(items[i].prefix, d)];
    }
    Item* from = items;
    Item* to = spare;
    for (int d = 0; d < kDigits - 1; ++d) {
      if (h[d][Digit(from[start].prefix, d)] == end - start) continue;
      Starts(h[d], start);
      for (uint32_t i = start; i < end; ++i) {
        to[h[d][Digit(from[i].prefix, d)]++] = from[i];
      }
      std::swap(from, to);
    }
    if (from != items) std::copy(from + start, from + end, items + start);
  }

  uint8_t scratch_b[80];
  auto less = [&](const Item& x, const Item& y) {
    if (x.prefix != y.prefix) return x.prefix < y.prefix;
    size_t xl, yl;
    const uint8_t* xr = store_->Get(x.index, &xl, scratch);
    const uint8_t* yr = store_->Get(y.index, &yl, scratch_b);
    if (xr == nullptr || yr == nullptr) return false;
    return order_->CompareAfterPrefix(xr, xl, yr, yl) < 0;
  };
  for (uint32_t i = 0; i < n;) {
    const uint64_t bits = items[i].prefix >> kLowBits;
    uint32_t j = i + 1;
    while (j < n && items[j].prefix >> kLowBits == bits) ++j;
    if (j - i == 2) {
      if (less(items[i + 1], items[i])) std::swap(items[i], items[i + 1]);
    } else if (j - i > 2) {
      std::stable_sort(items + i, items + j, less);
    }
    if (store_->error() != 0) return store_->error();
    i = j;
  }

  // Each block's records in key order.
  std::vector<uint32_t> filled(blocks_.size(), 0);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t index = items[i].index;
    const uint32_t b = index / capacity_;
    blocks_[b][filled[b]++] = static_cast<uint16_t>(index - b * capacity_);
  }
  ordered_ = true;
  return 0;
}

}  // namespace velmoran
