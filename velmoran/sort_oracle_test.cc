// Sorts generated tag lines and compares the output byte for byte with
// GNU sort's stable byte-order sort run as a subprocess.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/tagline_corpus.h"
#include "platform/file_system.h"
#include "velmoran/sort/sort.h"
#include "velmoran/sort/sort_testutil.h"
#include "velmoran/tagline_sort.h"
#include "velmoran/taglines/tagline_file.h"

namespace velmoran {
namespace {

using testing::FakeBlockMemory;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WorkFiles;
using testing::WriteFile;

// Printable lines of 1 to 80 characters without trailing blanks, with
// repeats and shared beginnings so that equal prefixes and equal lines
// occur; or word-like text, where many lines share their first words.
std::string Corpus(int lines, unsigned seed, bool words) {
  return corpus::TaglineCorpus(lines, {.seed = seed,
                                       .min_length = 1,
                                       .max_length = 80,
                                       .repeat_percent = 10,
                                       .prefix_percent = 25,
                                       .blank_percent = 12,
                                       .words = words});
}

// `budget` bytes of records kept in memory: with 2000 no generation stays
// and the record store moves records to its file; with 20000 the first two
// generations stay and their runs carry references, the later ones carry
// the records.
SortLimits Small(size_t budget) {
  SortLimits l;
  l.block_size = 128;  // 64 records a block
  l.max_blocks = 3;
  l.max_runs = 5;
  l.record_budget = budget;
  l.io_buffer = 1024;
  return l;
}

struct OracleCase {
  const char* what;
  int lines;
  bool descending = false;
  bool small_limits = false;
  size_t budget = 2000;
  bool words = false;
  int threads = 0;  // SortLimits::threads
};

class OracleTest : public ::testing::TestWithParam<OracleCase> {};

TEST_P(OracleTest, SameBytesAsGnuSort) {
  const OracleCase& c = GetParam();
  ScopedTempDir dir;
  WriteFile("IN.TXT", Corpus(c.lines, 1234 + c.lines, c.words));
  std::string cmd = std::string("LC_ALL=C sort -s ") +
                    (c.descending ? "-r " : "") + "IN.TXT > EXPECTED";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  char in_name[kNameLength], out_name[kNameLength];
  std::memset(in_name, ' ', kNameLength);
  std::memset(out_name, ' ', kNameLength);
  std::memcpy(in_name, "IN.TXT", 6);
  std::memcpy(out_name, "OUT.TXT", 7);
  char in_area[kRecordSize], out_area[kRecordSize];
  platform::FileSystem* fs = platform::RealFileSystem();
  TaglineFile in("TAGLINE-FILE-IN", in_name, in_area, fs);
  TaglineFile out("TAGLINE-FILE-OUT", out_name, out_area, fs);
  const TaglineSort req{&in, &out,
                        c.descending ? DescendingKey() : AscendingKey()};
  FakeBlockMemory memory;
  SortLimits limits = c.small_limits ? Small(c.budget) : SortLimits{};
  limits.threads = c.threads;
  SortResult r =
      SortTaglines(req, SortEnvironment{fs, std::nullopt, &memory}, limits);
  ASSERT_EQ(r.end, SortEnd::kCompleted) << r.error_number;
  EXPECT_TRUE(ReadFile("OUT.TXT") == ReadFile("EXPECTED"));
  EXPECT_TRUE(WorkFiles(dir.path()).empty());
  EXPECT_EQ(memory.outstanding(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Corpora, OracleTest,
    ::testing::Values(
        OracleCase{.what = "AscendingInMemory", .lines = 20000},
        OracleCase{
            .what = "DescendingInMemory", .lines = 20000, .descending = true},
        OracleCase{.what = "AscendingRunsAndMerges",
                   .lines = 20000,
                   .small_limits = true},
        OracleCase{.what = "DescendingRunsAndMerges",
                   .lines = 20000,
                   .descending = true,
                   .small_limits = true},
        OracleCase{.what = "AscendingRunsOfReferences",
                   .lines = 20000,
                   .small_limits = true,
                   .budget = 20000},
        OracleCase{.what = "DescendingRunsOfReferences",
                   .lines = 20000,
                   .descending = true,
                   .small_limits = true,
                   .budget = 20000},
        OracleCase{.what = "WordsOneThread",
                   .lines = 40000,
                   .words = true,
                   .threads = 1},
        OracleCase{.what = "WordsFourThreads",
                   .lines = 40000,
                   .words = true,
                   .threads = 4},
        OracleCase{.what = "WordsDescendingFourThreads",
                   .lines = 40000,
                   .descending = true,
                   .words = true,
                   .threads = 4},
        OracleCase{.what = "AscendingRealRuns", .lines = 660000},
        OracleCase{.what = "WordsRealRuns", .lines = 700000, .words = true}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace velmoran
