// Run files: records in key order, written and read through large buffers.
// A run holds either the records themselves, each as one length byte and
// the record's bytes, or references (8 bytes each) to records that the
// record store keeps pinned.
#ifndef VELMORAN_SORT_RUN_FILE_H_
#define VELMORAN_SORT_RUN_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/file_system.h"
#include "velmoran/sort/record_store.h"
#include "velmoran/sort/sort_key.h"

namespace velmoran {

// How a run holds one record: its length byte and its bytes, or its
// reference from RecordStore::Ref. Each Put writes at `at` and returns the
// bytes it took (RunRecordBytes / kRunRefBytes).
inline constexpr size_t kRunRefBytes = sizeof(uint64_t);
inline size_t RunRecordBytes(size_t len) { return 1 + len; }
inline size_t PutRunRecord(uint8_t* at, const uint8_t* data, size_t len) {
  at[0] = static_cast<uint8_t>(len);
  std::memcpy(at + 1, data, len);
  return RunRecordBytes(len);
}
inline size_t PutRunRef(uint8_t* at, uint64_t ref) {
  std::memcpy(at, &ref, kRunRefBytes);
  return kRunRefBytes;
}

// Appends records at the descriptor's position. `buffer` (`capacity` >= 81
// bytes) is not owned.
class RunWriter {
 public:
  RunWriter(platform::FileSystem* fs, int fd, uint8_t* buffer, size_t capacity)
      : fs_(fs), fd_(fd), buffer_(buffer), capacity_(capacity) {}
  // Fails as a write of the buffer failed (see platform::WriteAll).
  platform::Status Add(const uint8_t* data, size_t len);
  // Appends a reference from RecordStore::Ref; fails as Add.
  platform::Status AddRef(uint64_t ref);
  // Writes what is buffered; fails as Add.
  platform::Status Finish();

 private:
  platform::FileSystem* fs_;
  int fd_;
  uint8_t* buffer_;
  size_t capacity_;
  size_t used_ = 0;
};

// Reads the records of a run from the descriptor's position (the caller
// seeks to the start); a merge Source (merge.h). `buffer` (`capacity` >= 81
// bytes) is not owned. With `store` the run holds references to its
// records, otherwise the records.
class RunReader {
 public:
  RunReader(platform::FileSystem* fs, int fd, uint8_t* buffer, size_t capacity,
            const KeyOrder* order, RecordStore* store = nullptr)
      : fs_(fs),
        fd_(fd),
        buffer_(buffer),
        capacity_(capacity),
        order_(order),
        store_(store) {}

  bool done() const { return done_; }
  uint64_t prefix() const { return prefix_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // False when a read failed or the file ends inside a record: the merge's
  // test of a source, made once a record; the merge reports any failed run
  // as the sort's work files failing.
  bool Advance();
  // As Advance() when the next record (or the end) is settled from what
  // was read already and the record is in memory, then true; otherwise
  // false, with nothing changed. Reads no file: a helper thread may call it.
  bool AdvanceInMemory();

 private:
  // Makes at least `need` bytes available from pos_ unless the file ends.
  bool Fill(size_t need);
  bool AdvanceRef();
  // Takes the record of `len` bytes at pos_, whole in the buffer.
  void TakeRecord(size_t len);
  // Takes the reference at pos_, whole in the buffer; false when its record
  // could not be read.
  bool TakeRef();

  platform::FileSystem* fs_;
  int fd_;
  uint8_t* buffer_;
  size_t capacity_;
  const KeyOrder* order_;
  RecordStore* store_;
  size_t pos_ = 0;
  size_t fill_ = 0;
  bool eof_ = false;
  bool done_ = false;
  uint64_t prefix_ = 0;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint8_t scratch_[80];
};

}  // namespace velmoran

#endif  // VELMORAN_SORT_RUN_FILE_H_
