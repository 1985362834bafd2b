/*
 * Checks the arithmetic and the file lookups of ReadMemoryRoom against made-up /proc and cgroup
 * texts, with no dependence on the machine running the tests. Each test fills the maps of a
 * FakeProbe, reads the room, and often changes an entry and reads again, which works because
 * nothing is remembered between reads. The figures are chosen so that the expected results come
 * out in simple fractions of a MiB.
 */
#include "platform/memory_limits.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <map>

namespace platform {
namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// A path or resource missing from the maps acts as an unreadable file or an unset limit, so a test
// lists only what matters to it.
class FakeProbe : public MemoryProbe {
 public:
  std::optional<std::string> ReadText(const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end()) return std::nullopt;
    return it->second;
  }
  std::optional<uint64_t> SoftLimit(int resource) override {
    auto it = limits.find(resource);
    if (it == limits.end()) return std::nullopt;
    return it->second;
  }
  std::map<std::string, std::string> files;
  std::map<int, uint64_t> limits;
};

constexpr const char* kStatus =
    "Name:\tvelmoran\nVmPeak:\t    9000 kB\nVmSize:\t    6144 kB\n"
    "VmData:\t    1024 kB\n";
constexpr const char* kMeminfo =
    "MemTotal:       24000000 kB\nMemFree:        20000000 kB\n"
    "MemAvailable:    2097152 kB\n";
// A v1 hierarchy with the memory controller, and a v2 one beside it
// without (as on a hybrid system).
constexpr const char* kMountinfo =
    "22 1 0:20 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
    "30 22 0:26 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"
    "31 22 0:27 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
    "32 22 0:28 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n";

TEST(MemoryLimitsTest, NoLimitsLeaveTheAvailableMemory) {
  FakeProbe p;
  p.files["/proc/self/status"] = kStatus;
  p.files["/proc/meminfo"] = kMeminfo;
  MemoryRoom room = ReadMemoryRoom(&p);
  EXPECT_EQ(room.address_space, kNoMemoryLimit);
  EXPECT_EQ(room.cgroup, kNoMemoryLimit);
  EXPECT_EQ(room.least(), 2048 * kMiB);
  EXPECT_EQ(PhysicalMemory(&p), uint64_t{24000000} * 1024);
}

TEST(MemoryLimitsTest, AddressSpaceAndDataLimitsLessWhatIsMapped) {
  FakeProbe p;
  p.files["/proc/self/status"] = kStatus;
  p.limits[RLIMIT_AS] = 12 * kMiB;
  // 12 MiB less the 6144 kB of VmSize leaves 6. The data limit below leaves 4 - 1 = 3, which is
  // smaller and wins.
  EXPECT_EQ(ReadMemoryRoom(&p).address_space, 6 * kMiB);
  p.limits[RLIMIT_DATA] = 4 * kMiB;
  EXPECT_EQ(ReadMemoryRoom(&p).address_space, 3 * kMiB);
  p.limits[RLIMIT_AS] = 4 * kMiB;  // less than is mapped
  EXPECT_EQ(ReadMemoryRoom(&p).least(), 0u);
}

TEST(MemoryLimitsTest, CgroupV1LimitsOfTheGroupAndThoseAboveIt) {
  FakeProbe p;
  p.files["/proc/self/mountinfo"] = kMountinfo;
  // The "0::/" line also gives a version 2 path, but no limit files exist under the unified mount,
  // so only version 1 counts.
  p.files["/proc/self/cgroup"] = "4:memory:/jobs/sort\n3:cpu:/\n0::/\n";
  const std::string own = "/sys/fs/cgroup/memory/jobs/sort/";
  const std::string up = "/sys/fs/cgroup/memory/jobs/";
  // This is 2^63 - 4096, above kUnlimitedFrom, and so reads as no limit.
  p.files[own + "memory.limit_in_bytes"] = "9223372036854771712\n";
  p.files[own + "memory.memsw.limit_in_bytes"] = "9223372036854771712\n";
  EXPECT_EQ(ReadMemoryRoom(&p).cgroup, kNoMemoryLimit);
  // Only the parent group is limited here: 64 - 24 = 40 MiB, found by walking up from the
  // process's own group.
  p.files[up + "memory.memsw.limit_in_bytes"] = "67108864\n";
  p.files[up + "memory.memsw.usage_in_bytes"] = "25165824\n";
  EXPECT_EQ(ReadMemoryRoom(&p).cgroup, 30 * kMiB);  // 40 less a quarter
  p.files[own + "memory.limit_in_bytes"] = "33554432\n";
  p.files[own + "memory.usage_in_bytes"] = "1048576\n";
  // The group's own 32 - 1 = 31 MiB is now below the parent's 40, and a quarter off leaves 23.25.
  EXPECT_EQ(ReadMemoryRoom(&p).cgroup, 31 * kMiB - 31 * kMiB / 4);
}

TEST(MemoryLimitsTest, CgroupV2MaxAndHigh) {
  FakeProbe p;
  p.files["/proc/self/mountinfo"] =
      "30 1 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
  p.files["/proc/self/cgroup"] = "0::/user.slice/job\n";
  const std::string own = "/sys/fs/cgroup/user.slice/job/";
  p.files[own + "memory.max"] = "max\n";
  p.files[own + "memory.high"] = "max\n";
  p.files[own + "memory.current"] = "4194304\n";
  EXPECT_EQ(ReadMemoryRoom(&p).cgroup, kNoMemoryLimit);
  p.files[own + "memory.max"] = "71303168\n";  // 68 MiB
  // 68 - 4 = 64 MiB, less a quarter. With memory.high at 36 the room is 32, which gives 24.
  EXPECT_EQ(ReadMemoryRoom(&p).cgroup, 48 * kMiB);
  p.files[own + "memory.high"] = "37748736\n";  // 36 MiB
  EXPECT_EQ(ReadMemoryRoom(&p).cgroup, 24 * kMiB);
}

// Inside a cgroup namespace the process's path is "/" and the mount shows
// its own group at the top.
TEST(MemoryLimitsTest, CgroupNamespaceReadsTheMountsTop) {
  FakeProbe p;
  p.files["/proc/self/mountinfo"] =
      "30 1 0:26 /job /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n";
  p.files["/proc/self/cgroup"] = "0::/\n";
  // The path "/" does not start with the mount's root "/job", so nothing is cut from it and the
  // limit is read at the mount point: 32 MiB less a quarter.
  p.files["/sys/fs/cgroup/memory.max"] = "33554432\n";
  p.files["/sys/fs/cgroup/memory.current"] = "0\n";
  EXPECT_EQ(ReadMemoryRoom(&p).cgroup, 24 * kMiB);
}

}  // namespace
}  // namespace platform
