#include "velmoran/sort/ordered_blocks.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "platform/try_grow.h"
#include "platform/worker_threads.h"

namespace velmoran {

OrderedBlocks::OrderedBlocks(BlockMemory* memory, uint32_t block_size,
                             int max_blocks, RecordStore* store,
                             const KeyOrder* order, uint64_t most_records)
    : memory_(memory),
      block_size_(block_size),
      max_blocks_(max_blocks),
      capacity_(std::clamp<uint32_t>(block_size / 2, 1, 65536)),
      store_(store),
      order_(order),
      items_(memory),
      spare_items_(memory) {
  most_records_ = uint64_t{capacity_} * static_cast<uint32_t>(max_blocks);
  if (most_records != 0) most_records_ = std::min(most_records_, most_records);
  index_bits_ = 1;
  while ((uint64_t{1} << index_bits_) < most_records_) ++index_bits_;
  index_mask_ = (uint64_t{1} << index_bits_) - 1;
  const int lo_key_bytes = (64 - index_bits_) / 8;
  lo_key_mask_ =
      lo_key_bytes == 0 ? 0 : ~uint64_t{0} << (64 - 8 * lo_key_bytes);
  captured_ =
      static_cast<int>(std::min<size_t>(8 + lo_key_bytes, order_->length()));
}

OrderedBlocks::~OrderedBlocks() { Release(); }

OrderedBlocks::Slot OrderedBlocks::Reserve() {
  if (records_ >= most_records_ && records_ > 0) return Slot::kFull;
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
  if (!platform::TryPushBack(&blocks_, p).ok()) {
    memory_->Put(p);
    return none;
  }
  if (!platform::TryPushBack(&counts_, uint32_t{0}).ok()) {
    blocks_.pop_back();
    memory_->Put(p);
    return none;
  }
  return Slot::kOk;
}

void OrderedBlocks::Append(const uint8_t* rec, size_t len) {
  // The key bytes are taken now, while the record is at hand, so that the
  // order is mostly worked out without reading the records again.
  const OrderItem item{
      order_->Prefix(rec, len),
      (order_->BytesAt(rec, len, 8) & lo_key_mask_) | records_};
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

constexpr uint32_t kRadix = 256;
// Groups this small are put in order by comparing their items.
constexpr uint32_t kSmallGroup = 48;
// Generations smaller than this are ordered on one thread.
constexpr uint32_t kParallelRecords = 16384;
// A generation is cut into this many ranges of keys per thread, so that a
// thread that starts late or runs slowly holds up little.
constexpr int kRangesPerThread = 6;
constexpr int kMaxRanges = 64;  // a range number fits a byte
constexpr int kMaxSlices = 64;
// Items looked at per range to choose where the ranges meet.
constexpr int kSamplesPerRange = 64;

// A type, not a function, so that the sorts inline it.
struct ItemLess {
  bool operator()(const OrderItem& a, const OrderItem& b) const {
    return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo;
  }
};
constexpr ItemLess kLess;

// Key byte k (below the captured bytes) of an item.
inline uint32_t ByteOf(const OrderItem& x, int k) {
  const uint64_t word = k < 8 ? x.hi : x.lo;
  return static_cast<uint32_t>(word >> (56 - 8 * (k & 7))) & (kRadix - 1);
}

// Counts items[0..n) (n >= 1) by key byte k into h; false when they all
// have the same byte there.
bool CountByte(const OrderItem* items, uint32_t n, int k, uint32_t* h) {
  std::fill(h, h + kRadix, 0);
  for (uint32_t i = 0; i < n; ++i) ++h[ByteOf(items[i], k)];
  return h[ByteOf(items[0], k)] != n;
}

// Moves from[0..n) into to[0..n) by key byte k, keeping their order within
// each byte value. `h` holds the counts of CountByte, and on return the
// end of each byte value's group.
void Distribute(const OrderItem* from, OrderItem* to, uint32_t n, int k,
                uint32_t* h) {
  uint32_t sum = 0;
  for (uint32_t v = 0; v < kRadix; ++v) {
    const uint32_t c = h[v];
    h[v] = sum;
    sum += c;
  }
  for (uint32_t i = 0; i < n; ++i) to[h[ByteOf(from[i], k)]++] = from[i];
}

// The order of the captured bytes, most significant byte first: both
// take items[0..n) that are equal in their first k key bytes and in
// storing order, so a group that ties on every captured byte is left as it
// is. Every move keeps storing order among equal bytes.
void SortInPlace(OrderItem* data, OrderItem* scratch, uint32_t n, int k,
                 int bytes);

// Puts from[0..n) in order into to[0..n); `from` is scratch then.
void SortInto(OrderItem* from, OrderItem* to, uint32_t n, int k, int bytes) {
  uint32_t h[kRadix];
  for (;; ++k) {
    if (n <= kSmallGroup || k >= bytes) {
      std::copy(from, from + n, to);
      if (k < bytes) std::sort(to, to + n, kLess);
      return;
    }
    if (CountByte(from, n, k, h)) break;
  }
  Distribute(from, to, n, k, h);
  for (uint32_t v = 0, start = 0; v < kRadix; start = h[v++]) {
    if (h[v] - start > 1) {
      SortInPlace(to + start, from + start, h[v] - start, k + 1, bytes);
    }
  }
}

// Puts data[0..n) in order, with scratch[0..n) to work in.
void SortInPlace(OrderItem* data, OrderItem* scratch, uint32_t n, int k,
                 int bytes) {
  uint32_t h[kRadix];
  for (;; ++k) {
    if (k >= bytes) return;
    if (n <= kSmallGroup) {
      std::sort(data, data + n, kLess);
      return;
    }
    if (CountByte(data, n, k, h)) break;
  }
  Distribute(data, scratch, n, k, h);
  for (uint32_t v = 0, start = 0; v < kRadix; start = h[v++]) {
    if (h[v] > start) {
      SortInto(scratch + start, data + start, h[v] - start, k + 1, bytes);
    }
  }
}

// Generations at least this large, whose captured bytes fill the first
// word, are put in order on one thread by SortWordFirst.
constexpr uint32_t kWordFirstRecords = 16384;
constexpr int kDigitBits = 11;
constexpr uint32_t kDigits = 1u << kDigitBits;
constexpr int kWordPasses = (64 + kDigitBits - 1) / kDigitBits;

// Puts data[0..n), in storing order, in order of their `bytes` (8 or more)
// captured key bytes, with scratch[0..n) to work in: by the first 8 bytes
// in 11-bit digits, least significant first, each pass keeping the order
// of the one before, then each group of equal first words by the rest.
// Text shares its first bytes, so ordered a byte at a time from the first
// most items go through six or seven levels, each a count and a move; here
// one count serves six moves. The counts (48 KB) are on the stack.
void SortWordFirst(OrderItem* data, OrderItem* scratch, uint32_t n, int bytes) {
  uint32_t h[kWordPasses][kDigits] = {};
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t word = data[i].hi;
    for (int p = 0; p < kWordPasses; ++p) {
      ++h[p][(word >> (kDigitBits * p)) & (kDigits - 1)];
    }
  }
  OrderItem* from = data;
  OrderItem* to = scratch;
  for (int p = 0; p < kWordPasses; ++p) {
    const int shift = kDigitBits * p;
    uint32_t* place = h[p];
    // A digit all items share moves nothing.
    if (place[(from[0].hi >> shift) & (kDigits - 1)] == n) continue;
    uint32_t sum = 0;
    for (uint32_t v = 0; v < kDigits; ++v) {
      const uint32_t c = place[v];
      place[v] = sum;
      sum += c;
    }
    for (uint32_t i = 0; i < n; ++i) {
      to[place[(from[i].hi >> shift) & (kDigits - 1)]++] = from[i];
    }
    std::swap(from, to);
  }
  if (from != data) std::copy(from, from + n, data);
  if (bytes <= 8) return;
  for (uint32_t i = 0; i < n;) {
    uint32_t j = i + 1;
    while (j < n && data[j].hi == data[i].hi) ++j;
    if (j - i > 1) SortInPlace(data + i, scratch + i, j - i, 8, bytes);
    i = j;
  }
}

}  // namespace

template <typename ReadAhead>
platform::Status OrderedBlocks::GatherKeyBytes(const OrderItem* items,
                                               uint32_t n, size_t depth,
                                               OrderItem* keyed, bool* repeats,
                                               ReadAhead&& read_ahead) {
  // Two buffers, so the record before stays readable.
  uint8_t scratch[2][80];
  const uint8_t* before = nullptr;
  size_t before_len = 0;
  *repeats = true;
  for (uint32_t i = 0; i < n; ++i) {
    read_ahead(i);
    size_t len;
    const uint8_t* rec = store_->Get(
        static_cast<uint32_t>(items[i].lo & index_mask_), &len, scratch[i & 1]);
    if (rec == nullptr) return store_->error();
    keyed[i] = OrderItem{order_->BytesAt(rec, len, depth), items[i].lo};
    if (i > 0 && *repeats) {
      *repeats = order_->CompareFrom(depth, before, before_len, rec, len) == 0;
    }
    before = rec;
    before_len = len;
  }
  return {};
}

platform::Status OrderedBlocks::OrderByKeyBytes(OrderItem* items, uint32_t n,
                                                size_t depth,
                                                OrderItem* keyed) {
  constexpr uint32_t kAhead = 8;  // records whose bytes are fetched early
  bool repeats;
  if (platform::Status e = GatherKeyBytes(
          items, n, depth, keyed, &repeats,
          [&](uint32_t i) {
            if (i + kAhead < n) {
              store_->Prefetch(
                  static_cast<uint32_t>(items[i + kAhead].lo & index_mask_));
            }
          });
      !e.ok()) {
    return e;
  }
  return repeats ? platform::Status{} : OrderGathered(items, n, depth, keyed);
}

platform::Status OrderedBlocks::OrderGathered(OrderItem* items, uint32_t n,
                                              size_t depth, OrderItem* keyed) {
  // The items differ only in their record numbers, so equal key bytes keep
  // storing order.
  std::sort(keyed, keyed + n, kLess);
  for (uint32_t i = 0; i < n; ++i) items[i].lo = keyed[i].lo;
  depth += 8;
  if (depth >= order_->length()) return {};
  for (uint32_t i = 0; i < n;) {
    uint32_t j = i + 1;
    while (j < n && keyed[j].hi == keyed[i].hi) ++j;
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

platform::Status OrderedBlocks::CompareTies(OrderItem* items, uint32_t n) {
  uint8_t scratch_a[80], scratch_b[80];
  auto less = [&](const OrderItem& x, const OrderItem& y) {
    size_t xl, yl;
    const uint8_t* xr =
        store_->Get(static_cast<uint32_t>(x.lo & index_mask_), &xl, scratch_a);
    const uint8_t* yr =
        store_->Get(static_cast<uint32_t>(y.lo & index_mask_), &yl, scratch_b);
    if (xr == nullptr || yr == nullptr) return x.lo < y.lo;
    const int c = order_->CompareFrom(captured_, xr, xl, yr, yl);
    return c != 0 ? c < 0 : x.lo < y.lo;
  };
  std::sort(items, items + n, less);
  return store_->error();
}

platform::Status OrderedBlocks::OrderTies(OrderItem* items, uint32_t n,
                                          OrderItem* scratch) {
  if (order_->length() <= static_cast<size_t>(captured_)) return {};
  auto in_tie = [&](uint32_t k) {
    return (k > 0 && SameCapturedKey(items[k - 1], items[k])) ||
           (k + 1 < n && SameCapturedKey(items[k], items[k + 1]));
  };
  // The groups are mostly small and far apart in the store: the records of
  // the next groups are asked for while one group is read, and where they
  // are in the store before that.
  struct Ahead {
    uint32_t distance, looked_at = 0, asked = 0;
  } where{32}, record{16};
  uint32_t read = 0;
  // Asks `prefetch` for the tied records up to `a->distance` past the ones
  // read.
  auto ask = [&](Ahead* a, auto prefetch) {
    for (; a->asked < read + a->distance && a->looked_at < n; ++a->looked_at) {
      if (in_tie(a->looked_at)) {
        prefetch(static_cast<uint32_t>(items[a->looked_at].lo & index_mask_));
        ++a->asked;
      }
    }
  };
  auto read_ahead = [&](uint32_t) {
    ++read;
    ask(&where, [&](uint32_t i) { store_->PrefetchWhere(i); });
    ask(&record, [&](uint32_t i) { store_->Prefetch(i); });
  };
  for (uint32_t i = 0; i < n;) {
    uint32_t j = i + 1;
    while (j < n && SameCapturedKey(items[i], items[j])) ++j;
    if (j - i > 1) {
      platform::Status e;
      bool repeats = false;
      if (scratch == nullptr) {
        e = CompareTies(items + i, j - i);
      } else {
        e = GatherKeyBytes(items + i, j - i, captured_, scratch + i, &repeats,
                           read_ahead);
        if (e.ok() && !repeats) {
          e = OrderGathered(items + i, j - i, captured_, scratch + i);
        }
      }
      if (!e.ok()) return e;
    }
    i = j;
  }
  return {};
}

// What the threads ordering one generation share. The generation is cut
// into ranges of keys, where every range ends between two different keys,
// so each range can be put in order by itself: the items are counted by
// range in slices, moved into the spare array range by range, then each
// range is ordered back into the items. The pieces of all three steps are
// taken one by one, by the first thread free; a piece of a step waits
// until the step before is done, which takes no longer than the pieces
// already taken, since every piece of it was taken before.
struct OrderedBlocks::ThreadWork {
  OrderedBlocks* blocks;
  OrderItem* items;
  OrderItem* spare;
  uint32_t n;
  bool ties_too;
  int slices;
  int ranges;
  // Range r holds the items from bounds[r - 1] up to bounds[r]; a bound
  // has record number 0, so equal keys share a range.
  unsigned __int128 bounds[kMaxRanges - 1];
  // By an item's first two key bytes, the lowest and the highest range it
  // may be in: mostly the same, so few items need a look at the bounds.
  uint8_t lowest[1 << 16], highest[1 << 16];
  // Per slice and range: the count, then where its next item goes.
  uint32_t at[kMaxSlices][kMaxRanges];
  uint32_t range_end[kMaxRanges];
  std::atomic<int> next{0};  // the next piece of work to take
  platform::Mutex mutex;
  platform::CondVar changed{&mutex};
  int counted GUARDED_BY(mutex) = 0;      // slices counted
  bool placed GUARDED_BY(mutex) = false;  // at[][] says where the items go
  int moved GUARDED_BY(mutex) = 0;        // slices moved

  static unsigned __int128 Key(const OrderItem& item) {
    return static_cast<unsigned __int128>(item.hi) << 64 | item.lo;
  }
  static uint32_t FirstTwoBytes(unsigned __int128 key) {
    return static_cast<uint32_t>(key >> 112);
  }
  void SetBounds(const OrderItem* sorted_sample) {
    const int count = ranges - 1;
    for (int r = 0; r < count; ++r) {
      bounds[r] = Key(sorted_sample[(r + 1) * kSamplesPerRange]);
    }
    int below = 0, upto = 0;
    for (uint32_t two = 0; two < (1u << 16); ++two) {
      while (below < count && FirstTwoBytes(bounds[below]) < two) ++below;
      upto = std::max(upto, below);
      while (upto < count && FirstTwoBytes(bounds[upto]) == two) ++upto;
      lowest[two] = static_cast<uint8_t>(below);
      highest[two] = static_cast<uint8_t>(upto);
    }
  }
  int RangeOf(const OrderItem& item) const {
    const uint32_t two = static_cast<uint32_t>(item.hi >> 48);
    int r = lowest[two];
    if (r == highest[two]) return r;
    const unsigned __int128 key = Key(item);
    while (r < highest[two] && bounds[r] <= key) ++r;
    return r;
  }
  uint32_t SliceStart(int s) const {
    return static_cast<uint32_t>(uint64_t{n} * s / slices);
  }
  // Turns the counts into places, ranges one after another, each range's
  // items in slice order, which is storing order.
  void Place() {
    uint32_t place = 0;
    for (int r = 0; r < ranges; ++r) {
      for (int s = 0; s < slices; ++s) {
        const uint32_t c = at[s][r];
        at[s][r] = place;
        place += c;
      }
      range_end[r] = place;
    }
  }
  void Count(int t) {
    const uint32_t end = SliceStart(t + 1);
    for (uint32_t i = SliceStart(t); i < end; ++i) ++at[t][RangeOf(items[i])];
    // The last slice counted places them all.
    bool last;
    {
      platform::MutexLock lock(&mutex);
      last = ++counted == slices;
    }
    if (!last) return;
    Place();
    platform::MutexLock lock(&mutex);
    placed = true;
    changed.SignalAll();
  }
  void Move(int t) {
    {
      platform::MutexLock lock(&mutex);
      while (!placed) changed.Wait();
    }
    uint32_t* to = at[t];
    const uint32_t end = SliceStart(t + 1);
    for (uint32_t i = SliceStart(t); i < end; ++i) {
      spare[to[RangeOf(items[i])]++] = items[i];
    }
    platform::MutexLock lock(&mutex);
    if (++moved == slices) changed.SignalAll();
  }
  void Order(int r) {
    {
      platform::MutexLock lock(&mutex);
      while (moved < slices) changed.Wait();
    }
    const uint32_t start = r == 0 ? 0 : range_end[r - 1];
    const uint32_t len = range_end[r] - start;
    if (len == 0) return;
    SortInto(spare + start, items + start, len, 0, blocks->captured_);
    // Every record is in memory, so no read can fail.
    if (ties_too) (void)blocks->OrderTies(items + start, len, spare + start);
  }
};

void OrderedBlocks::WorkerMain(void* arg) {
  ThreadWork* w = static_cast<ThreadWork*>(arg);
  for (;;) {
    const int t = w->next.fetch_add(1, std::memory_order_relaxed);
    if (t < w->slices) {
      w->Count(t);
    } else if (t < 2 * w->slices) {
      w->Move(t - w->slices);
    } else if (t < 2 * w->slices + w->ranges) {
      w->Order(t - 2 * w->slices);
    } else {
      return;
    }
  }
}

void OrderedBlocks::OrderOnThreads(uint32_t n, bool ties_too) {
  const int threads = std::min(threads_, kMaxSlices);
  // About 150 KB and the sample 64 KB, on this thread's stack: nothing
  // here asks for memory that might not be had.
  ThreadWork work{};
  work.blocks = this;
  work.items = items_.data();
  work.spare = spare_items_.data();
  work.n = n;
  work.ties_too = ties_too;
  work.slices = threads;
  work.ranges = std::min(kMaxRanges, threads * kRangesPerThread);
  // The ranges meet at evenly spaced keys of a sorted sample.
  constexpr int kMaxSamples = kMaxRanges * kSamplesPerRange;
  OrderItem sample[kMaxSamples];
  const int samples = work.ranges * kSamplesPerRange;
  for (int i = 0; i < samples; ++i) {
    sample[i] = work.items[uint64_t{n} * i / samples];
    sample[i].lo &= ~index_mask_;
  }
  std::sort(sample, sample + samples, kLess);
  work.SetBounds(sample);
  platform::WorkerThreads helpers;
  helpers.Start(threads - 1, &WorkerMain, &work);
  WorkerMain(&work);
  helpers.Join();
}

// The order of the captured key bytes by radix passes, most significant
// byte first, into the spare array and back; then each group of items
// that tie on all of them in order of the rest of the key. Equal keys end
// up in storing order, which is block order. A large generation is
// ordered on helper threads as well; the order is the same however many
// there are.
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
  OrderItem* items = items_.data();
  platform::Status e;
  if (n < 2) {
    // Nothing to order.
  } else if (!spare_items_.Reserve(n)) {
    // No memory for the scratch array: the same order by comparing, in
    // place.
    std::sort(items, items + n, kLess);
    e = OrderTies(items, n, nullptr);
  } else if (threads_ > 1 && n >= kParallelRecords) {
    // Helpers never read the store's file.
    const bool in_memory = !store_->has_file();
    OrderOnThreads(n, in_memory);
    if (!in_memory) e = OrderTies(items, n, spare_items_.data());
  } else {
    if (n >= kWordFirstRecords && captured_ >= 8) {
      SortWordFirst(items, spare_items_.data(), n, captured_);
    } else {
      SortInPlace(items, spare_items_.data(), n, 0, captured_);
    }
    e = OrderTies(items, n, spare_items_.data());
  }
  if (!e.ok()) return e;
  ordered_ = true;
  return {};
}

}  // namespace velmoran
