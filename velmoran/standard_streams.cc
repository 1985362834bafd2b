#include "velmoran/standard_streams.h"

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <new>

#include "platform/try_grow.h"

namespace velmoran {
namespace {

constexpr size_t kCopyBytes = 256 * 1024;

// The path by which the file open as `fd` is opened again.
platform::Status FdPath(int fd, std::string* path) {
  return platform::TryGrow(
      [&] { *path = "/proc/self/fd/" + std::to_string(fd); });
}

std::unique_ptr<char[]> NewCopyBuffer() {
  return std::unique_ptr<char[]>(new (std::nothrow) char[kCopyBytes]);
}

}  // namespace

platform::Status StandardStreams::MakeUnnamed(platform::ScopedFd* fd) {
  platform::Result<int> opened =
      fs_->OpenTmpFile(work_dir_.empty() ? "." : work_dir_);
  if (!opened.ok()) return opened.status();
  *fd = platform::ScopedFd(fs_, *opened);
  return {};
}

platform::Status StandardStreams::PrepareInput(int in_fd, std::string* path) {
  // A regular file read from its start is read where it is, by an open of
  // its own; anything else from where its offset stands, through a copy.
  struct stat st;
  if (fs_->FStat(in_fd, &st).ok() && S_ISREG(st.st_mode) &&
      fs_->Position(in_fd).value_or(-1) == 0) {
    return FdPath(in_fd, path);
  }
  if (platform::Status rc = CopyStream(fs_, in_fd, work_dir_, &input_);
      !rc.ok()) {
    return rc;
  }
  return FdPath(input_.get(), path);
}

platform::Status StandardStreams::PrepareOutput(std::string* path) {
  if (platform::Status rc = MakeUnnamed(&output_); !rc.ok()) return rc;
  return FdPath(output_.get(), path);
}

platform::Status StandardStreams::CopyOutput(int out_fd) {
  std::unique_ptr<char[]> buffer = NewCopyBuffer();
  if (!buffer) {
    return platform::Status::SystemError(platform::FsOp::kNone, ENOMEM);
  }
  return CopyOut(fs_, output_.get(), out_fd, buffer.get(), kCopyBytes);
}

}  // namespace velmoran
