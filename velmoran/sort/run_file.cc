#include "velmoran/sort/run_file.h"

#include <cstring>

namespace velmoran {

platform::Status RunWriter::Add(const uint8_t* data, size_t len) {
  if (used_ + RunRecordBytes(len) > capacity_) {
    if (platform::Status rc = Finish(); !rc.ok()) return rc;
  }
  used_ += PutRunRecord(buffer_ + used_, data, len);
  return {};
}

platform::Status RunWriter::AddRef(uint64_t ref) {
  if (used_ + kRunRefBytes > capacity_) {
    if (platform::Status rc = Finish(); !rc.ok()) return rc;
  }
  used_ += PutRunRef(buffer_ + used_, ref);
  return {};
}

platform::Status RunWriter::Finish() {
  if (used_ == 0) return {};
  platform::Status rc = platform::WriteAll(fs_, fd_, buffer_, used_);
  used_ = 0;
  return rc;
}

bool RunReader::Fill(size_t need) {
  if (fill_ - pos_ >= need || eof_) return true;
  std::memmove(buffer_, buffer_ + pos_, fill_ - pos_);
  fill_ -= pos_;
  pos_ = 0;
  while (fill_ < need && !eof_) {
    platform::Result<size_t> r =
        fs_->Read(fd_, buffer_ + fill_, capacity_ - fill_);
    if (!r.ok()) return false;
    if (*r == 0) eof_ = true;
    fill_ += *r;
  }
  return true;
}

namespace {
constexpr size_t kRef = kRunRefBytes;
constexpr size_t kRecordMost = 80;
}  // namespace

bool RunReader::AdvanceRef() {
  if (!Fill(kRef)) return false;
  if (fill_ == pos_) {
    done_ = true;
    return true;
  }
  if (fill_ - pos_ < kRef) return false;  // cut short
  return TakeRef();
}

bool RunReader::TakeRef() {
  constexpr size_t kAhead = 16;  // references whose records are fetched early
  uint64_t ref;
  std::memcpy(&ref, buffer_ + pos_, kRef);
  pos_ += kRef;
  if (fill_ - pos_ >= kAhead * kRef) {
    uint64_t ahead;
    std::memcpy(&ahead, buffer_ + pos_ + (kAhead - 1) * kRef, kRef);
    store_->PrefetchRef(ahead);
  }
  data_ = store_->GetRef(ref, &size_, scratch_);
  if (data_ == nullptr) return false;
  prefix_ = order_->Prefix(data_, size_);
  return true;
}

void RunReader::TakeRecord(size_t len) {
  // The heads of a merge come from many places at once, too many for the
  // hardware to follow each: a few records ahead are asked for here. A hint
  // past the buffer's end is harmless.
  __builtin_prefetch(buffer_ + pos_ + 320);
  data_ = buffer_ + pos_ + 1;
  size_ = len;
  prefix_ = order_->Prefix(data_, size_);
  pos_ += 1 + len;
}

bool RunReader::Advance() {
  if (done_) return true;
  if (store_ != nullptr) return AdvanceRef();
  if (!Fill(1)) return false;
  if (fill_ == pos_) {
    done_ = true;
    return true;
  }
  size_t len = buffer_[pos_];
  if (!Fill(1 + len)) return false;
  if (fill_ - pos_ < 1 + len || len > kRecordMost) return false;  // cut short
  TakeRecord(len);
  return true;
}

bool RunReader::AdvanceInMemory() {
  if (done_) return true;
  const size_t left = fill_ - pos_;
  if (left == 0) {
    if (!eof_) return false;
    done_ = true;
    return true;
  }
  if (store_ != nullptr) {
    // Without a work file every record of the store is in memory.
    if (left < kRef || store_->has_file()) return false;
    return TakeRef();
  }
  size_t len = buffer_[pos_];
  if (left < 1 + len || len > kRecordMost) return false;
  TakeRecord(len);
  return true;
}

}  // namespace velmoran
