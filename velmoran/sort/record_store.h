// The record store: holds each record of the current generation once, in
// chunks of memory, and moves the oldest chunks to an unnamed work file in
// the work directory when the records pass a fixed budget, so memory stays
// flat however many records there are. Generations already written as runs
// may stay as well (pinned), within the same budget, so that their runs
// need carry only references.
#ifndef VELMORAN_SORT_RECORD_STORE_H_
#define VELMORAN_SORT_RECORD_STORE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "velmoran/sort/large_array.h"
#include "velmoran/sort/sort.h"

namespace velmoran {

// Error numbers of the record store, as its failures carry them
// (Status::number()).
inline constexpr int kStoreNoRoom = 1;        // no memory for a record
inline constexpr int kStoreFileFailed = 201;  // its work file failed

class RecordStore {
 public:
  // `fs` and `memory` are not owned. `dir` is the work-directory prefix
  // ("" for the current directory).
  RecordStore(platform::FileSystem* fs, BlockMemory* memory, std::string dir,
              size_t budget);
  ~RecordStore();  // gives back the memory and closes the work file
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // Sets up the empty store (its first chunk and the room to keep chunks
  // for reuse). False when there is no memory.
  bool Init();
  // Holds a record of `len` (<= 80) bytes as number size(). Fails with
  // kStoreNoRoom or kStoreFileFailed. Inline while the current chunk and the
  // bookkeeping have room, which is nearly always.
  platform::Status Add(const uint8_t* bytes, size_t len) {
    if (__builtin_expect(len < room_ && where_.size() < where_.capacity(), 1)) {
      AddToCurrent(bytes, len);
      return {};
    }
    return AddAfterGrowing(bytes, len);
  }
  uint32_t size() const { return static_cast<uint32_t>(where_.size()); }
  // The most records a generation can hold: the bookkeeping grows as
  // records come, and takes room for that many at once when the generation
  // is large.
  void SetMostRecords(size_t n) { most_records_ = n; }
  // The bytes of record `i`: in memory, or read from the work file into
  // `scratch` (80 bytes). Null when the read fails (error() says so).
  const uint8_t* Get(uint32_t i, size_t* len, uint8_t* scratch) {
    return GetRef(where_[i], len, scratch);
  }
  // A hint that record `i` will be read soon. Always inline: a hint that
  // costs a call is worth less than none, and the compiler left it out.
  __attribute__((always_inline)) void Prefetch(uint32_t i) const {
    PrefetchRef(where_[i]);
  }
  void PrefetchWhere(uint32_t i) const { __builtin_prefetch(&where_[i]); }

  // A reference to record `i` that stays valid across Clear() while the
  // record's generation is pinned.
  uint64_t Ref(uint32_t i) const { return where_[i]; }
  static size_t RefSize(uint64_t ref) { return ref & 0xFF; }
  // The bytes of a record known to be in memory.
  const uint8_t* InMemory(uint64_t ref) const {
    return chunks_[ref >> 40].mem + static_cast<uint32_t>(ref >> 8);
  }
  // As Get, for a reference.
  const uint8_t* GetRef(uint64_t ref, size_t* len, uint8_t* scratch) {
    *len = RefSize(ref);
    const uint8_t* mem = chunks_[ref >> 40].mem;
    if (__builtin_expect(mem != nullptr, 1)) {
      return mem + static_cast<uint32_t>(ref >> 8);
    }
    return ReadFromFile(ref, *len, scratch);
  }
  __attribute__((always_inline)) void PrefetchRef(uint64_t ref) const {
    const uint8_t* mem = chunks_[ref >> 40].mem;
    if (mem != nullptr) {
      // Both ends: a record may cross a cache line.
      const uint8_t* p = mem + static_cast<uint32_t>(ref >> 8);
      __builtin_prefetch(p);
      __builtin_prefetch(p + RefSize(ref) - (RefSize(ref) != 0));
    }
  }

  // Keeps the records of the current generation past Clear(), so a run can
  // carry references to them instead of their bytes, when all of them are
  // in memory and the generations kept so far and this one together stay
  // within the budget. Returns whether it did.
  bool Pin();
  // Lets the next Clear() forget the pinned generations too.
  void Unpin();
  // Forgets every record not pinned; keeps the chunks for the next
  // generation.
  void Clear();
  // As Clear(), and gives back the chunks kept for reuse and the
  // bookkeeping of the records: what is pinned stays readable by reference.
  void ClearAndShrink();
  // Moves every record in memory to the work file and gives back all
  // chunks. Fails with kStoreFileFailed.
  platform::Status GiveUpSpace();
  // Gives back all memory and closes the work file. Fails with
  // kStoreFileFailed when the close failed.
  platform::Status Release();

  // The first failure of the store since it was made; success if none.
  const platform::Status& error() const { return error_; }
  size_t chunks_in_memory() const;
  bool has_file() const { return fd_ >= 0; }

  // With `keep`, the records of the current generation never move to the
  // work file and no generation is pinned: Add fails with kStoreNoRoom,
  // noted nowhere, where it would have moved records or found no memory
  // for the next one, so the caller can write the generation out first.
  // Without records in the generation the store still gives up what it
  // keeps for reuse and asks once more. Chunks are then an eighth of the
  // budget, so a generation ends near it. Called before Init().
  void set_keep_in_memory(bool keep);
  // Whether the next Add of `len` bytes would move records to the work
  // file to stay within the budget.
  bool WouldMove(size_t len) const {
    if (chunks_.size() != first_in_memory_ && len <= room_) return false;
    return chunks_.size() - first_in_memory_ >= max_in_memory_;
  }

 private:
  struct Chunk {
    uint8_t* mem;  // null once moved to the file
    uint64_t file_offset;
    uint32_t used;
  };
  // Copies the record into the current chunk and notes where it is.
  // Requires a current chunk with room for `len` bytes and room in where_.
  void AddToCurrent(const uint8_t* bytes, size_t len) {
    Chunk& c = chunks_.back();
    CopyRecord(c.mem + c.used, bytes, len);
    where_.PushBack(current_ref_ | uint64_t{c.used} << 8 | len);
    c.used += static_cast<uint32_t>(len);
    room_ -= len;
  }
  // Copies `len` (<= 80) bytes in pieces of 16, the last one ending at
  // `len`, reading nothing past it: for records of a few dozen bytes this
  // is faster than the string instructions the compiler makes of a memcpy
  // whose length it knows to be short.
  static void CopyRecord(uint8_t* to, const uint8_t* from, size_t len) {
    if (len >= 16) {
      for (size_t i = 16; i < len; i += 16)
        std::memcpy(to + i - 16, from + i - 16, 16);
      std::memcpy(to + len - 16, from + len - 16, 16);
    } else if (len >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + len - 8, from + len - 8, 8);
    } else if (len >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + len - 4, from + len - 4, 4);
    } else if (len > 0) {
      to[0] = from[0];
      to[len / 2] = from[len / 2];
      to[len - 1] = from[len - 1];
    }
  }
  // Add, making room in where_ or starting a chunk first.
  platform::Status AddAfterGrowing(const uint8_t* bytes, size_t len);
  platform::Status NewChunk();
  // Takes a chunk (kept or new) as the current one; false without memory.
  bool AppendChunk();
  // Reads a record whose chunk was moved to the file into `scratch`.
  const uint8_t* ReadFromFile(uint64_t ref, size_t len, uint8_t* scratch);
  platform::Status SpillChunk(Chunk* c);
  // Notes the failure `number` as error() and returns it.
  platform::Status Failed(int number);
  // No memory for the record being added: with the generation kept in
  // memory and records in it, kStoreNoRoom, noted nowhere; otherwise what
  // GiveUpSpace() gives, after which the caller asks again.
  platform::Status OutOfMemory();

  platform::FileSystem* fs_;
  BlockMemory* memory_;
  std::string dir_;
  size_t budget_;
  size_t chunk_size_;
  size_t max_in_memory_;
  // The chunks before pinned_chunks_ hold pinned generations.
  size_t pinned_chunks_ = 0;
  size_t pinned_bytes_ = 0;
  // The work file up to here may hold pinned chunks.
  uint64_t pinned_file_end_ = 0;

  std::vector<Chunk> chunks_;
  // Bytes left in the current chunk (chunks_.back(), in memory); 0 when
  // there is none. Add's inline path takes only records shorter than this,
  // so an empty record never takes it without a chunk.
  size_t room_ = 0;
  uint64_t current_ref_ = 0;  // the current chunk's number, as in where_
  // Chunks from pinned_chunks_ to it are in the file.
  size_t first_in_memory_ = 0;
  std::vector<uint8_t*> free_;  // chunks kept for reuse, within the budget
  // Per record: chunk << 40 | offset in chunk << 8 | length.
  LargeArray<uint64_t> where_;
  size_t most_records_ = 0;
  bool keep_ = false;
  int fd_ = -1;
  uint64_t file_end_ = 0;
  platform::Status error_;
};

}  // namespace velmoran

#endif  // VELMORAN_SORT_RECORD_STORE_H_
