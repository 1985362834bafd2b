// For tests that fail one platform call of a run in turn: the faulty file
// system with a few ways of failing the chosen call, among them two that
// take more than one call (a short write followed by a full disk, and a
// failure after which every close and delete fails too).
#ifndef PLATFORM_INJECTED_FAULT_TESTUTIL_H_
#define PLATFORM_INJECTED_FAULT_TESTUTIL_H_

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/faulty_file_system_testutil.h"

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

// The faults a sweep gives each call, in this order.
inline constexpr Fault kSweptFaults[] = {
    Fault::kEio, Fault::kEnospc, Fault::kShortWrite, Fault::kShortThenFull,
    Fault::kEioThenCleanupFails};

// "k op path: fault", naming a faulty run of a sweep.
std::string DescribeFault(const std::vector<FsCall>& calls, size_t k,
                          Fault fault);

// A clean run, then every call of it failed in turn with every fault.
// `run(fs)` makes one run on `fs` and returns its outcome. The clean run is
// made on a file system that fails nothing, and `check_clean(outcome,
// calls)` checks it (false: no sweep). Then for each call k of the clean
// run and each fault a call of its kind can take (a short write only for a
// write), `expect(calls, k, fault)` says what the run must give (an empty
// optional: the run is not made), the run is made with call k failed, and
// `check(expected, outcome, calls, k, fault)` checks it. Returns the faulty
// runs made.
template <typename Run, typename CheckClean, typename Expect, typename Check>
int SweepFaults(Run run, CheckClean check_clean, Expect expect, Check check) {
  InjectedFaultFileSystem clean(-1, Fault::kEio);
  const auto clean_outcome = run(&clean);
  const std::vector<FsCall> calls = clean.calls();
  if (!check_clean(clean_outcome, calls)) return 0;
  int runs = 0;
  for (size_t k = 0; k < calls.size(); ++k) {
    for (Fault fault : kSweptFaults) {
      if (WriteOnly(fault) && calls[k].op != FsOp::kWrite) continue;
      const auto expected = expect(calls, k, fault);
      if (!expected) continue;
      SCOPED_TRACE(DescribeFault(calls, k, fault));
      InjectedFaultFileSystem fs(static_cast<int>(k), fault);
      const auto outcome = run(&fs);
      ++runs;
      check(*expected, outcome, calls, k, fault);
    }
  }
  return runs;
}

}  // namespace platform

#endif  // PLATFORM_INJECTED_FAULT_TESTUTIL_H_
