// Every platform call of a sort made to fail in turn: the sort must end
// with the error number that belongs to that call (or complete, where the
// failure is one the sort recovers from), report only that first failure,
// leave no work file behind and never change the input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/faulty_file_system_testutil.h"
#include "platform/injected_fault_testutil.h"
#include "platform/interrupt.h"
#include "velmoran/sort/sort.h"
#include "velmoran/sort/sort_testutil.h"
#include "velmoran/tagline_sort.h"
#include "velmoran/taglines/tagline_file.h"

namespace velmoran {
namespace {

using platform::Fault;
using platform::FaultName;
using platform::FsCall;
using platform::FsOp;
using testing::FakeBlockMemory;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::SmallLimits;
using testing::TaglineText;
using testing::WriteFile;

// A sort to take apart.
struct Scenario {
  const char* name;
  const char* in_name;
  const char* out_name;  // "" for the same file as the input
  const char* out_typed;
  int records;
  SortLimits limits;
  const char* tmp;  // "" for none; otherwise a directory made for it
};

std::vector<std::string> Records(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) {
    std::string line = "R" + std::to_string(100000 + (i * 7919) % n);
    if (i % 5 == 0)
      line +=
          "\x01"
          "ctl";  // written back behind a NUL
    v.push_back(line);
  }
  return v;
}

std::string Base(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool StartsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
bool IsWorkFile(const std::string& path) {
  return StartsWith(Base(path), "$SORT");
}
// The name the sorted file takes for a moment before it replaces the file
// read of a same-file sort.
bool IsReplacement(const std::string& path) {
  return StartsWith(Base(path), ".") && EndsWith(path, ".new");
}
// The unnamed file of a same-file sort, beside the file read.
bool IsSortedFile(const std::string& path) { return path == "<tmpfile>"; }
bool IsCreationStep(FsOp op) {
  return op == FsOp::kOpen || op == FsOp::kStat || op == FsOp::kLock ||
         op == FsOp::kTruncate || op == FsOp::kChmod;
}

struct Expected {
  bool completed;
  int number;
  const char* why;
};

// What failing call `k` of the clean run `calls` must give. `in_path` and
// `out_path` are the paths the tag-line files were opened with.
Expected ExpectedFor(const std::vector<FsCall>& calls, size_t k, Fault fault,
                     const std::string& in_path, const std::string& out_path,
                     bool same_file) {
  const FsCall& c = calls[k];
  const bool full = fault == Fault::kEnospc || fault == Fault::kShortThenFull;
  const int open_code = full ? 9 : 24;   // no directory entry / other refusal
  const int write_code = full ? 7 : 24;  // disk full / other
  if (fault == Fault::kShortWrite) {
    return {true, 0, "a short write is retried and stores the rest"};
  }
  if (same_file && IsSortedFile(c.path)) {
    switch (c.op) {
      case FsOp::kOpenTmpFile:
        return {true, 0, "the sorted file is made in TMP instead"};
      case FsOp::kWrite:
      case FsOp::kReserve:
        break;  // as for any output, below
      case FsOp::kStat:
      case FsOp::kChmod:
      case FsOp::kAttributes:
        return {true, 0, "the sorted file is copied over the file read"};
      case FsOp::kClose:
        return {false, 23, "the sorted file's close, after it took the place"};
      default:
        return {false, 24, "the sorted file at the close"};
    }
  } else if (c.path.find("<tmpfile>") != std::string::npos) {
    return {false, 201, "the record store's work file"};
  }
  if (c.op == FsOp::kLink || c.op == FsOp::kRename) {
    if (IsReplacement(c.path.substr(0, c.path.find(" -> ")))) {
      return {true, 0, "the sorted file is copied over the file read"};
    }
    return {false, 223, "a work file cannot be renamed"};
  }
  if (IsWorkFile(c.path)) {
    const std::string base = Base(c.path);
    if (EndsWith(base, ".TMP")) {
      if (IsCreationStep(c.op)) {
        return {true, 0, "the claim moves on to the next letter"};
      }
      return {false, 223, "the claim file cannot be closed or deleted"};
    }
    if (IsCreationStep(c.op) && base[base.size() - 3] == '0' &&
        !EndsWith(base, ".000")) {
      return {true, 0, "the spare takes the place of the run file"};
    }
    return {false, 223, "a run file or the spare"};
  }
  if (c.op == FsOp::kListDir) {
    return {false, 24, "the directory cannot be searched for the name"};
  }
  // The input is opened through its directory and read; what it holds then
  // is let go when the output is opened.
  size_t input_read = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].op == FsOp::kRead && calls[i].path == in_path) input_read = i;
  }
  const bool input = k <= input_read;
  if (c.op == FsOp::kClose && !input && (c.path == "." || c.path == in_path)) {
    return {true, 0, "a descriptor only held is let go"};
  }
  const std::string& path = input ? in_path : out_path;
  // A name is looked up before it is opened: a failed look-up is followed
  // by a look-up of the name in upper case, or a search of the directory.
  bool opened = false;
  for (size_t i = input ? 0 : input_read + 1; i < k; ++i) {
    opened |= calls[i].op == FsOp::kOpen && calls[i].path == path;
  }
  if (c.op == FsOp::kStat && c.path == ".") {
    // The directory is looked at before a name in it is opened: one others
    // may write has its own rule for what the open may follow and write.
    return {false, open_code, "the directory of the name to open"};
  }
  if (c.op == FsOp::kStat && !opened) {
    if (same_file && !input && k + 1 < calls.size() &&
        calls[k + 1].op == FsOp::kOpen && calls[k + 1].path == path) {
      return {false, open_code, "the name checked to lead to the file read"};
    }
    return {true, 0, "a failed look-up falls back on another"};
  }
  if (input) {
    switch (c.op) {
      case FsOp::kOpen:
      case FsOp::kStat:
      case FsOp::kLock:
        return {false, open_code, "the input's open"};
      case FsOp::kRead:
        return {false, 24, "a read of the input"};
      default:
        break;
    }
    return {false, -1, "unexpected call on the input"};
  }
  // Over the file read, once the sorted file is complete.
  size_t sorted_open = calls.size();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].op == FsOp::kOpenTmpFile && IsSortedFile(calls[i].path)) {
      sorted_open = i;
    }
  }
  if (same_file && k > sorted_open) {
    if (c.op == FsOp::kStat && c.path == in_path) {
      // The file read, looked at before the replace; then its entry.
      bool first = true;
      for (size_t i = sorted_open; i < k; ++i) {
        first &= !(calls[i].op == FsOp::kStat && calls[i].path == in_path);
      }
      if (first) return {false, 24, "the file read at the close"};
      return {true, 0, "the sorted file is copied over the file read"};
    }
  }
  switch (c.op) {
    case FsOp::kOpen:
    case FsOp::kStat:
    case FsOp::kLock:
      return {false, open_code, "the output's open"};
    case FsOp::kTruncate:
      return {false, 24, "the output cannot be cut"};
    case FsOp::kReserve:
      if (same_file && c.path == in_path) break;
      return {true, 0, "a piece without reserved room is written by blocks"};
    case FsOp::kWrite: {
      // A block written by the close is the close's failure; one written
      // because it filled is a failed write of a record.
      size_t next = k + 1;
      while (next < calls.size() && calls[next].path != c.path) ++next;
      bool at_close = next == calls.size() || calls[next].op != FsOp::kWrite;
      if (at_close) return {false, write_code, "the output's last block"};
      return {false, 223, "a write of a record to the output"};
    }
    case FsOp::kClose:
      return {false, 23, "the output's close"};
    default:
      break;
  }
  return {false, -1, "unexpected call on the output"};
}

// What a sort of a scenario ended with, and the paths its files had.
struct SortOutcome {
  SortResult result;
  std::string in_path, out_path;
};

// The first call of a clean run `calls` that is the output's: one on its
// path, or the one after the input's close.
size_t FirstOutputCall(const std::vector<FsCall>& calls, const SortOutcome& o) {
  size_t first = calls.size();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].path.find(o.out_path) != std::string::npos &&
        calls[i].path != o.in_path) {
      first = std::min(first, i);
    }
    if (calls[i].op == FsOp::kClose && calls[i].path == o.in_path) {
      first = std::min(first, i + 1);
    }
  }
  return first;
}

// The last step that makes the output: its close, or the rename of the new
// file over the input.
size_t OutputDone(const std::vector<FsCall>& calls, const SortOutcome& o,
                  size_t first_output_call, bool same_file) {
  size_t done_at = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    const FsCall& c = calls[i];
    bool done = same_file
                    ? c.op == FsOp::kRename &&
                          IsReplacement(c.path.substr(0, c.path.find(" -> ")))
                    : c.op == FsOp::kClose && c.path == o.out_path &&
                          i >= first_output_call;
    if (done) done_at = i;
  }
  return done_at;
}

// One scenario's files, sorted afresh for each fault.
class SortFaultTest : public ::testing::Test {
 protected:
  SortFaultTest() { platform::ClearInterruptPending(); }

  // Puts the input and an old output in place; removes everything else.
  void Prepare(const Scenario& s) {
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove_all(e.path());
    }
    input_ = Records(s.records);
    WriteFile(s.in_name, TaglineText(input_));
    if (*s.out_name != '\0') WriteFile(s.out_name, kOldOutput);
    if (*s.tmp != '\0') std::filesystem::create_directory(s.tmp);
  }

  std::string Sorted() const {
    std::vector<std::string> padded;
    for (const std::string& l : input_) {
      padded.push_back(l + std::string(kRecordSize - l.size(), ' '));
    }
    std::stable_sort(padded.begin(), padded.end());
    for (std::string& l : padded) l.erase(l.find_last_not_of(' ') + 1);
    return TaglineText(padded);
  }

  using Outcome = SortOutcome;

  Outcome Run(const Scenario& s, platform::FileSystem* fs,
              BlockMemory* memory) {
    char in_name[kNameLength], out_name[kNameLength];
    std::memset(in_name, ' ', kNameLength);
    std::memset(out_name, ' ', kNameLength);
    std::memcpy(in_name, s.in_name, std::strlen(s.in_name));
    std::memcpy(out_name, s.out_typed, std::strlen(s.out_typed));
    char in_area[kRecordSize], out_area[kRecordSize];
    TaglineFile in("TAGLINE-FILE-IN", in_name, in_area, fs);
    TaglineFile out("TAGLINE-FILE-OUT", out_name, out_area, fs);
    const TaglineSort r{&in, &out, AscendingKey()};
    SortEnvironment env{fs, std::nullopt, memory};
    if (*s.tmp != '\0') env.tmp = s.tmp;
    Outcome o{SortTaglines(r, env, s.limits), in.path(), out.path()};
    EXPECT_FALSE(in.is_open());
    EXPECT_FALSE(out.is_open());
    return o;
  }

  // The names left in the directory and in the work directory, beside the
  // input, the output and the work directory itself.
  std::vector<std::string> Leftovers(const Scenario& s) const {
    std::vector<std::string> left;
    for (const auto& e :
         std::filesystem::recursive_directory_iterator(dir_.path())) {
      std::string n = e.path().filename().string();
      if (n == s.in_name || n == s.out_name || n == s.tmp) continue;
      left.push_back(n);
    }
    std::sort(left.begin(), left.end());
    return left;
  }

  // Checks what must hold after any end but an interrupt. `written`: the
  // output was complete before the failure (a failure while cleaning up).
  void CheckFiles(const Scenario& s, bool completed, bool output_may_change,
                  bool written) {
    const std::string original = TaglineText(input_);
    if (*s.out_name == '\0') {
      EXPECT_EQ(ReadFile(s.in_name), completed || written ? Sorted() : original)
          << "the same file, " << (completed ? "completed" : "failed");
      return;
    }
    EXPECT_EQ(ReadFile(s.in_name), original) << "the input changed";
    if (completed || written) {
      EXPECT_EQ(ReadFile(s.out_name), Sorted()) << "wrong output";
    } else if (!output_may_change) {
      EXPECT_EQ(ReadFile(s.out_name), kOldOutput) << "output touched";
    }
  }

  static constexpr const char* kOldOutput = "old output\r\n";
  ScopedTempDir dir_;
  std::vector<std::string> input_;
};

// The usual limits, with a run file's buffer of a size no array of the
// ordering can have: the refusals below tell a buffer by its size.
SortLimits UsualLimits() {
  SortLimits l;
  l.io_buffer = size_t{320} << 10;
  return l;
}

const Scenario kScenarios[] = {
    // Runs, the spare, merges of all runs, renames and the record store's
    // work file; an existing output.
    {.name = "runs and store",
     .in_name = "IN.TXT",
     .out_name = "OUT.TXT",
     .out_typed = "OUT.TXT",
     .records = 330,
     .limits = SmallLimits(),
     .tmp = ""},
    // The same file in and out, with runs.
    {.name = "same file",
     .in_name = "IN.TXT",
     .out_name = "",
     .out_typed = "in.txt",
     .records = 200,
     .limits = SmallLimits(),
     .tmp = ""},
    // In memory, work files in "TMP", an output that does not exist yet
    // and is found by searching the directory.
    {.name = "in memory, TMP",
     .in_name = "IN.TXT",
     .out_name = "new.txt",
     .out_typed = "new.txt",
     .records = 400,
     .limits = UsualLimits(),
     .tmp = "work"},
};

TEST_F(SortFaultTest, EveryCallFailedInTurn) {
  int injected = 0;
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    const bool same_file = *s.out_name == '\0';
    auto run = [&](platform::FileSystem* fs) {
      Prepare(s);
      FakeBlockMemory memory;
      Outcome o = Run(s, fs, &memory);
      EXPECT_EQ(memory.outstanding(), 0u);
      return o;
    };
    Outcome clean;
    size_t first_output_call = 0, output_done = 0;
    auto check_clean = [&](const Outcome& o, const std::vector<FsCall>& calls) {
      EXPECT_EQ(o.result.end, SortEnd::kCompleted) << o.result.error_number;
      CheckFiles(s, true, true, true);
      EXPECT_TRUE(Leftovers(s).empty());
      if (std::getenv("SORT_FAULT_DUMP") != nullptr) {
        for (size_t i = 0; i < calls.size(); ++i) {
          std::printf("%zu %s %s\n", i, FsOpName(calls[i].op),
                      calls[i].path.c_str());
        }
      }
      clean = o;
      first_output_call = FirstOutputCall(calls, o);
      output_done = OutputDone(calls, o, first_output_call, same_file);
      return o.result.end == SortEnd::kCompleted && Leftovers(s).empty();
    };
    auto expect = [&](const std::vector<FsCall>& calls, size_t k,
                      Fault fault) -> std::optional<Expected> {
      Expected want = ExpectedFor(calls, k, fault, clean.in_path,
                                  clean.out_path, same_file);
      if (fault == Fault::kEioThenCleanupFails && want.completed) return {};
      return want;
    };
    auto check = [&](const Expected& want, const Outcome& got,
                     const std::vector<FsCall>& calls, size_t k, Fault fault) {
      SCOPED_TRACE(want.why);
      if (want.completed) {
        EXPECT_EQ(got.result.end, SortEnd::kCompleted)
            << got.result.error_number;
      } else {
        EXPECT_EQ(got.result.end, SortEnd::kFailed);
        EXPECT_EQ(got.result.error_number, want.number);
      }
      CheckFiles(s, got.result.end == SortEnd::kCompleted,
                 k >= first_output_call, k > output_done);
      if (fault == Fault::kEioThenCleanupFails) return;
      std::vector<std::string> left = Leftovers(s);
      if (calls[k].op == FsOp::kUnlink && !want.completed) {
        std::erase(left, Base(calls[k].path));
      }
      // A claim file that could not be examined or locked may be another
      // sort's: it stays (the next sort takes it over when it is free).
      if ((calls[k].op == FsOp::kStat || calls[k].op == FsOp::kLock) &&
          IsWorkFile(calls[k].path) && EndsWith(calls[k].path, ".TMP")) {
        std::erase(left, Base(calls[k].path));
      }
      EXPECT_EQ(left, std::vector<std::string>{});
    };
    injected += platform::SweepFaults(run, check_clean, expect, check);
  }
  std::printf("faults injected into sorts: %d\n", injected);
}

// Memory that fails request `from` (counted from 0), and every later one
// when `lasting`; it notes the size of every request.
struct MemoryFault {
  int from = -1;
  bool lasting = false;
  std::vector<size_t>* sizes = nullptr;
  bool operator()(int index, size_t n) const {
    if (sizes != nullptr) sizes->push_back(n);
    return from >= 0 && (index == from || (lasting && index > from));
  }
};

// Each memory request of a sort refused in turn, once or from then on.
// Refused once: the store's first chunk is the set-up of the record memory
// (223); a later chunk, a block or an array of the records' bookkeeping is
// asked for again after the store has moved its records to its file, or a
// run is written, or the records are put in order in place (the sort
// completes); a buffer of a run file is 116. Refused from then on: a chunk
// is no room for a record (001), a block or a buffer is 116, an array one
// of the two. Memory is never asked for once the output is open, so a
// refusal leaves an old output as it was.
TEST_F(SortFaultTest, EveryMemoryRequestRefusedInTurn) {
  int injected = 0;
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.name);
    Prepare(s);
    std::vector<size_t> sizes;
    FakeBlockMemory clean_memory;
    clean_memory.fail = MemoryFault{-1, false, &sizes};
    platform::FaultyFileSystem clean_fs(platform::RealFileSystem());
    ASSERT_EQ(Run(s, &clean_fs, &clean_memory).result.end, SortEnd::kCompleted);
    const size_t chunk =
        std::clamp<size_t>(s.limits.record_budget, 128, size_t{1} << 20);
    ASSERT_EQ(sizes.at(0), chunk);
    for (size_t k = 0; k < sizes.size(); ++k) {
      for (bool lasting : {false, true}) {
        const size_t n = sizes[k];
        Expected want{false, 116, "a buffer of a run file"};
        if (k == 0) {
          want = {false, 223, "the record memory cannot be set up"};
        } else if (n == chunk) {
          want = lasting ? Expected{false, 1, "no room for a record"}
                         : Expected{true, 0, "asked again after moving"};
        } else if (n == s.limits.block_size) {
          want = lasting ? Expected{false, 116, "no block"}
                         : Expected{true, 0, "a run, or asked again"};
        } else if (n != s.limits.io_buffer) {
          ASSERT_EQ(n % 8, 0u) << "request " << k;
          // Refused from then on, the scratch array of the ordering is done
          // without; the others are no room.
          want = lasting ? Expected{false, 0, "in place, or no room"}
                         : Expected{true, 0, "asked again, or done in place"};
        }
        SCOPED_TRACE("request " + std::to_string(k) + " of " +
                     std::to_string(n) + (lasting ? " and on" : "") + ": " +
                     want.why);
        Prepare(s);
        FakeBlockMemory memory;
        memory.fail = MemoryFault{static_cast<int>(k), lasting, nullptr};
        platform::FaultyFileSystem fs(platform::RealFileSystem());
        SortResult r = Run(s, &fs, &memory).result;
        ++injected;
        EXPECT_EQ(memory.outstanding(), 0u);
        if (want.completed) {
          EXPECT_EQ(r.end, SortEnd::kCompleted) << r.error_number;
        } else if (want.number == 0) {
          EXPECT_TRUE(r.end == SortEnd::kCompleted || r.error_number == 1 ||
                      r.error_number == 116)
              << r.error_number;
        } else {
          EXPECT_EQ(r.end, SortEnd::kFailed);
          EXPECT_EQ(r.error_number, want.number);
        }
        CheckFiles(s, r.end == SortEnd::kCompleted, false, false);
        EXPECT_EQ(Leftovers(s), std::vector<std::string>{});
      }
    }
  }
  std::printf("memory requests refused in sorts: %d\n", injected);
}

}  // namespace
}  // namespace velmoran
