// An open file descriptor owned: closed through its file system when the
// owner goes, unless it is given up first.
#ifndef PLATFORM_SCOPED_FD_H_
#define PLATFORM_SCOPED_FD_H_

#include "platform/file_system.h"
#include "platform/status.h"

namespace platform {

class ScopedFd {
 public:
  ScopedFd() = default;
  // Owns `fd` (-1: nothing); `fs` must outlive the ownership.
  ScopedFd(FileSystem* fs, int fd) : fs_(fs), fd_(fd) {}
  // A descriptor still owned here was not handed on: its owner's path
  // failed or did not need it, so a failed close tells nothing more.
  ~ScopedFd() { IgnoreError(Close()); }
  ScopedFd(ScopedFd&& other) noexcept : fs_(other.fs_), fd_(other.Release()) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept;
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it; nothing is owned after.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor now; success when none was owned.
  Status Close();

 private:
  FileSystem* fs_ = nullptr;
  int fd_ = -1;
};

}  // namespace platform

#endif  // PLATFORM_SCOPED_FD_H_
