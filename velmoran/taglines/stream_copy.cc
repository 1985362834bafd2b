/*
 * Moves bytes between a descriptor and an unnamed file, and turns a failed step into an error
 * number. CopyStream fills a new file from an input; CopyOut reads such a file by position and
 * writes it on through the caller's buffer. Both hand back the failed step's Status, whose
 * operation and errno then select the number.
 */
#include "velmoran/taglines/stream_copy.h"

#include <cerrno>

#include "platform/interrupt.h"

namespace velmoran {
namespace {

bool NoMemory(const platform::Status& rc) {
  // ENOMEM from a read or a write does not count here; it keeps the number of that step.
  return rc.op() == platform::FsOp::kNone && rc.Is(ENOMEM);
}

}  // namespace

int UnnamedFileFailure(const platform::Status& rc) {
  return rc.Is(ENOSPC) || rc.Is(EFBIG) || rc.Is(EDQUOT) ? kStreamDiskFull
                                                        : kStreamWorkFileFailed;
}

platform::Status CopyStream(platform::FileSystem* fs, int in_fd,
                            const std::string& dir, platform::ScopedFd* copy) {
  platform::Result<int> opened = fs->OpenTmpFile(dir.empty() ? "." : dir);
  if (!opened.ok()) return opened.status();
  // Holds the new file until the copy is complete, so a failure on the way does not leave it open.
  platform::ScopedFd fd(fs, *opened);
  if (platform::Status rc = platform::CopyToEnd(fs, in_fd, fd.get());
      !rc.ok()) {
    return rc;
  }
  *copy = std::move(fd);
  return {};
}

int CopyStreamErrorNumber(const platform::Status& rc) {
  if (NoMemory(rc)) return kStreamNoMemory;
  if (rc.op() == platform::FsOp::kRead) return kStreamReadFailed;
  return UnnamedFileFailure(rc);
}

platform::Status CopyOut(platform::FileSystem* fs, int from, int out,
                         char* buffer, size_t buffer_bytes) {
  for (off_t at = 0;;) {
    // Looked at before each read, so an interrupt already pending ends the copy with nothing
    // written.
    if (platform::InterruptPending()) {
      return platform::Status::SystemError(platform::FsOp::kWrite, EINTR);
    }
    platform::Result<size_t> got = fs->PRead(from, buffer, buffer_bytes, at);
    if (!got.ok()) return got.status();
    // Zero bytes mean the end of the file; an empty file succeeds without a write.
    if (*got == 0) return {};
    platform::Status rc = platform::WriteAllInterruptible(fs, out, buffer, *got);
    if (!rc.ok()) return rc;
    at += static_cast<off_t>(*got);
  }
}

int CopyOutErrorNumber(const platform::Status& rc) {
  return NoMemory(rc) ? kStreamNoMemory : kStreamWriteFailed;
}

}  // namespace velmoran
