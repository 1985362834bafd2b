// Every allocation of a sort refused in turn, of any kind: the global
// operator new (every container, string and object the sort and the
// tag-line files make) and the sort's block memory count as one sequence.
// Refused once, and refused from then on, the sort must complete or fail
// with a number of its failure table for memory, leave no work file behind,
// give back all block memory, never change the input, and never touch an
// old output unless it completes. Refused from then on, the number must be
// that of the same refusal made once: only the first failure is reported.
//
// This file replaces operator new for the whole program, so it is a test
// program of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "velmoran/sort/sort.h"
#include "velmoran/sort/sort_testutil.h"
#include "velmoran/tagline_sort.h"
#include "velmoran/taglines/tagline_file.h"

namespace {

// The allocations counted while a sort runs; one of them, or every one
// from it on, refused.
struct AllocationCount {
  bool armed = false;
  long count = 0;
  long refuse_from = -1;
  bool lasting = false;
} g_allocations;

bool Refused() {
  AllocationCount& a = g_allocations;
  if (!a.armed) return false;
  const long index = a.count++;
  return index == a.refuse_from || (a.lasting && index > a.refuse_from);
}

void* Allocate(std::size_t n) {
  if (Refused()) return nullptr;
  return std::malloc(n == 0 ? 1 : n);
}

void* AllocateAligned(std::size_t n, std::align_val_t a) {
  if (Refused()) return nullptr;
  void* p = nullptr;
  const std::size_t alignment =
      std::max(static_cast<std::size_t>(a), sizeof(void*));
  return ::posix_memalign(&p, alignment, n == 0 ? 1 : n) == 0 ? p : nullptr;
}

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return Allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return Allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = AllocateAligned(n, a)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
  if (void* p = AllocateAligned(n, a)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a,
                   const std::nothrow_t&) noexcept {
  return AllocateAligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a,
                     const std::nothrow_t&) noexcept {
  return AllocateAligned(n, a);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t,
                     const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t,
                       const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace velmoran {
namespace {

using testing::ReadFile;
using testing::ScopedTempDir;
using testing::SmallLimits;
using testing::TaglineText;
using testing::TestLimits;
using testing::WriteFile;

// The program's block memory, its requests counted and refused with the
// rest; it counts what is not given back.
class CountedBlockMemory : public BlockMemory {
 public:
  void* Get(size_t n) override {
    if (Refused()) return nullptr;
    void* p = RealBlockMemory()->Get(n);
    outstanding_ += p != nullptr;
    return p;
  }
  void Put(void* p) override {
    outstanding_ -= p != nullptr;
    RealBlockMemory()->Put(p);
  }
  long outstanding() const { return outstanding_; }

 private:
  long outstanding_ = 0;
};

struct Scenario {
  const char* name;
  int records;
  SortLimits limits;
  bool same_file;
  const char* tmp;  // "" for the current directory
};

// Small limits with helper threads, whatever the cores, and room for the
// records in memory, so runs are gathered and merged on helpers.
SortLimits WithHelpers(size_t record_budget) {
  SortLimits l = TestLimits(66, record_budget);
  l.threads = 2;
  return l;
}

const Scenario kScenarios[] = {
    {"tiny", 2, SortLimits{}, false, ""},
    {"multi-run, helpers, references", 230, WithHelpers(4096), false, ""},
    {"multi-run, helpers, records", 230, WithHelpers(600), false, ""},
    {"multi-run, TMP", 230, SmallLimits(), false,
     "work-directory-named-at-length"},
    {"multi-run, same file", 150, SmallLimits(), true, ""},
};

std::string Line(int i, int n) {
  std::string line = "R";
  line += std::to_string(100000 + (i * 7919) % n);
  if (i % 5 == 0) line += "\x01x";  // written back behind a NUL
  return line;
}

std::string Text(std::vector<std::string> lines, bool sorted) {
  if (sorted) std::stable_sort(lines.begin(), lines.end());
  return TaglineText(lines);
}

constexpr const char* kOldOutput = "old output\r\n";

class SortAllocationTest : public ::testing::Test {
 protected:
  SortAllocationTest() { platform::ClearInterruptPending(); }

  void Prepare(const Scenario& s) {
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove_all(e.path());
    }
    std::vector<std::string> lines;
    for (int i = 0; i < s.records; ++i) lines.push_back(Line(i, s.records));
    input_ = Text(lines, false);
    sorted_ = Text(lines, true);
    WriteFile("IN.TXT", input_);
    if (!s.same_file) WriteFile("OUT.TXT", kOldOutput);
    if (*s.tmp != '\0') std::filesystem::create_directory(s.tmp);
  }

  // One sort with allocation `refuse_from` refused (once, or from then on);
  // -1 refuses none. Returns the result; *allocations: how many were
  // counted.
  SortResult Run(const Scenario& s, long refuse_from, bool lasting,
                 long* allocations = nullptr) {
    char in_name[kNameLength], out_name[kNameLength];
    std::memset(in_name, ' ', kNameLength);
    std::memset(out_name, ' ', kNameLength);
    const char* out_typed = s.same_file ? "in.txt" : "OUT.TXT";
    std::memcpy(in_name, "IN.TXT", 6);
    std::memcpy(out_name, out_typed, std::strlen(out_typed));
    char in_area[kRecordSize], out_area[kRecordSize];
    TaglineFile in("TAGLINE-FILE-IN", in_name, in_area,
                   platform::RealFileSystem());
    TaglineFile out("TAGLINE-FILE-OUT", out_name, out_area,
                    platform::RealFileSystem());
    const TaglineSort r{&in, &out, AscendingKey()};
    CountedBlockMemory memory;
    SortEnvironment env{platform::RealFileSystem(), std::nullopt, &memory};
    if (*s.tmp != '\0') env.tmp = s.tmp;
    g_allocations = AllocationCount{true, 0, refuse_from, lasting};
    const SortResult result = SortTaglines(r, env, s.limits);
    const long counted = g_allocations.count;
    g_allocations = AllocationCount{};

    if (allocations != nullptr) *allocations = counted;
    EXPECT_FALSE(in.is_open());
    EXPECT_FALSE(out.is_open());
    EXPECT_EQ(memory.outstanding(), 0) << "block memory not given back";
    return result;
  }

  // What must hold after any end of a sort.
  void CheckFiles(const Scenario& s, bool completed) {
    const std::string in = ReadFile("IN.TXT");
    if (s.same_file) {
      EXPECT_EQ(in, completed ? sorted_ : input_) << "the same file";
    } else {
      EXPECT_EQ(in, input_) << "the input changed";
      EXPECT_EQ(ReadFile("OUT.TXT"), completed ? sorted_ : kOldOutput);
    }
    std::vector<std::string> left;
    for (const auto& e :
         std::filesystem::recursive_directory_iterator(dir_.path())) {
      std::string n = e.path().filename().string();
      if (n != "IN.TXT" && n != "OUT.TXT" && n != s.tmp) left.push_back(n);
    }
    EXPECT_EQ(left, std::vector<std::string>{}) << "work files left";
  }

  ScopedTempDir dir_;
  std::string input_, sorted_;
};

TEST_F(SortAllocationTest, EveryAllocationRefusedInTurn) {
  long injected = 0;
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    Prepare(s);
    long allocations = 0;
    SortResult clean = Run(s, -1, false, &allocations);
    ASSERT_EQ(clean.end, SortEnd::kCompleted) << clean.error_number;
    CheckFiles(s, true);
    ASSERT_GT(allocations, 10);
    std::printf("%s: %ld allocations\n", s.name, allocations);
    for (long k = 0; k < allocations; ++k) {
      std::optional<SortResult> once;
      for (bool lasting : {false, true}) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " +
                     std::to_string(allocations) +
                     (lasting ? " and every later one" : "") + " refused");
        Prepare(s);
        SortResult r = Run(s, k, lasting);
        ++injected;
        ASSERT_NE(r.end, SortEnd::kInterrupted);
        if (r.end == SortEnd::kFailed) {
          EXPECT_TRUE(r.error_number == 223 || r.error_number == 116 ||
                      r.error_number == 1)
              << "error number " << r.error_number;
        }
        if (lasting && once->end == SortEnd::kFailed) {
          EXPECT_EQ(r.end, SortEnd::kFailed);
          EXPECT_EQ(r.error_number, once->error_number)
              << "not the first failure";
        }
        CheckFiles(s, r.end == SortEnd::kCompleted);
        if (!lasting) once = r;
      }
    }
  }
  std::printf("allocations refused in sorts: %ld\n", injected);
}

}  // namespace
}  // namespace velmoran
