/*
 * Turns one fault kind and a call index into a planned failure of the base class, then adds what
 * must outlast that single call. After a short write the disk can stay full, and after an EIO the
 * closes and unlinks can fail too. Both effects are worked out from the base's call record and
 * failure count, so no extra state is kept.
 */
#include "platform/injected_fault_testutil.h"

#include <cerrno>

namespace platform {

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kEio:
      return "EIO";
    case Fault::kEnospc:
      return "ENOSPC";
    case Fault::kShortWrite:
      return "short write";
    case Fault::kShortThenFull:
      return "short write, then full";
    case Fault::kEioThenCleanupFails:
      return "EIO, cleanup failing";
  }
  return "?";
}

bool WriteOnly(Fault fault) {
  return fault == Fault::kShortWrite || fault == Fault::kShortThenFull;
}

// A short write gives 0 because the call itself succeeds, only with fewer bytes.
int FaultError(Fault fault) {
  switch (fault) {
    case Fault::kEio:
    case Fault::kEioThenCleanupFails:
      return EIO;
    case Fault::kEnospc:
    case Fault::kShortThenFull:
      return ENOSPC;
    case Fault::kShortWrite:
      return 0;
  }
  return 0;
}

InjectedFaultFileSystem::InjectedFaultFileSystem(int index, Fault fault)
    : FaultyFileSystem(RealFileSystem()), index_(index), fault_(fault) {
  if (WriteOnly(fault)) {
    FailCall(index, 0, /*short_write=*/true);
  } else {
    FailCall(index, FaultError(fault));
  }
}

// True only once the chosen call is on record and was a write. With index_ 2, two recorded calls
// (0 and 1) give false, so call 2 still reaches the base to be cut short; from three on, writes
// are refused.
bool InjectedFaultFileSystem::FullAfterShort() const {
  return fault_ == Fault::kShortThenFull && index_ >= 0 &&
         static_cast<int>(calls().size()) > index_ &&
         calls()[index_].op == FsOp::kWrite;
}

bool InjectedFaultFileSystem::CleanupFails() const {
  return fault_ == Fault::kEioThenCleanupFails && failures() > 0;
}

Result<size_t> InjectedFaultFileSystem::PWrite(int fd, const void* buf,
                                               size_t n, off_t offset) {
  if (FullAfterShort()) return Status::SystemError(FsOp::kWrite, ENOSPC);
  return FaultyFileSystem::PWrite(fd, buf, n, offset);
}

Result<size_t> InjectedFaultFileSystem::Write(int fd, const void* buf,
                                              size_t n) {
  if (FullAfterShort()) return Status::SystemError(FsOp::kWrite, ENOSPC);
  return FaultyFileSystem::Write(fd, buf, n);
}

Result<size_t> InjectedFaultFileSystem::WriteInterruptible(int fd,
                                                           const void* buf,
                                                           size_t n) {
  if (FullAfterShort()) return Status::SystemError(FsOp::kWrite, ENOSPC);
  return FaultyFileSystem::WriteInterruptible(fd, buf, n);
}

Status InjectedFaultFileSystem::Close(int fd) {
  // Asked before the base call, because that close may itself be the injected failure and raise
  // the count. The base still gets the descriptor, even when EIO is reported.
  bool fails = CleanupFails();
  Status rc = FaultyFileSystem::Close(fd);
  return fails ? Status::SystemError(FsOp::kClose, EIO) : rc;
}

Status InjectedFaultFileSystem::Unlink(const std::string& path) {
  // Returns without reaching the base, so the file stays in place.
  if (CleanupFails()) return Status::SystemError(FsOp::kUnlink, EIO);
  return FaultyFileSystem::Unlink(path);
}

// Requires k < calls.size(); the index is not checked.
std::string DescribeFault(const std::vector<FsCall>& calls, size_t k,
                          Fault fault) {
  return std::to_string(k) + " " + FsOpName(calls[k].op) + " " + calls[k].path +
         ": " + FaultName(fault);
}

}  // namespace platform
