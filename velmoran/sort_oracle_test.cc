// Sorts generated tag lines and compares the output byte for byte with
// GNU sort's stable byte-order sort run as a subprocess.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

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
// occur.
std::string Corpus(int lines, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out;
  std::vector<std::string> seen;
  for (int i = 0; i < lines; ++i) {
    std::string line;
    if (!seen.empty() && rng() % 10 == 0) {
      line = seen[rng() % seen.size()];
    } else {
      if (!seen.empty() && rng() % 4 == 0) {
        const std::string& s = seen[rng() % seen.size()];
        line = s.substr(0, rng() % (s.size() + 1));
      }
      size_t len = 1 + rng() % 80;
      while (line.size() < len) {
        line += static_cast<char>(rng() % 8 == 0 ? ' ' : 0x21 + rng() % 94);
      }
      line.resize(len);
      while (line.back() == ' ') line.back() = 'x';
      seen.push_back(line);
    }
    out += line + "\r\n";
  }
  return out;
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
  bool descending;
  bool small_limits;
  size_t budget = 2000;
};

class OracleTest : public ::testing::TestWithParam<OracleCase> {};

TEST_P(OracleTest, SameBytesAsGnuSort) {
  const OracleCase& c = GetParam();
  ScopedTempDir dir;
  WriteFile("IN.TXT", Corpus(c.lines, 1234 + c.lines));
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
  SortResult r = SortTaglines(req, SortEnvironment{fs, std::nullopt, &memory},
                              c.small_limits ? Small(c.budget) : SortLimits{});
  ASSERT_EQ(r.end, SortEnd::kCompleted) << r.error_number;
  EXPECT_TRUE(ReadFile("OUT.TXT") == ReadFile("EXPECTED"));
  EXPECT_TRUE(WorkFiles(dir.path()).empty());
  EXPECT_EQ(memory.outstanding(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Corpora, OracleTest,
    ::testing::Values(
        OracleCase{"AscendingInMemory", 20000, false, false},
        OracleCase{"DescendingInMemory", 20000, true, false},
        OracleCase{"AscendingRunsAndMerges", 20000, false, true},
        OracleCase{"DescendingRunsAndMerges", 20000, true, true},
        OracleCase{"AscendingRunsOfReferences", 20000, false, true, 20000},
        OracleCase{"DescendingRunsOfReferences", 20000, true, true, 20000},
        OracleCase{"AscendingRealRuns", 660000, false, false}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace velmoran
