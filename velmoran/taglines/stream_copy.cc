#include "velmoran/taglines/stream_copy.h"

#include <cerrno>

#include "platform/interrupt.h"

namespace velmoran {
int UnnamedFileFailure(const platform::Status& rc) {
  return rc.Is(ENOSPC) || rc.Is(EFBIG) || rc.Is(EDQUOT) ? kStreamDiskFull
                                                        : kStreamWorkFileFailed;
}

int CopyStream(platform::FileSystem* fs, int in_fd, const std::string& dir,
               platform::ScopedFd* copy) {
  platform::Result<int> opened = fs->OpenTmpFile(dir.empty() ? "." : dir);
  if (!opened.ok()) return UnnamedFileFailure(opened.status());
  platform::ScopedFd fd(fs, *opened);
  platform::Status rc = platform::CopyToEnd(fs, in_fd, fd.get());
  if (rc.Is(EINTR)) return kStreamInterrupted;
  if (rc.op() == platform::FsOp::kNone && rc.Is(ENOMEM)) {
    return kStreamNoMemory;
  }
  if (rc.op() == platform::FsOp::kRead) return kStreamReadFailed;
  if (!rc.ok()) return UnnamedFileFailure(rc);
  *copy = std::move(fd);
  return 0;
}

int CopyOut(platform::FileSystem* fs, int from, int out, char* buffer,
            size_t buffer_bytes) {
  for (off_t at = 0;;) {
    if (platform::InterruptPending()) return kStreamInterrupted;
    platform::Result<size_t> got = fs->PRead(from, buffer, buffer_bytes, at);
    if (!got.ok()) return kStreamWorkFileFailed;
    if (*got == 0) return 0;
    platform::Status rc = platform::WriteAllInterruptible(fs, out, buffer, *got);
    if (rc.Is(EINTR)) return kStreamInterrupted;
    if (!rc.ok()) return kStreamWriteFailed;
    at += static_cast<off_t>(*got);
  }
}

}  // namespace velmoran
