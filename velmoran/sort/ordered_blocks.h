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

class OrderedBlocks {
 public:
  enum class Slot {
    kOk,        // the current block has room for one more record
    kFull,      // no further block: max_blocks in use, or no memory
    kNoMemory,  // no block in use, and none could be had
  };
  // A block comes with room for its records' items; without the memory for
  // both there is no block.

  // None of the pointers is owned. Records per block: block_size / 2, at
  // most 65,536.
  OrderedBlocks(BlockMemory* memory, uint32_t block_size, int max_blocks,
                RecordStore* store, const KeyOrder* order);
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
    return static_cast<uint32_t>(items_[i] & index_mask_);
  }

 private:
  BlockMemory* memory_;
  uint32_t block_size_;
  int max_blocks_;
  uint32_t capacity_;
  uint64_t most_records_;
  // An item is the key prefix's top bits above the record's number in the
  // generation: items order as the keys' first bytes, then as stored.
  int index_bits_;
  uint64_t index_mask_;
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
  // An item with 8 bytes of its record's key, from where the items of its
  // group stop being known equal.
  struct KeyedItem {
    uint64_t key;
    uint64_t item;
  };
  // Puts items[0..n), whose keys are known equal in their first `depth`
  // bytes, in key order, then storing order: 8 key bytes at a time, each
  // record read once per step. Requires keyed_ with room for n. Fails as
  // the store did.
  platform::Status OrderByKeyBytes(uint64_t* items, uint32_t n, size_t depth,
                                   KeyedItem* keyed);

  // Puts items[0..n), whose top 32 bits are in order, in key order. With
  // `keyed` (room for n) 8 key bytes at a time, else by whole keys.
  platform::Status OrderEqualTopBits(uint64_t* items, uint32_t n,
                                     KeyedItem* keyed);
  struct GroupWork;
  // A thread's share of ordering a generation; `arg` is a GroupWork.
  static void OrderGroups(void* arg);

  int threads_ = 1;
  // Kept across generations, so their memory is touched only once.
  LargeArray<uint64_t> items_, spare_items_;
  LargeArray<KeyedItem> keyed_;  // as large as the largest group so far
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
