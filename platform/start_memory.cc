#include "platform/start_memory.h"

#include <alloca.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {
namespace {

constexpr size_t kPage = 4096;
// The heap block asked for: below the size the C library maps on its own,
// so that it comes from the heap, which it sets up or grows; as large as
// the run time's room for exceptions.
constexpr size_t kHeapProbeBytes = size_t{64} << 10;
// Below this stack limit no reserve is made: the limit is smaller than the
// stack the programs need anyway.
constexpr rlim_t kLeastStackLimit = 2 * kStackReserve;

// The process's address space in use now, from /proc/self/statm (its first
// field, in pages), read with no memory of its own. 0 when it cannot be
// read.
uint64_t AddressSpaceInUse() {
  int fd;
  do {
    fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) return 0;
  char text[128];
  ssize_t n;
  do {
    n = ::read(fd, text, sizeof(text) - 1);
  } while (n == -1 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return 0;
  uint64_t pages = 0;
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    pages = pages * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  return pages * kPage;
}

// True when the address-space limit leaves `bytes` more.
bool RoomFor(uint64_t bytes) {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return true;
  }
  const uint64_t in_use = AddressSpaceInUse();
  return in_use <= limit.rlim_cur && limit.rlim_cur - in_use >= bytes;
}

bool StackLimitAllowsReserve() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_STACK, &limit) != 0) return false;
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= kLeastStackLimit;
}

// Touches every page of kStackReserve bytes below its caller, from the top
// down, so that the kernel grows the stack over them now; it never gives
// them back.
__attribute__((noinline)) void TouchStack() {
  volatile char* area = static_cast<volatile char*>(alloca(kStackReserve));
  for (size_t offset = kStackReserve; offset >= kPage; offset -= kPage) {
    area[offset - 1] = 0;
  }
  area[0] = 0;
}

bool HeapUsable() {
  // Volatile, so that the compiler cannot drop the pair of calls.
  void* volatile block = ::malloc(kHeapProbeBytes);
  if (block == nullptr) return false;
  ::free(block);
  return true;
}

}  // namespace

bool ReserveStartMemory() {
  const bool stack = StackLimitAllowsReserve();
  if (!RoomFor((stack ? kStackReserve : 0) + kHeapProbeBytes)) return false;
  if (stack) TouchStack();
  return HeapUsable();
}

}  // namespace platform
