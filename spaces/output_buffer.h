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
  OutputBuffer(platform::FileSystem* fs, int fd, char* buffer, size_t capacity);

  // Appends `text` and CR LF, writing the block out first when it would
  // overflow. Fails as the failed write did.
  platform::Status AppendLine(std::string_view text);

  // Writes out what is collected (a block put aside first); after a failure
  // the bytes not stored are dropped. A write that has to wait (a pipe nobody
  // reads) ends at an interrupt with EINTR: the bytes handed over until then
  // stay written, the rest is dropped; a file that takes the block at once gets
  // all of it, also once the interrupt flag is set.
  platform::Status Flush();

  // The free part of the buffer, for a caller that fills it directly and
  // then calls Commit with the bytes it put there.
  char* room() const { return buffer_ + used_; }
  size_t room_size() const { return capacity_ - used_; }
  void Commit(size_t n) { used_ += n; }

  size_t buffered() const { return used_; }

  // A second buffer of the same capacity (not owned), so that a full block
  // can wait to be written while the lines go on into the other one.
  void set_spare(char* spare) { spare_ = spare; }
  // Puts the collected block aside to be written by WriteAside() and goes on
  // in the spare buffer. Requires a spare buffer and no block put aside.
  void PutAside();
  // Writes the block put aside, if any, as Flush() would; after a failure
  // it is dropped.
  platform::Status WriteAside();

 private:
  platform::FileSystem* fs_;
  int fd_;
  char* buffer_;
  size_t capacity_;
  size_t used_ = 0;
  char* spare_ = nullptr;
  size_t aside_ = 0;  // the bytes put aside in spare_
};

}  // namespace spaces

#endif  // SPACES_OUTPUT_BUFFER_H_
