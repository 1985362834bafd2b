#include "velmoran/taglines/stream_copy.h"

#include <cerrno>

namespace velmoran {
namespace {

int FillFailure(const platform::Status& rc) {
  return rc.Is(ENOSPC) || rc.Is(EFBIG) || rc.Is(EDQUOT) ? kStreamDiskFull
                                                        : kStreamWorkFileFailed;
}

}  // namespace

int CopyStream(platform::FileSystem* fs, int in_fd, const std::string& dir,
               platform::ScopedFd* copy) {
  platform::Result<int> opened = fs->OpenTmpFile(dir.empty() ? "." : dir);
  if (!opened.ok()) return FillFailure(opened.status());
  platform::ScopedFd fd(fs, *opened);
  platform::Status rc = platform::CopyToEnd(fs, in_fd, fd.get());
  if (rc.Is(EINTR)) return kStreamInterrupted;
  if (rc.op() == platform::FsOp::kNone && rc.Is(ENOMEM)) {
    return kStreamNoMemory;
  }
  if (rc.op() == platform::FsOp::kRead) return kStreamReadFailed;
  if (!rc.ok()) return FillFailure(rc);
  *copy = std::move(fd);
  return 0;
}

}  // namespace velmoran
