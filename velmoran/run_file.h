// Run files: records in key order, each as one length byte and the
// record's bytes, written and read through large buffers.
#ifndef VELMORAN_RUN_FILE_H_
#define VELMORAN_RUN_FILE_H_

#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"
#include "velmoran/sort_key.h"

namespace velmoran {

// Appends records at the descriptor's position. `buffer` (`capacity` >= 81
// bytes) is not owned.
class RunWriter {
 public:
  RunWriter(platform::FileSystem* fs, int fd, uint8_t* buffer, size_t capacity)
      : fs_(fs), fd_(fd), buffer_(buffer), capacity_(capacity) {}
  // False when a write failed.
  bool Add(const uint8_t* data, size_t len);
  // Writes what is buffered; false when a write failed.
  bool Finish();

 private:
  platform::FileSystem* fs_;
  int fd_;
  uint8_t* buffer_;
  size_t capacity_;
  size_t used_ = 0;
};

// Reads the records of a run from the descriptor's position (the caller
// seeks to the start); a merge Source (merge.h). `buffer` (`capacity` >= 81
// bytes) is not owned.
class RunReader {
 public:
  RunReader(platform::FileSystem* fs, int fd, uint8_t* buffer, size_t capacity,
            const KeyOrder* order)
      : fs_(fs), fd_(fd), buffer_(buffer), capacity_(capacity), order_(order) {}

  bool done() const { return done_; }
  uint64_t prefix() const { return prefix_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // False when a read failed or the file ends inside a record.
  bool Advance();

 private:
  // Makes at least `need` bytes available from pos_ unless the file ends.
  bool Fill(size_t need);

  platform::FileSystem* fs_;
  int fd_;
  uint8_t* buffer_;
  size_t capacity_;
  const KeyOrder* order_;
  size_t pos_ = 0;
  size_t fill_ = 0;
  bool eof_ = false;
  bool done_ = false;
  uint64_t prefix_ = 0;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace velmoran

#endif  // VELMORAN_RUN_FILE_H_
