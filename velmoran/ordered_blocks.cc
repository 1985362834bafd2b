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

int OrderedBlocks::Append() {
  ++records_;
  if (++counts_.back() == capacity_) {
    return Order(blocks_in_use() - 1);
  }
  return 0;
}

int OrderedBlocks::OrderAll() {
  while (ordered_ < blocks_in_use()) {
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

// A stable radix sort on the top 33 bits of the 8-byte prefix (three
// passes of 11 bits, least significant first), then a stable comparison
// sort of each group of equal top bits on the whole key. Groups are small
// unless records repeat.
int OrderedBlocks::Order(int b) {
  constexpr int kDigitBits = 11;
  constexpr int kDigits = 3;
  constexpr int kLowBits = 64 - kDigitBits * kDigits;  // not sorted by radix
  constexpr uint32_t kRadix = 1u << kDigitBits;
  const uint32_t n = counts_[b];
  const uint32_t base = static_cast<uint32_t>(b) * capacity_;
  items_.resize(n);
  spare_items_.resize(n);
  uint8_t scratch[80];
  std::vector<uint32_t>& histogram = histogram_;
  histogram.assign(kDigits * kRadix, 0);
  auto digit = [](uint64_t p, int d) {
    return static_cast<uint32_t>(p >> (kLowBits + kDigitBits * d)) &
           (kRadix - 1);
  };
  for (uint32_t i = 0; i < n; ++i) {
    size_t len;
    const uint8_t* rec = store_->Get(base + i, &len, scratch);
    if (rec == nullptr) return store_->error();
    uint64_t p = order_->Prefix(rec, len);
    items_[i] = Item{p, i};
    for (int d = 0; d < kDigits; ++d) ++histogram[d * kRadix + digit(p, d)];
  }
  for (int d = 0; d < kDigits && n > 0; ++d) {
    uint32_t* h = histogram.data() + d * kRadix;
    if (h[digit(items_[0].prefix, d)] == n) continue;
    uint32_t sum = 0;
    for (uint32_t v = 0; v < kRadix; ++v) {
      uint32_t c = h[v];
      h[v] = sum;
      sum += c;
    }
    for (uint32_t i = 0; i < n; ++i) {
      const Item& it = items_[i];
      spare_items_[h[digit(it.prefix, d)]++] = it;
    }
    items_.swap(spare_items_);
  }
  uint8_t scratch_b[80];
  auto less = [&](const Item& x, const Item& y) {
    if (x.prefix != y.prefix) return x.prefix < y.prefix;
    size_t xl, yl;
    const uint8_t* xr = store_->Get(base + x.index, &xl, scratch);
    const uint8_t* yr = store_->Get(base + y.index, &yl, scratch_b);
    if (xr == nullptr || yr == nullptr) return false;
    return order_->CompareAfterPrefix(xr, xl, yr, yl) < 0;
  };
  for (uint32_t i = 0; i < n;) {
    const uint64_t top = items_[i].prefix >> kLowBits;
    uint32_t j = i + 1;
    while (j < n && items_[j].prefix >> kLowBits == top) ++j;
    if (j - i == 2) {
      if (less(items_[i + 1], items_[i])) std::swap(items_[i], items_[i + 1]);
    } else if (j - i > 2) {
      std::stable_sort(items_.begin() + i, items_.begin() + j, less);
    }
    if (store_->error() != 0) return store_->error();
    i = j;
  }
  uint16_t* entries = blocks_[b];
  const size_t end = static_cast<size_t>(b + 1) * capacity_;
  if (sorted_prefixes_.size() < end) {
    sorted_prefixes_.resize(end);
    sorted_refs_.resize(end);
  }
  uint64_t* prefixes = sorted_prefixes_.data() + end - capacity_;
  uint64_t* refs = sorted_refs_.data() + end - capacity_;
  for (uint32_t i = 0; i < n; ++i) {
    entries[i] = static_cast<uint16_t>(items_[i].index);
    prefixes[i] = items_[i].prefix;
    refs[i] = store_->Ref(base + items_[i].index);
  }
  if (b >= ordered_) ordered_ = b + 1;
  return 0;
}

}  // namespace velmoran
