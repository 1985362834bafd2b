#include "spaces/output_buffer.h"

#include <cstring>

namespace spaces {

OutputBuffer::OutputBuffer(platform::FileSystem* fs, int fd, char* buffer,
                           size_t capacity, bool never_waits)
    : fs_(fs),
      fd_(fd),
      buffer_(buffer),
      capacity_(capacity),
      never_waits_(never_waits) {}

platform::Status OutputBuffer::AppendLine(std::string_view text) {
  if (capacity_ - used_ < text.size() + 2) {
    platform::Status rc = Flush();
    if (!rc.ok()) return rc;
  }
  std::memcpy(buffer_ + used_, text.data(), text.size());
  used_ += text.size();
  buffer_[used_++] = '\r';
  buffer_[used_++] = '\n';
  return {};
}

platform::Status OutputBuffer::Flush() {
  if (used_ == 0) return {};
  platform::Status rc =
      never_waits_ ? platform::WriteAll(fs_, fd_, buffer_, used_)
                   : platform::WriteAllInterruptible(fs_, fd_, buffer_, used_);
  used_ = 0;
  return rc;
}

}  // namespace spaces
