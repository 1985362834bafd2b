// For tests that fail one platform call of a run in turn: the faulty file
// system with a few ways of failing the chosen call, among them two that
// take more than one call (a short write followed by a full disk, and a
// failure after which every close and delete fails too).
#ifndef PLATFORM_INJECTED_FAULT_TESTUTIL_H_
#define PLATFORM_INJECTED_FAULT_TESTUTIL_H_

#include <string>

#include "platform/faulty_file_system.h"

namespace platform {

enum class Fault {
  kEio,
  kEnospc,
  kShortWrite,           // a write stores half its bytes; later ones work
  kShortThenFull,        // a write stores half; every later write ENOSPC
  kEioThenCleanupFails,  // EIO, and every later close and delete fails
};

const char* FaultName(Fault fault);
// True for the faults that only a write can take.
bool WriteOnly(Fault fault);
// The error number the failed call reports (0 for a short write alone).
int FaultError(Fault fault);

// Fails call `index` (counted from 0, as FaultyFileSystem counts) of the
// real file system with `fault`; index < 0 fails nothing.
class InjectedFaultFileSystem : public FaultyFileSystem {
 public:
  InjectedFaultFileSystem(int index, Fault fault);

  Result<size_t> PWrite(int fd, const void* buf, size_t n,
                        off_t offset) override;
  Result<size_t> Write(int fd, const void* buf, size_t n) override;
  Result<size_t> WriteInterruptible(int fd, const void* buf, size_t n) override;
  Status Close(int fd) override;
  Status Unlink(const std::string& path) override;

 private:
  bool FullAfterShort() const;
  bool CleanupFails() const;

  int index_;
  Fault fault_;
};

}  // namespace platform

#endif  // PLATFORM_INJECTED_FAULT_TESTUTIL_H_
