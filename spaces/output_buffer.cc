#include "spaces/output_buffer.h"

#include <cstring>

namespace spaces {

OutputBuffer::OutputBuffer(platform::FileSystem* fs, int fd, char* buffer,
                           size_t capacity)
    : fs_(fs), fd_(fd), buffer_(buffer), capacity_(capacity) {}

int OutputBuffer::AppendLine(std::string_view text) {
  if (capacity_ - used_ < text.size() + 2) {
    int rc = Flush();
    if (rc < 0) return rc;
  }
  std::memcpy(buffer_ + used_, text.data(), text.size());
  used_ += text.size();
  buffer_[used_++] = '\r';
  buffer_[used_++] = '\n';
  return 0;
}

int OutputBuffer::Flush() {
  if (used_ == 0) return 0;
  ssize_t rc = platform::WriteAllInterruptible(fs_, fd_, buffer_, used_);
  used_ = 0;
  return rc < 0 ? static_cast<int>(rc) : 0;
}

}  // namespace spaces
