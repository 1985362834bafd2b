/*
 * Packs length-prefixed records into a buffer that is written out when the next one does not fit,
 * and unpacks them again through a refilled buffer.
 */
#include "velmoran/run_file.h"

#include <cstring>

namespace velmoran {

bool RunWriter::Add(const uint8_t* data, size_t len) {
  if (used_ + 1 + len > capacity_ && !Finish()) return false;
  buffer_[used_] = static_cast<uint8_t>(len);
  std::memcpy(buffer_ + used_ + 1, data, len);
  used_ += 1 + len;
  return true;
}

bool RunWriter::Finish() {
  if (used_ == 0) return true;
  ssize_t w = platform::WriteAll(fs_, fd_, buffer_, used_);
  used_ = 0;
  return w >= 0;
}

bool RunReader::Fill(size_t need) {
  if (fill_ - pos_ >= need || eof_) return true;
  // Moves the unread bytes to the front, so a record's data() pointer holds only until the next
  // Advance.
  std::memmove(buffer_, buffer_ + pos_, fill_ - pos_);
  fill_ -= pos_;
  pos_ = 0;
  while (fill_ < need && !eof_) {
    ssize_t r = fs_->Read(fd_, buffer_ + fill_, capacity_ - fill_);
    if (r < 0) return false;
    if (r == 0) eof_ = true;
    fill_ += static_cast<size_t>(r);
  }
  return true;
}

bool RunReader::Advance() {
  if (done_) return true;
  if (!Fill(1)) return false;
  // An end exactly between two records is the normal end of the run.
  if (fill_ == pos_) {
    done_ = true;
    return true;
  }
  size_t len = buffer_[pos_];
  if (!Fill(1 + len)) return false;
  if (fill_ - pos_ < 1 + len || len > 80) return false;  // cut short
  data_ = buffer_ + pos_ + 1;
  size_ = len;
  prefix_ = order_->Prefix(data_, size_);
  pos_ += 1 + len;
  return true;
}

}  // namespace velmoran
