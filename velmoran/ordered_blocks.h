// The ordered trees of one generation (the records stored since the last
// run): each memory block holds, for the records stored while it was the
// current block, their numbers relative to its first record. A block is put
// in key order when it fills (and the last one when the generation is
// read); equal keys keep their storing order. Reading the blocks merged in
// block order (BlockSource) gives the generation in order.
#ifndef VELMORAN_ORDERED_BLOCKS_H_
#define VELMORAN_ORDERED_BLOCKS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velmoran/record_store.h"
#include "velmoran/sort.h"
#include "velmoran/sort_key.h"

namespace velmoran {

class OrderedBlocks {
 public:
  enum class Slot {
    kOk,        // the current block has room for one more record
    kFull,      // no further block: max_blocks in use, or no memory
    kNoMemory,  // no block in use, and none could be had
  };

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
  // orders the block when it is full. Returns 0 or the store's error.
  int Append();
  // Orders the block not yet in order. Returns 0 or the store's error.
  int OrderAll();
  // Gives back every block.
  void Release();

  int blocks_in_use() const { return static_cast<int>(blocks_.size()); }
  uint32_t records() const { return records_; }
  uint32_t capacity() const { return capacity_; }
  // Block b in key order (after OrderAll): count(b) relative numbers.
  const uint16_t* block(int b) const { return blocks_[b]; }
  uint32_t count(int b) const { return counts_[b]; }
  // The key prefixes of block b's records in the block's order.
  const uint64_t* prefixes(int b) const {
    return sorted_prefixes_.data() + static_cast<size_t>(b) * capacity_;
  }

 private:
  int Order(int b);

  struct Item {
    uint64_t prefix;
    uint32_t index;
  };

  BlockMemory* memory_;
  uint32_t block_size_;
  int max_blocks_;
  uint32_t capacity_;
  RecordStore* store_;
  const KeyOrder* order_;

  std::vector<uint16_t*> blocks_;
  std::vector<uint32_t> counts_;
  int ordered_ = 0;  // blocks before it are in order
  uint32_t records_ = 0;
  std::vector<Item> items_, spare_items_;
  std::vector<uint64_t>
      sorted_prefixes_;  // kept beside the blocks for the merge
};

// The records of one ordered block, a merge Source (merge.h).
class BlockSource {
 public:
  BlockSource(const OrderedBlocks* blocks, int b, RecordStore* store,
              const KeyOrder* order)
      : entries_(blocks->block(b)),
        count_(blocks->count(b)),
        prefixes_(blocks->prefixes(b)),
        base_(static_cast<uint32_t>(b) * blocks->capacity()),
        store_(store),
        order_(order) {}

  bool done() const { return done_; }
  uint64_t prefix() const { return prefix_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool Advance() {
    if (pos_ == count_) {
      done_ = true;
      return true;
    }
    if (pos_ + 8 < count_) store_->PrefetchWhere(base_ + entries_[pos_ + 8]);
    if (pos_ + 4 < count_) store_->Prefetch(base_ + entries_[pos_ + 4]);
    prefix_ = prefixes_[pos_];
    data_ = store_->Get(base_ + entries_[pos_++], &size_, scratch_);
    return data_ != nullptr;
  }

 private:
  const uint16_t* entries_;
  uint32_t count_;
  const uint64_t* prefixes_;
  uint32_t base_;
  RecordStore* store_;
  const KeyOrder* order_;
  uint32_t pos_ = 0;
  bool done_ = false;
  uint64_t prefix_ = 0;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint8_t scratch_[80];
};

}  // namespace velmoran

#endif  // VELMORAN_ORDERED_BLOCKS_H_
