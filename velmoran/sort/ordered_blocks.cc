#include "velmoran/sort/ordered_blocks.h"

#include <algorithm>
#include <cstring>

#include "velmoran/sort/try_grow.h"

namespace velmoran {

OrderedBlocks::OrderedBlocks(BlockMemory* memory, uint32_t block_size,
                             int max_blocks, RecordStore* store,
                             const KeyOrder* order)
    : memory_(memory),
      block_size_(block_size),
      max_blocks_(max_blocks),
      capacity_(std::clamp<uint32_t>(block_size / 2, 1, 65536)),
      store_(store),
      order_(order),
      items_(memory),
      spare_items_(memory) {
  most_records_ = uint64_t{capacity_} * static_cast<uint32_t>(max_blocks);
  index_bits_ = 1;
  while ((uint64_t{1} << index_bits_) < most_records_) ++index_bits_;
  index_mask_ = (uint64_t{1} << index_bits_) - 1;
}

OrderedBlocks::~OrderedBlocks() { Release(); }

OrderedBlocks::Slot OrderedBlocks::Reserve() {
  if (!blocks_.empty() && counts_.back() < capacity_) return Slot::kOk;
  if (blocks_in_use() >= max_blocks_) return Slot::kFull;
  const Slot none = blocks_.empty() ? Slot::kNoMemory : Slot::kFull;
  // Room for the items of this block's records; past the first blocks, for
  // those of a whole generation at once, so they are not copied again as it
  // grows.
  const uint64_t need = uint64_t{records_} + capacity_;
  const uint64_t want = need >= most_records_ / 16 ? most_records_ : need;
  items_.SetSize(records_);
  if (!items_.Reserve(std::max(need, want))) return none;
  void* p = memory_->Get(block_size_);
  if (p == nullptr) return none;
  if (!TryPushBack(&blocks_, p)) {
    memory_->Put(p);
    return none;
  }
  if (!TryPushBack(&counts_, uint32_t{0})) {
    blocks_.pop_back();
    memory_->Put(p);
    return none;
  }
  return Slot::kOk;
}

void OrderedBlocks::Append(const uint8_t* rec, size_t len) {
  const uint64_t item = (order_->Prefix(rec, len) & ~index_mask_) | records_;
  items_.SetSize(records_);
  items_.PushBack(item);
  ordered_ = false;
  ++records_;
  ++counts_.back();
}

void OrderedBlocks::Release() {
  for (void* b : blocks_) memory_->Put(b);
  blocks_.clear();
  counts_.clear();
  records_ = 0;
  ordered_ = false;
}

void OrderedBlocks::ReleaseAll() {
  Release();
  items_.Free();
  spare_items_.Free();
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

// Puts items[0..n) in order of their top 32 bits, with `spare` (n items)
// as scratch: one pass on the top byte, then, within each of its groups
// (small enough to stay in the cache), three passes on the next bytes,
// least significant first.
void RadixSortTopBits(uint64_t* items, uint64_t* spare, uint32_t n) {
  uint32_t top[kRadix] = {};
  for (uint32_t i = 0; i < n; ++i) ++top[Digit(items[i], kDigits - 1)];
  uint32_t group_end[kRadix];
  Starts(top, 0);
  for (uint32_t i = 0; i < n; ++i) {
    spare[top[Digit(items[i], kDigits - 1)]++] = items[i];
  }
  std::copy(top, top + kRadix, group_end);
  for (uint32_t g = 0, start = 0; g < kRadix; start = group_end[g++]) {
    const uint32_t end = group_end[g];
    if (end - start < 2) {
      std::copy(spare + start, spare + end, items + start);
      continue;
    }
    uint32_t h[kDigits - 1][kRadix] = {};
    for (uint32_t i = start; i < end; ++i) {
      for (int d = 0; d < kDigits - 1; ++d) ++h[d][Digit(spare[i], d)];
    }
    uint64_t* from = spare;
    uint64_t* to = items;
    for (int d = 0; d < kDigits - 1; ++d) {
      if (h[d][Digit(from[start], d)] == end - start) continue;
      Starts(h[d], start);
      for (uint32_t i = start; i < end; ++i) {
        to[h[d][Digit(from[i], d)]++] = from[i];
      }
      std::swap(from, to);
    }
    if (from != items) std::copy(from + start, from + end, items + start);
  }
}

}  // namespace

// A radix sort of the whole generation on the top 32 bits of the items,
// then a comparison sort of each group of equal top bits on the rest
// of the item and, where the items' key bits are equal, on the whole key;
// such groups are small unless records repeat. Equal keys end up in
// storing order, which is block order.
platform::Status OrderedBlocks::OrderAll() {
  if (ordered_) return {};
  const uint32_t n = records_;
  uint8_t scratch_a[80], scratch_b[80];
  if (store_->has_file()) {
    // Records moved to the store's file are read back once before anything
    // is written, so a file that cannot be read fails the sort early.
    for (uint32_t i = 0; i < n; ++i) {
      size_t len;
      if (store_->Get(i, &len, scratch_a) == nullptr) return store_->error();
    }
  }
  uint64_t* items = items_.data();
  if (spare_items_.Reserve(n)) {
    RadixSortTopBits(items, spare_items_.data(), n);
  } else {
    // No memory for the scratch array: the same order on the top bits, in
    // place.
    std::sort(items, items + n);
  }
  const uint64_t mask = index_mask_;
  auto less = [&](uint64_t x, uint64_t y) {
    if ((x ^ y) & ~mask) return x < y;
    size_t xl, yl;
    const uint8_t* xr =
        store_->Get(static_cast<uint32_t>(x & mask), &xl, scratch_a);
    const uint8_t* yr =
        store_->Get(static_cast<uint32_t>(y & mask), &yl, scratch_b);
    if (xr == nullptr || yr == nullptr) return x < y;
    int c = order_->Compare(xr, xl, yr, yl);
    return c != 0 ? c < 0 : x < y;
  };
  for (uint32_t i = 0; i < n;) {
    const uint64_t bits = items[i] >> kLowBits;
    uint32_t j = i + 1;
    while (j < n && items[j] >> kLowBits == bits) ++j;
    if (j - i == 2) {
      if (less(items[i + 1], items[i])) std::swap(items[i], items[i + 1]);
    } else if (j - i > 2) {
      std::sort(items + i, items + j, less);
    }
    if (!store_->error().ok()) return store_->error();
    i = j;
  }
  ordered_ = true;
  return {};
}

}  // namespace velmoran
