// The memory a process may still use, from the limits it lives under: its
// address-space and data limits less what it has mapped, the limits of its
// memory cgroup (version 1 or 2, its own and those above it) less what the
// group uses, and the physical memory available. Read through MemoryProbe,
// so tests can give any /proc, /sys and limits.
#ifndef PLATFORM_MEMORY_LIMITS_H_
#define PLATFORM_MEMORY_LIMITS_H_

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

inline constexpr uint64_t kNoMemoryLimit = ~uint64_t{0};

class MemoryProbe {
 public:
  virtual ~MemoryProbe();
  // The text of a file under /proc or /sys; nullopt when it cannot be read.
  virtual std::optional<std::string> ReadText(const std::string& path) = 0;
  // The soft limit of `resource` (RLIMIT_AS, RLIMIT_DATA) in bytes;
  // nullopt when there is none.
  virtual std::optional<uint64_t> SoftLimit(int resource) = 0;
};

// The process's own; never null.
MemoryProbe* RealMemoryProbe();

// Bytes the process may still take by each limit; kNoMemoryLimit where
// that limit is not set or cannot be read.
struct MemoryRoom {
  // RLIMIT_AS less the mapped size, RLIMIT_DATA less the data size.
  uint64_t address_space = kNoMemoryLimit;
  // Below the memory cgroup's limits (v2 memory.max and memory.high, v1
  // memory.limit_in_bytes and memory.memsw.limit_in_bytes) less the
  // group's use, with a quarter left for the page cache of the files the
  // process writes, which the group counts too.
  uint64_t cgroup = kNoMemoryLimit;
  // MemAvailable.
  uint64_t physical = kNoMemoryLimit;

  uint64_t least() const;
};

MemoryRoom ReadMemoryRoom(MemoryProbe* probe);

// MemTotal in bytes; nullopt when it cannot be read.
std::optional<uint64_t> PhysicalMemory(MemoryProbe* probe);

}  // namespace platform

#endif  // PLATFORM_MEMORY_LIMITS_H_
