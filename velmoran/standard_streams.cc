#include "velmoran/standard_streams.h"

#include <sys/stat.h>

#include <memory>
#include <new>

namespace velmoran {
namespace {

constexpr size_t kCopyBytes = 256 * 1024;
constexpr int kNoMemory = kStreamNoMemory;

// The path by which the file open as `fd` is opened again; false when there
// is no memory for it.
bool FdPath(int fd, std::string* path) {
  try {
    *path = "/proc/self/fd/" + std::to_string(fd);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::unique_ptr<char[]> NewCopyBuffer() {
  return std::unique_ptr<char[]>(new (std::nothrow) char[kCopyBytes]);
}

}  // namespace

int StandardStreams::MakeUnnamed(platform::ScopedFd* fd) {
  platform::Result<int> opened =
      fs_->OpenTmpFile(work_dir_.empty() ? "." : work_dir_);
  if (!opened.ok()) return UnnamedFileFailure(opened.status());
  *fd = platform::ScopedFd(fs_, *opened);
  return 0;
}

int StandardStreams::PrepareInput(int in_fd, std::string* path) {
  // A regular file read from its start is read where it is, by an open of
  // its own; anything else from where its offset stands, through a copy.
  struct stat st;
  if (fs_->FStat(in_fd, &st).ok() && S_ISREG(st.st_mode) &&
      fs_->Position(in_fd).value_or(-1) == 0) {
    return FdPath(in_fd, path) ? 0 : kNoMemory;
  }
  if (int number = CopyStream(fs_, in_fd, work_dir_, &input_); number != 0) {
    return number;
  }
  return FdPath(input_.get(), path) ? 0 : kNoMemory;
}

int StandardStreams::PrepareOutput(std::string* path) {
  if (int number = MakeUnnamed(&output_); number != 0) return number;
  return FdPath(output_.get(), path) ? 0 : kNoMemory;
}

int StandardStreams::CopyOutput(int out_fd) {
  std::unique_ptr<char[]> buffer = NewCopyBuffer();
  if (!buffer) return kNoMemory;
  return CopyOut(fs_, output_.get(), out_fd, buffer.get(), kCopyBytes);
}

}  // namespace velmoran
