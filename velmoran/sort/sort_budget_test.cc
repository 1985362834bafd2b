#include "velmoran/sort/sort_budget.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/interrupt.h"
#include "platform/memory_file_system_testutil.h"
#include "velmoran/sort/memory_records_testutil.h"
#include "velmoran/sort/sort.h"

namespace velmoran {
namespace {

using testing::MemorySink;
using testing::MemorySource;
using Strings = std::vector<std::string>;

// The memory file system, counting the reads and writes of the work files
// and the smallest piece a read asked for.
class CountingFileSystem : public platform::MemoryFileSystem {
 public:
  platform::Result<size_t> Read(int fd, void* buf, size_t n) override {
    Note(&reads, n);
    return MemoryFileSystem::Read(fd, buf, n);
  }
  platform::Result<size_t> PRead(int fd, void* buf, size_t n,
                                 off_t offset) override {
    Note(&reads, n);
    return MemoryFileSystem::PRead(fd, buf, n, offset);
  }
  platform::Result<size_t> Write(int fd, const void* buf, size_t n) override {
    ++writes;
    written += n;
    return MemoryFileSystem::Write(fd, buf, n);
  }
  platform::Result<size_t> PWrite(int fd, const void* buf, size_t n,
                                  off_t offset) override {
    ++writes;
    written += n;
    return MemoryFileSystem::PWrite(fd, buf, n, offset);
  }
  platform::Result<int> OpenTmpFile(const std::string& dir) override {
    ++unnamed_files;
    return MemoryFileSystem::OpenTmpFile(dir);
  }

  int reads = 0, writes = 0, unnamed_files = 0;
  size_t written = 0;
  size_t smallest_read = ~size_t{0};

 private:
  void Note(int* count, size_t n) {
    ++*count;
    smallest_read = std::min(smallest_read, n);
  }
};

// The sort's memory, refusing whatever would pass `budget` bytes held.
class BudgetMemory : public BlockMemory {
 public:
  explicit BudgetMemory(size_t budget) : budget_(budget) {}
  void* Get(size_t n) override {
    if (held_ + n > budget_) return nullptr;
    void* p = std::malloc(n);
    if (p == nullptr) return nullptr;
    sizes_[p] = n;
    held_ += n;
    most_ = std::max(most_, held_);
    return p;
  }
  void Put(void* p) override {
    held_ -= sizes_.at(p);
    sizes_.erase(p);
    std::free(p);
  }
  size_t held() const { return held_; }
  size_t most() const { return most_; }

 private:
  size_t budget_;
  size_t held_ = 0, most_ = 0;
  std::map<void*, size_t> sizes_;
};

// `n` records of 0 to 40 random letters over few first bytes, each with
// its place in the input, so a sort that is not stable shows.
Strings Words(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  Strings records;
  for (int i = 0; i < n; ++i) {
    std::string r(rng() % 41, ' ');
    for (char& c : r) c = static_cast<char>('a' + rng() % (c == r[0] ? 3 : 26));
    if (rng() % 8 == 0) r += std::to_string(i);
    records.push_back(r);
  }
  return records;
}

Strings Sorted(Strings records) {
  auto padded = [](std::string r) {
    r.resize(kSortRecordSize, ' ');
    return r;
  };
  std::stable_sort(records.begin(), records.end(),
                   [&](const std::string& a, const std::string& b) {
                     return padded(a) < padded(b);
                   });
  return records;
}

TEST(SortBudgetTest, LargeBudgetsKeepTheSortsOwnSizes) {
  const SortLimits l = LimitsWithin(kUnboundedSortBudget, 3);
  EXPECT_FALSE(l.bounded);
  EXPECT_EQ(l.threads, 3);
  EXPECT_EQ(l.record_budget, SortLimits{}.record_budget);
  EXPECT_EQ(l.io_buffer, SortLimits{}.io_buffer);
}

TEST(SortBudgetTest, SmallBudgetsAreRaisedToTheFloor) {
  for (size_t budget : {size_t{0}, size_t{1024}, kSmallestSortBudget}) {
    const SortLimits l = LimitsWithin(budget);
    EXPECT_TRUE(l.bounded);
    EXPECT_EQ(l.io_buffer, kSmallestRunBuffer);
    EXPECT_EQ(l.record_budget, LimitsWithin(kSmallestSortBudget).record_budget);
  }
}

// Within any budget the records a generation orders stay in memory, and
// the work files are written and read in large pieces: the calls per
// record are few, and a read of a record by itself would show as one call
// a record. The memory the sort asks for never passes the budget.
TEST(SortBudgetTest, WorkFilesGoInLargePiecesWithinTheBudget) {
  platform::ClearInterruptPending();
  const Strings input = Words(150000, 7);
  const Strings want = Sorted(input);
  for (size_t budget :
       {kSmallestSortBudget, size_t{4} << 20, size_t{12} << 20}) {
    for (int threads : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << budget << " " << threads);
      CountingFileSystem fs;
      BudgetMemory memory(budget);
      MemorySource source(input);
      MemorySink sink;
      const SortLimits limits = LimitsWithin(budget, threads);
      SortResult r = Sort(SortRequest{&source, &sink, AscendingKey()},
                          SortEnvironment{&fs, std::nullopt, &memory}, limits);
      ASSERT_EQ(r.end, SortEnd::kCompleted) << r.error_number;
      EXPECT_TRUE(sink.records() == want);
      EXPECT_EQ(fs.unnamed_files, 0);
      // Runs were written (the input is more than a generation) ...
      EXPECT_GT(fs.written, size_t{1} << 20);
      // ... in pieces of the run buffer, and read back the same way.
      EXPECT_LE(static_cast<size_t>(fs.writes),
                fs.written / (limits.io_buffer - kSortRecordSize - 1) + 64);
      EXPECT_LE(fs.reads, 2 * fs.writes + 64);
      EXPECT_LT(fs.reads, static_cast<int>(input.size() / 100));
      EXPECT_GE(fs.smallest_read, limits.io_buffer - kSortRecordSize - 1);
      EXPECT_EQ(memory.held(), 0u);
      EXPECT_LE(memory.most(), budget);
    }
  }
}

}  // namespace
}  // namespace velmoran
