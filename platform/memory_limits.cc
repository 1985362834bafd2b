/*
 * Turns limits and usage figures, read as text through a MemoryProbe, into the bytes the process
 * may still take. ReadMemoryRoom drives the work: it subtracts mapped sizes from the resource
 * limits, asks CgroupRoom about both cgroup versions and takes the available physical memory from
 * /proc/meminfo. CgroupRoom joins the path from OwnCgroup to the mount from FindMount, then walks
 * up the directories with RoomBelow. Text that is missing or does not parse becomes nullopt in the
 * helpers and "no limit" or zero use further up, so a failure never makes the room smaller.
 * Nothing is cached; each call reads the files again.
 */
#include "platform/memory_limits.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// Values from here on mean "no limit" (v1 writes 2^63 less a page).
constexpr uint64_t kUnlimitedFrom = uint64_t{1} << 62;

class RealProbe : public MemoryProbe {
 public:
  std::optional<std::string> ReadText(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buf[4096];
    // Reads until end of file, because files under /proc do not report a usable size beforehand.
    // An error part way drops what was read, so callers never parse a cut-off text.
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0) {
        ::close(fd);
        return std::nullopt;
      }
      if (n == 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
  }
  std::optional<uint64_t> SoftLimit(int resource) override {
    rlimit l;
    // A failed call and an infinite limit give the same answer, so callers need only one test for
    // "nothing to subtract from".
    if (::getrlimit(resource, &l) != 0 || l.rlim_cur == RLIM_INFINITY) {
      return std::nullopt;
    }
    return static_cast<uint64_t>(l.rlim_cur);
  }
};

// Keeps empty parts: n separators give n + 1 parts, and an empty string gives one empty part. The
// views point into the storage behind `s`, which must outlive them.
std::vector<std::string_view> Split(std::string_view s, char at) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t i = s.find(at);
    parts.push_back(s.substr(0, i));
    if (i == std::string_view::npos) return parts;
    s.remove_prefix(i + 1);
  }
}

// Accepts decimal digits only, after dropping the newline that ends a cgroup file. A word such as
// "max" therefore gives nullopt, which RoomBelow takes as no limit. The largest 64-bit value has
// 20 digits, so longer strings are refused at once.
std::optional<uint64_t> Number(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
    s.remove_suffix(1);
  if (s.empty() || s.size() > 20) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, since v * 10 + d could wrap. With v = 1844674407370955161, a last
    // digit of 5 just fits, while 6 lowers the bound to 1844674407370955160 and is refused.
    if (v > (~uint64_t{0} - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// The value in kB of `key` ("VmSize:") in a /proc file of "Key: n kB"
// lines, in bytes.
std::optional<uint64_t> KilobytesOf(const std::string& text,
                                    std::string_view key) {
  for (std::string_view line : Split(text, '\n')) {
    // substr stops at the end of a short line, so lines shorter than the key simply do not match.
    if (line.substr(0, key.size()) != key) continue;
    line.remove_prefix(key.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      line.remove_prefix(1);
    }
    const size_t end = line.find(' ');
    std::optional<uint64_t> kb = Number(line.substr(0, end));
    // The bound keeps the product below 2^62, so it cannot wrap. "VmSize:\t    6144 kB" gives 6144
    // * 1024 = 6291456. The first line with the key decides, even when its number is bad.
    if (kb && *kb < kUnlimitedFrom / 1024) return *kb * 1024;
    return std::nullopt;
  }
  return std::nullopt;
}

// Use can exceed a limit that was lowered later; the unsigned difference would then wrap to a huge
// room, so it stops at zero.
uint64_t Less(uint64_t limit, uint64_t used) {
  return limit > used ? limit - used : 0;
}

// One limit less what is used, from the files of a cgroup directory; no
// limit where a file is missing, says "max" or is beyond kUnlimitedFrom.
uint64_t RoomBelow(MemoryProbe* probe, const std::string& dir,
                   const char* limit_file, const char* usage_file) {
  std::optional<std::string> limit = probe->ReadText(dir + "/" + limit_file);
  if (!limit) return kNoMemoryLimit;
  std::optional<uint64_t> l = Number(*limit);
  if (!l || *l >= kUnlimitedFrom) return kNoMemoryLimit;
  std::optional<std::string> usage = probe->ReadText(dir + "/" + usage_file);
  // Unreadable usage counts as zero, which leaves the whole limit as room.
  std::optional<uint64_t> u = usage ? Number(*usage) : std::nullopt;
  return Less(*l, u.value_or(0));
}

struct CgroupMount {
  std::string root;         // the cgroup the mount shows at its top
  std::string mount_point;  // where
};

// The mount of the cgroup hierarchy of version 2 (`v2`) or of version 1
// with the memory controller, from /proc/self/mountinfo.
std::optional<CgroupMount> FindMount(MemoryProbe* probe, bool v2) {
  std::optional<std::string> info = probe->ReadText("/proc/self/mountinfo");
  if (!info) return std::nullopt;
  for (std::string_view line : Split(*info, '\n')) {
    // The number of optional fields before " - " varies, so each side is split on its own: root
    // and mount point are fields 3 and 4 before it, file system type and super options fields 0
    // and 2 after it.
    const size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    std::vector<std::string_view> before = Split(line.substr(0, dash), ' ');
    std::vector<std::string_view> after = Split(line.substr(dash + 3), ' ');
    if (before.size() < 5 || after.size() < 3) continue;
    if (v2 ? after[0] != "cgroup2" : after[0] != "cgroup") continue;
    if (!v2) {
      bool memory = false;
      for (std::string_view o : Split(after[2], ',')) memory |= o == "memory";
      if (!memory) continue;
    }
    return CgroupMount{std::string(before[3]), std::string(before[4])};
  }
  return std::nullopt;
}

// The process's cgroup path in the hierarchy of version 2 (`v2`, the "0::"
// line) or of the memory controller, from /proc/self/cgroup.
std::optional<std::string> OwnCgroup(MemoryProbe* probe, bool v2) {
  std::optional<std::string> text = probe->ReadText("/proc/self/cgroup");
  if (!text) return std::nullopt;
  for (std::string_view line : Split(*text, '\n')) {
    const size_t a = line.find(':');
    if (a == std::string_view::npos) continue;
    const size_t b = line.find(':', a + 1);
    if (b == std::string_view::npos) continue;
    // In "4:memory:/jobs/sort" the controllers lie between the first two colons and the path is
    // all that follows, further colons included. For "0::/" the controllers are empty, which marks
    // version 2.
    const std::string_view controllers = line.substr(a + 1, b - a - 1);
    bool ours = false;
    if (v2) {
      ours = line.substr(0, a) == "0" && controllers.empty();
    } else {
      for (std::string_view c : Split(controllers, ',')) ours |= c == "memory";
    }
    if (ours) return std::string(line.substr(b + 1));
  }
  return std::nullopt;
}

// The least room under the limits of the process's cgroup and those above
// it, up to the top the mount shows.
uint64_t CgroupRoom(MemoryProbe* probe, bool v2) {
  std::optional<std::string> path = OwnCgroup(probe, v2);
  if (!path) return kNoMemoryLimit;
  std::optional<CgroupMount> mount = FindMount(probe, v2);
  if (!mount) return kNoMemoryLimit;
  std::string below = *path;
  // Inside a cgroup namespace the path starts at the mount's top already.
  if (mount->root != "/" &&
      below.compare(0, mount->root.size(), mount->root) == 0) {
    below.erase(0, mount->root.size());
  }
  uint64_t room = kNoMemoryLimit;
  // For "/jobs/sort" this reads the directories of /jobs/sort, /jobs and finally the mount point
  // itself, where `below` is empty. Stripping trailing slashes first makes a bare "/" count as
  // that last step.
  for (;;) {
    while (!below.empty() && below.back() == '/') below.pop_back();
    const std::string dir = mount->mount_point + below;
    // Both version 2 limits are compared with the same memory.current, so the lower one decides.
    // In version 1 the memsw limit has its own usage counter.
    if (v2) {
      room =
          std::min(room, RoomBelow(probe, dir, "memory.max", "memory.current"));
      room = std::min(room,
                      RoomBelow(probe, dir, "memory.high", "memory.current"));
    } else {
      room = std::min(room, RoomBelow(probe, dir, "memory.limit_in_bytes",
                                      "memory.usage_in_bytes"));
      room = std::min(room, RoomBelow(probe, dir, "memory.memsw.limit_in_bytes",
                                      "memory.memsw.usage_in_bytes"));
    }
    if (below.empty()) return room;
    below.erase(below.rfind('/'));
  }
}

}  // namespace

MemoryProbe::~MemoryProbe() = default;

MemoryProbe* RealMemoryProbe() {
  // Built on first use and shared by all callers, who must not delete it.
  static RealProbe probe;
  return &probe;
}

// An unset limit holds the largest 64-bit value, so it drops out of the minimum unless all three
// are unset.
uint64_t MemoryRoom::least() const {
  return std::min({address_space, cgroup, physical});
}

MemoryRoom ReadMemoryRoom(MemoryProbe* probe) {
  MemoryRoom room;
  std::optional<std::string> status = probe->ReadText("/proc/self/status");
  const std::string text = status.value_or("");
  if (std::optional<uint64_t> as = probe->SoftLimit(RLIMIT_AS)) {
    room.address_space = Less(*as, KilobytesOf(text, "VmSize:").value_or(0));
  }
  // Either limit can stop an allocation, so the smaller remainder is kept.
  if (std::optional<uint64_t> data = probe->SoftLimit(RLIMIT_DATA)) {
    room.address_space =
        std::min(room.address_space,
                 Less(*data, KilobytesOf(text, "VmData:").value_or(0)));
  }
  const uint64_t cgroup =
      std::min(CgroupRoom(probe, /*v2=*/true), CgroupRoom(probe, /*v2=*/false));
  // The "no limit" value must be left alone here, or taking a quarter off would turn it into an
  // ordinary number. A room of 40 MiB becomes 30 MiB.
  if (cgroup != kNoMemoryLimit) room.cgroup = cgroup - cgroup / 4;
  if (std::optional<std::string> info = probe->ReadText("/proc/meminfo")) {
    room.physical =
        KilobytesOf(*info, "MemAvailable:").value_or(kNoMemoryLimit);
  }
  return room;
}

std::optional<uint64_t> PhysicalMemory(MemoryProbe* probe) {
  std::optional<std::string> info = probe->ReadText("/proc/meminfo");
  if (!info) return std::nullopt;
  return KilobytesOf(*info, "MemTotal:");
}

}  // namespace platform
