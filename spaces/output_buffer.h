// The output file's buffer: trimmed lines, each followed by CR LF, reach the
// file a block at a time.
#ifndef SPACES_OUTPUT_BUFFER_H_
#define SPACES_OUTPUT_BUFFER_H_

#include <cstddef>
#include <string_view>

#include "platform/file_system.h"

namespace spaces {

class OutputBuffer {
 public:
  // Writes to `fd` (not owned) through `fs`, collecting up to `capacity`
  // bytes in `buffer` (not owned), which must exceed the longest line + 2.
  // `never_waits` tells that `fd` is a regular file, which takes every
  // write at once: it is written without the wait an interrupt can end.
  OutputBuffer(platform::FileSystem* fs, int fd, char* buffer, size_t capacity,
               bool never_waits = false);

  // Appends `text` and CR LF, writing the block out first when it would
  // overflow. Fails as the failed write did.
  platform::Status AppendLine(std::string_view text);

  // Writes out what is collected; after a failure the bytes not stored
  // are dropped. A write that has to wait (a pipe nobody reads) ends at an
  // interrupt with EINTR: the bytes handed over until
  // then stay written, the rest is dropped; a file that takes the block at
  // once gets all of it, also once the interrupt flag is set.
  platform::Status Flush();

  // The free part of the buffer, for a caller that fills it directly and
  // then calls Commit with the bytes it put there.
  char* room() const { return buffer_ + used_; }
  size_t room_size() const { return capacity_ - used_; }
  void Commit(size_t n) { used_ += n; }

  size_t buffered() const { return used_; }

 private:
  platform::FileSystem* fs_;
  int fd_;
  char* buffer_;
  size_t capacity_;
  bool never_waits_;
  size_t used_ = 0;
};

}  // namespace spaces

#endif  // SPACES_OUTPUT_BUFFER_H_
