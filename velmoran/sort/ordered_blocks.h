// The ordered trees of one generation (the records stored since the last
// run): the records stored while each memory block was the current one, in
// key order, equal keys in their storing order. The generation is put in
// order when it is read, in one pass over all its records: since the blocks
// are filled one after another, that is the order of the blocks merged with
// ties to the lower block. GenerationSource reads the generation in that
// order.
#ifndef VELMORAN_SORT_ORDERED_BLOCKS_H_
#define VELMORAN_SORT_ORDERED_BLOCKS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velmoran/sort/large_array.h"
#include "velmoran/sort/record_store.h"
#include "velmoran/sort/sort.h"
#include "velmoran/sort/sort_key.h"

namespace velmoran {

// What the order of a generation is worked out on: a record's first key
// bytes, taken when it is stored, and its number in the generation. Items
// compare as (hi, lo): as the keys' first bytes, then as stored.
struct OrderItem {
  uint64_t hi;  // key bytes 0 to 7, big-endian
  uint64_t lo;  // the next key bytes above the record's number
};

class OrderedBlocks {
 public:
  enum class Slot {
    kOk,        // the current block has room for one more record
    kFull,      // no further record: max_blocks in use, the generation
                // holds most_records(), or no memory
    kNoMemory,  // no block in use, and none could be had
  };
  // A block comes with room for its records' items; without the memory for
  // both there is no block.

  // None of the pointers is owned. Records per block: block_size / 2, at
  // most 65,536. A generation holds at most `most_records` records (0:
  // what the blocks hold), so its arrays stay within a memory budget.
  OrderedBlocks(BlockMemory* memory, uint32_t block_size, int max_blocks,
                RecordStore* store, const KeyOrder* order,
                uint64_t most_records = 0);
  ~OrderedBlocks();  // gives back the blocks
  OrderedBlocks(const OrderedBlocks&) = delete;
  OrderedBlocks& operator=(const OrderedBlocks&) = delete;

  // Makes room for the next record, starting a block when needed.
  Slot Reserve();
  // Counts the record just stored (store number == records() before);
  // `rec` and `len` are its bytes. Requires kOk from Reserve() since the
  // last Append().
  void Append(const uint8_t* rec, size_t len);
  // Puts the generation in order, unless it is since the last Append().
  // Fails as the store did. Without memory for its scratch array it sorts
  // in place, more slowly.
  platform::Status OrderAll();
  // Gives back every block.
  void Release();
  // As Release(), and gives back the arrays kept across generations.
  void ReleaseAll();

  // Threads that may order a generation (1 or more); 1 until set.
  void set_threads(int n) { threads_ = n < 1 ? 1 : n; }

  int blocks_in_use() const { return static_cast<int>(blocks_.size()); }
  uint32_t records() const { return records_; }
  uint32_t capacity() const { return capacity_; }
  // The most records a generation can hold.
  uint64_t most_records() const { return most_records_; }
  // After OrderAll: the store number of the i-th record of the generation
  // in key order.
  uint32_t sorted_index(uint32_t i) const {
    return static_cast<uint32_t>(items_[i].lo & index_mask_);
  }

 private:
  BlockMemory* memory_;
  uint32_t block_size_;
  int max_blocks_;
  uint32_t capacity_;
  uint64_t most_records_;
  // The low index_bits_ of an item's `lo` are its record's number; above
  // them, whole key bytes from byte 8 on, to captured_ bytes in all.
  int index_bits_;
  uint64_t index_mask_;
  uint64_t lo_key_mask_;
  int captured_;
  RecordStore* store_;
  const KeyOrder* order_;

  // The blocks are the memory of a generation, one for each capacity_
  // records: they are what max_blocks counts, and a block that cannot be
  // had is where the sort runs out of block memory. The order itself is
  // kept in items_.
  std::vector<void*> blocks_;
  std::vector<uint32_t> counts_;  // records of each block
  uint32_t records_ = 0;
  bool ordered_ = false;

  bool SameCapturedKey(const OrderItem& a, const OrderItem& b) const {
    return a.hi == b.hi && ((a.lo ^ b.lo) & ~index_mask_) == 0;
  }
  // Puts the sorted items[0..n) in full key order where they tie on every
  // captured byte. With `scratch` (room for n) 8 key bytes at a time, else
  // by comparing the records. Fails as the store did.
  platform::Status OrderTies(OrderItem* items, uint32_t n, OrderItem* scratch);
  // Puts items[0..n), whose keys are known equal in their first `depth`
  // bytes and which are in storing order, in key order, then storing
  // order: 8 key bytes at a time, each record read once per step, `keyed`
  // (room for n) holding the bytes beside each item. Fails as the store
  // did.
  platform::Status OrderByKeyBytes(OrderItem* items, uint32_t n, size_t depth,
                                   OrderItem* keyed);
  // Sets keyed[i] to 8 bytes of items[i]'s key from `depth` on beside the
  // item, for each i < n, calling read_ahead(i) before each read; `repeats`
  // tells whether the keys are all equal from there on. Fails as the store
  // did.
  template <typename ReadAhead>
  platform::Status GatherKeyBytes(const OrderItem* items, uint32_t n,
                                  size_t depth, OrderItem* keyed, bool* repeats,
                                  ReadAhead&& read_ahead);
  // The rest of OrderByKeyBytes, once the bytes are gathered.
  platform::Status OrderGathered(OrderItem* items, uint32_t n, size_t depth,
                                 OrderItem* keyed);
  // As OrderTies, for one group of ties, by comparing the records.
  platform::Status CompareTies(OrderItem* items, uint32_t n);
  // Puts items_[0..n) in order of the captured bytes on worker threads
  // and this one, with spare room for n; with `ties_too` also in full key
  // order, which requires every record in memory.
  void OrderOnThreads(uint32_t n, bool ties_too);
  struct ThreadWork;
  static void WorkerMain(void* arg);

  int threads_ = 1;
  // Kept across generations, so their memory is touched only once; the
  // spare is the scratch the order is worked out in.
  LargeArray<OrderItem> items_, spare_items_;
};

// The records of a generation in key order. With
// `lazy`, which requires every record of the generation in memory, a head's
// bytes are looked up only when asked for (a merge that passes on
// references needs them only to compare equal prefixes).
class GenerationSource {
 public:
  GenerationSource(const OrderedBlocks* blocks, RecordStore* store,
                   bool lazy = false)
      : blocks_(blocks),
        count_(blocks->records()),
        store_(store),
        lazy_(lazy) {}

  bool done() const { return done_; }
  const uint8_t* data() const { return lazy_ ? store_->InMemory(ref_) : data_; }
  size_t size() const { return RecordStore::RefSize(ref_); }
  // The head's reference in the record store.
  uint64_t ref() const { return ref_; }
  bool Advance() {
    if (pos_ == count_) {
      done_ = true;
      return true;
    }
    ref_ = store_->Ref(blocks_->sorted_index(pos_++));
    if (pos_ + 16 < count_) {
      store_->PrefetchWhere(blocks_->sorted_index(pos_ + 16));
    }
    if (lazy_) return true;
    if (pos_ + 8 < count_) store_->Prefetch(blocks_->sorted_index(pos_ + 8));
    size_t size;
    data_ = store_->GetRef(ref_, &size, scratch_);
    return data_ != nullptr;
  }

 private:
  const OrderedBlocks* blocks_;
  uint32_t count_;
  RecordStore* store_;
  bool lazy_;
  uint32_t pos_ = 0;
  bool done_ = false;
  uint64_t ref_ = 0;
  const uint8_t* data_ = nullptr;
  uint8_t scratch_[80];
};

}  // namespace velmoran

#endif  // VELMORAN_SORT_ORDERED_BLOCKS_H_
