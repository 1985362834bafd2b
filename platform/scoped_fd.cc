/*
 * Closes an owned descriptor, at once or when another is moved in.
 */
#include "platform/scoped_fd.h"

namespace platform {

ScopedFd& ScopedFd::operator=(ScopedFd&& other) noexcept {
  if (this != &other) {
    IgnoreError(Close());  // as the destructor
    fs_ = other.fs_;
    fd_ = other.Release();
  }
  return *this;
}

Status ScopedFd::Close() {
  if (fd_ < 0) return {};
  // Release() comes first, so a failed close is not repeated by the destructor.
  return fs_->Close(Release());
}

}  // namespace platform
