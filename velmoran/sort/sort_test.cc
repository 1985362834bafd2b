#include "velmoran/sort/sort.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/faulty_file_system_testutil.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "velmoran/sort/memory_records_testutil.h"
#include "velmoran/sort/sort_testutil.h"

namespace velmoran {
namespace {

using testing::FakeBlockMemory;
using testing::MemorySink;
using testing::MemorySource;
using testing::RecordFault;
using testing::ScopedTempDir;
using testing::TinyLimits;
using testing::WorkFiles;
using Call = RecordFault::Call;
using Strings = std::vector<std::string>;

// `n` records over few keys (the first two bytes), each with its place in
// the input after the key, so that a sort that is not stable shows.
Strings Keyed(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  Strings records;
  for (int i = 0; i < n; ++i) {
    std::string r = {static_cast<char>('a' + rng() % 3),
                     static_cast<char>(rng() % 2 ? ' ' : 'z')};
    r += std::to_string(i);
    // Some records long, up to the full size; some ending in spaces.
    r.resize(rng() % 4 == 0 ? kSortRecordSize : r.size() + rng() % 3, ' ');
    records.push_back(r);
  }
  return records;
}

// What the sort must give: the records in stable order of the padded key.
Strings Expected(Strings records, const KeyDefinition& key) {
  auto padded_key = [&](const std::string& r) {
    std::string p = r;
    p.resize(kSortRecordSize, ' ');
    return p.substr(key.offset, key.length);
  };
  std::stable_sort(records.begin(), records.end(),
                   [&](const std::string& a, const std::string& b) {
                     return key.descending() ? padded_key(b) < padded_key(a)
                                             : padded_key(a) < padded_key(b);
                   });
  return records;
}

KeyDefinition FirstTwo(bool descending) {
  KeyDefinition key = descending ? DescendingKey() : AscendingKey();
  key.length = 2;
  return key;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::ClearInterruptPending(); }

  SortResult Run(MemorySource* source, MemorySink* sink,
                 const KeyDefinition& key, const SortLimits& limits = {}) {
    SortEnvironment env{platform::RealFileSystem(), std::nullopt, &memory_};
    return Sort(SortRequest{source, sink, key}, env, limits);
  }

  // Whatever the end, nothing is left open, on disk or in memory.
  void ExpectCleanedUp(const MemorySource& source, const MemorySink& sink) {
    EXPECT_FALSE(source.is_open());
    EXPECT_FALSE(sink.is_open());
    EXPECT_EQ(WorkFiles(dir_.path()), Strings{});
    EXPECT_EQ(memory_.outstanding(), 0u);
  }

  ScopedTempDir dir_;
  FakeBlockMemory memory_;
};

TEST_F(EngineTest, OrdersStablyInBothDirectionsInMemoryAndThroughRuns) {
  const Strings input = Keyed(200, 1);
  for (bool descending : {false, true}) {
    for (bool small : {false, true}) {
      SCOPED_TRACE(::testing::Message() << descending << small);
      const KeyDefinition key = FirstTwo(descending);
      MemorySource source(input);
      MemorySink sink;
      SortResult r =
          Run(&source, &sink, key, small ? TinyLimits() : SortLimits{});
      ASSERT_EQ(r.end, SortEnd::kCompleted) << r.error_number;
      EXPECT_EQ(sink.records(), Expected(input, key));
      ExpectCleanedUp(source, sink);
    }
  }
}

TEST_F(EngineTest, WholeRecordKeyTreatsMissingBytesAsSpaces) {
  // "a" and "a " are equal keys; "a\t" sorts below both, "a!" above.
  const Strings input = {"a!", "a", "a\t", "a ", "", " "};
  MemorySource source(input);
  MemorySink sink;
  ASSERT_EQ(Run(&source, &sink, AscendingKey()).end, SortEnd::kCompleted);
  EXPECT_EQ(sink.records(), (Strings{"", " ", "a\t", "a", "a ", "a!"}));
}

TEST_F(EngineTest, ReadsEverythingBeforeTheSinkOpens) {
  MemorySource source(Keyed(50, 2));
  MemorySink sink;
  ASSERT_EQ(Run(&source, &sink, AscendingKey(), TinyLimits()).end,
            SortEnd::kCompleted);
  EXPECT_EQ(source.calls(), (Strings{"open", "next", "close"}));
  EXPECT_EQ(sink.calls(), (Strings{"open", "put", "close"}));
}

// Another sort may take the letter once the claim file is gone, so every
// other work file is gone before it, on success and after a failure.
TEST_F(EngineTest, TheClaimIsGivenUpAfterEveryOtherWorkFile) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    platform::FaultyFileSystem fs(platform::RealFileSystem());
    MemorySource source(Keyed(300, 3));
    MemorySink sink(
        fail ? RecordFault{Call::kPut, 100, platform::Status::ProgramError(13)}
             : RecordFault{});
    SortEnvironment env{&fs, std::nullopt, &memory_};
    Sort(SortRequest{&source, &sink, AscendingKey()}, env, TinyLimits());
    Strings unlinked;
    for (const platform::FsCall& c : fs.calls()) {
      if (c.op == platform::FsOp::kUnlink) unlinked.push_back(c.path);
    }
    ASSERT_GT(unlinked.size(), 2u);
    EXPECT_EQ(unlinked.back(), "$SORTA$.TMP");
    ExpectCleanedUp(source, sink);
  }
}

// A failure of the source or the sink ends the sort with the number it
// carries (223 for a failure without one), cleaned up; the sink is never
// opened once the source has failed.
TEST_F(EngineTest, FailuresOfSourceAndSinkEndTheSortCleanedUp) {
  const platform::Status numbered = platform::Status::ProgramError(13);
  const platform::Status system =
      platform::Status::SystemError(platform::FsOp::kRead, 5);
  struct Case {
    const char* what;
    RecordFault source_fault, sink_fault;
    int number;
    bool sink_opened;
  } cases[] = {
      {.what = "source open",
       .source_fault = {.call = Call::kOpen, .status = numbered},
       .sink_fault = {},
       .number = 13,
       .sink_opened = false},
      {.what = "a record read",
       .source_fault = {.call = Call::kNext, .nth = 7, .status = system},
       .sink_fault = {},
       .number = 223,
       .sink_opened = false},
      {.what = "source close",
       .source_fault = {.call = Call::kClose, .status = numbered},
       .sink_fault = {},
       .number = 13,
       .sink_opened = false},
      {.what = "sink open",
       .source_fault = {},
       .sink_fault = {.call = Call::kOpen, .status = numbered},
       .number = 13,
       .sink_opened = true},
      {.what = "a record written",
       .source_fault = {},
       .sink_fault = {.call = Call::kPut, .nth = 30, .status = numbered},
       .number = 13,
       .sink_opened = true},
      {.what = "sink close",
       .source_fault = {},
       .sink_fault = {.call = Call::kClose, .status = system},
       .number = 223,
       .sink_opened = true},
  };
  for (const Case& c : cases) {
    for (bool small : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.what << small);
      MemorySource source(Keyed(60, 3), c.source_fault);
      MemorySink sink(c.sink_fault);
      SortResult r = Run(&source, &sink, AscendingKey(),
                         small ? TinyLimits() : SortLimits{});
      EXPECT_EQ(r.end, SortEnd::kFailed);
      EXPECT_EQ(r.error_number, c.number);
      EXPECT_EQ(!sink.calls().empty(), c.sink_opened);
      ExpectCleanedUp(source, sink);
    }
  }
}

TEST_F(EngineTest, InterruptAfterACallReturnsAtOnce) {
  // The flag is found set once the source has given a record.
  class Interrupting : public MemorySource {
   public:
    using MemorySource::MemorySource;
    platform::Status Next(std::string_view* r, bool* at_end) override {
      if (++reads_ == 5) platform::SetInterruptPending();
      return MemorySource::Next(r, at_end);
    }

   private:
    int reads_ = 0;
  };
  Interrupting source(Keyed(20, 4));
  MemorySink sink;
  EXPECT_EQ(Run(&source, &sink, AscendingKey()).end, SortEnd::kInterrupted);
  EXPECT_TRUE(sink.calls().empty());
  EXPECT_TRUE(source.is_open());  // left for the caller to close
  platform::ClearInterruptPending();
  EXPECT_EQ(memory_.outstanding(), 0u);
}

}  // namespace
}  // namespace velmoran
