#include "velmoran/sort/ordered_blocks.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/worker_threads.h"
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
      spare_items_(memory),
      keyed_(memory) {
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
  keyed_.Free();
}

namespace {

constexpr int kDigitBits = 8;
constexpr int kDigits = 4;
constexpr int kLowBits = 64 - kDigitBits * kDigits;  // not sorted by radix
constexpr uint32_t kRadix = 1u << kDigitBits;
// Generations smaller than this are ordered on one thread.
constexpr uint32_t kParallelRecords = 16384;
// Key bytes the radix passes order by.
constexpr size_t kKnownBytes = kDigits * kDigitBits / 8;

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

// The first radix pass: items[0..n) into `spare` by their top byte.
// Sets group_end[b] to the end of top byte b's group in `spare`.
void TopBytePass(const uint64_t* items, uint64_t* spare, uint32_t n,
                 uint32_t* group_end) {
  uint32_t top[kRadix] = {};
  for (uint32_t i = 0; i < n; ++i) ++top[Digit(items[i], kDigits - 1)];
  Starts(top, 0);
  for (uint32_t i = 0; i < n; ++i) {
    spare[top[Digit(items[i], kDigits - 1)]++] = items[i];
  }
  std::copy(top, top + kRadix, group_end);
}

// The other passes for one group of equal top byte, small enough to stay
// in the cache: from spare[start..end) into items[start..end) in order of
// the next three bytes, least significant first.
void LowerBytePasses(uint64_t* items, uint64_t* spare, uint32_t start,
                     uint32_t end) {
  if (end - start < 2) {
    std::copy(spare + start, spare + end, items + start);
    return;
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

}  // namespace

platform::Status OrderedBlocks::OrderByKeyBytes(uint64_t* items, uint32_t n,
                                                size_t depth,
                                                KeyedItem* keyed) {
  constexpr uint32_t kAhead = 8;  // records whose bytes are fetched early
  uint8_t scratch[80];
  for (uint32_t i = 0; i < n; ++i) {
    if (i + kAhead < n) {
      store_->Prefetch(static_cast<uint32_t>(items[i + kAhead] & index_mask_));
    }
    size_t len;
    const uint8_t* rec = store_->Get(
        static_cast<uint32_t>(items[i] & index_mask_), &len, scratch);
    if (rec == nullptr) return store_->error();
    keyed[i] = KeyedItem{order_->BytesAt(rec, len, depth), items[i]};
  }
  // Within a group the items' key bits are equal, so equal key bytes keep
  // the items' order, which is storing order.
  std::sort(keyed, keyed + n, [](const KeyedItem& a, const KeyedItem& b) {
    return a.key != b.key ? a.key < b.key : a.item < b.item;
  });
  for (uint32_t i = 0; i < n; ++i) items[i] = keyed[i].item;
  depth += 8;
  if (depth >= order_->length()) return {};
  for (uint32_t i = 0; i < n;) {
    uint32_t j = i + 1;
    while (j < n && keyed[j].key == keyed[i].key) ++j;
    if (j - i > 1) {
      if (platform::Status e =
              OrderByKeyBytes(items + i, j - i, depth, keyed + i);
          !e.ok()) {
        return e;
      }
    }
    i = j;
  }
  return {};
}

// A radix sort of the whole generation on the top 32 bits of the items,
// then each group of equal top bits in order of the rest of the key, 8
// bytes of it at a time (or, without memory for that, by comparing whole
// keys); such groups are small unless records share their first bytes.
// Equal keys end up in storing order, which is block order.
platform::Status OrderedBlocks::OrderEqualTopBits(uint64_t* items, uint32_t n,
                                                  KeyedItem* keyed) {
  const uint64_t mask = index_mask_;
  uint8_t scratch_a[80], scratch_b[80];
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
    } else if (j - i > 2 && keyed != nullptr) {
      if (platform::Status e =
              OrderByKeyBytes(items + i, j - i, kKnownBytes, keyed);
          !e.ok()) {
        return e;
      }
    } else if (j - i > 2) {
      std::sort(items + i, items + j, less);
    }
    if (!store_->error().ok()) return store_->error();
    i = j;
  }
  return {};
}

// What the threads ordering one generation share: the groups of equal top
// byte are taken one by one, each by the first thread free.
struct OrderedBlocks::GroupWork {
  OrderedBlocks* blocks;
  uint64_t* items;
  uint64_t* spare;
  KeyedItem* keyed;  // room for every item
  const uint32_t* group_end;
  std::atomic<uint32_t> next{0};
};

void OrderedBlocks::OrderGroups(void* arg) {
  GroupWork* work = static_cast<GroupWork*>(arg);
  for (;;) {
    const uint32_t g = work->next.fetch_add(1, std::memory_order_relaxed);
    if (g >= kRadix) return;
    const uint32_t start = g == 0 ? 0 : work->group_end[g - 1];
    const uint32_t end = work->group_end[g];
    LowerBytePasses(work->items, work->spare, start, end);
    // All records are in memory, so no read can fail.
    work->blocks->OrderEqualTopBits(work->items + start, end - start,
                                    work->keyed + start);
  }
}

// A radix sort of the whole generation on the top 32 bits of the items,
// then each group of equal top bits in order of the rest of the key, 8
// bytes of it at a time (or, without memory for that, by comparing whole
// keys); such groups are small unless records share their first bytes.
// Equal keys end up in storing order, which is block order. With every
// record in memory, the groups of equal top byte may be ordered on helper
// threads; the order is the same however many there are.
platform::Status OrderedBlocks::OrderAll() {
  if (ordered_) return {};
  const uint32_t n = records_;
  if (store_->has_file()) {
    // Records moved to the store's file are read back once before anything
    // is written, so a file that cannot be read fails the sort early.
    uint8_t scratch[80];
    for (uint32_t i = 0; i < n; ++i) {
      size_t len;
      if (store_->Get(i, &len, scratch) == nullptr) return store_->error();
    }
  }
  uint64_t* items = items_.data();
  if (!spare_items_.Reserve(n)) {
    // No memory for the scratch array: the same order on the top bits, in
    // place.
    std::sort(items, items + n);
    if (platform::Status e = OrderEqualTopBits(items, n, nullptr); !e.ok()) {
      return e;
    }
    ordered_ = true;
    return {};
  }
  uint64_t* spare = spare_items_.data();
  uint32_t group_end[kRadix];
  TopBytePass(items, spare, n, group_end);
  if (threads_ > 1 && n >= kParallelRecords && !store_->has_file() &&
      keyed_.Reserve(n)) {
    GroupWork work{this, items, spare, keyed_.data(), group_end};
    platform::WorkerThreads helpers;
    helpers.Start(threads_ - 1, &OrderGroups, &work);
    OrderGroups(&work);
    helpers.Join();
    ordered_ = true;
    return {};
  }
  // One thread: scratch for the largest group of equal top byte.
  uint32_t largest = 0;
  for (uint32_t g = 0, start = 0; g < kRadix; start = group_end[g++]) {
    largest = std::max(largest, group_end[g] - start);
  }
  KeyedItem* keyed = keyed_.Reserve(largest) ? keyed_.data() : nullptr;
  for (uint32_t g = 0, start = 0; g < kRadix; start = group_end[g++]) {
    LowerBytePasses(items, spare, start, group_end[g]);
    if (platform::Status e =
            OrderEqualTopBits(items + start, group_end[g] - start, keyed);
        !e.ok()) {
      return e;
    }
  }
  ordered_ = true;
  return {};
}

}  // namespace velmoran
