/*
 * Runs whole sorts through SortTaglines in a temporary directory and checks the output file, the
 * end and number reported, the work files left and the memory still held. The fixture holds the
 * two files, a file system that records calls and fails chosen ones, and a block memory that can
 * refuse requests; a test writes IN.TXT, arms its failures, sorts and looks at what remains. Small
 * limits make a few dozen records pass through runs and merges. The failure cases are a table that
 * drives one parameterized test, while interrupts come from a file system that sets the pending
 * flag itself.
 */
#include "velmoran/tagline_sort.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/faulty_file_system_testutil.h"
#include "platform/interrupt.h"
#include "velmoran/sort/sort.h"
#include "velmoran/sort/sort_testutil.h"
#include "velmoran/sort/work_directory.h"
#include "velmoran/taglines/tagline_file.h"

namespace velmoran {
namespace {

using platform::FsOp;
using testing::FakeBlockMemory;
using testing::ReadFile;
using testing::ScopedTempDir;
using testing::TinyLimits;
using testing::WorkFiles;
using testing::WriteFile;

std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

class TaglineSortTest : public ::testing::Test {
 protected:
  // The interrupt flag lives outside the fixture, so it is cleared on both sides of a test: one
  // left pending would end the next sort as interrupted.
  TaglineSortTest() {
    platform::ClearInterruptPending();
    SetNames("IN.TXT", "OUT.TXT");
  }
  ~TaglineSortTest() override {
    platform::ClearInterruptPending();
    for (int fd : held_) ::close(fd);
  }

 public:
  // Holds the claim file of `letter` as another running sort would.
  void Hold(char letter) {
    // Letter B gives $SORTB$.TMP. The descriptor stays open in held_ until the fixture is
    // destroyed, since closing it would give up the lock.
    std::string p = std::string("$SORT") + letter + "$.TMP";
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(platform::RealFileSystem()->Lock(fd, F_WRLCK).ok());
    held_.push_back(fd);
  }
  // Fills fixed fields of kNameLength bytes, padded with spaces and without a closing NUL; a
  // longer name would run past them. It works on files already constructed because the name is
  // taken from these fields later. Public, like Hold, because the set_up functions of the failure
  // table call it through a pointer to the fixture.
  void SetNames(const std::string& in, const std::string& out) {
    std::memset(in_name_, ' ', sizeof in_name_);
    std::memset(out_name_, ' ', sizeof out_name_);
    std::memcpy(in_name_, in.data(), in.size());
    std::memcpy(out_name_, out.data(), out.size());
  }

 protected:
  // No progress object is set, so SortTaglines takes its path without a phase callback. A tmp of
  // nullopt means that no "TMP" is given.
  SortResult Run(KeyDefinition key, const SortLimits& limits = {},
                 std::optional<std::string> tmp = std::nullopt) {
    const TaglineSort r{&in_, &out_, key};
    SortEnvironment env{&fs_, std::move(tmp), &memory_};
    return SortTaglines(r, env, limits);
  }

  // The sort's promises after it completed or failed.
  void ExpectCleanedUp() {
    EXPECT_FALSE(in_.is_open());
    EXPECT_FALSE(out_.is_open());
    EXPECT_TRUE(WorkFiles(dir_.path()).empty());
    EXPECT_EQ(memory_.outstanding(), 0u);
  }

  // The part may stand anywhere in the recorded path: $SORTA$.0 counts the opens of run files .000
  // to .099 together, and work/$SORTA$.TMP checks the directory as well.
  int Calls(FsOp op, const std::string& part) const {
    int n = 0;
    for (const auto& c : fs_.calls()) {
      if (c.op == op && c.path.find(part) != std::string::npos) ++n;
    }
    return n;
  }
  int Opened(const std::string& part) const { return Calls(FsOp::kOpen, part); }

  ScopedTempDir dir_;
  platform::FaultyFileSystem fs_{platform::RealFileSystem()};
  FakeBlockMemory memory_;
  // The files below are given pointers to these arrays and to fs_, so those must be declared
  // first; they are then also destroyed after the files.
  char in_name_[kNameLength], out_name_[kNameLength];
  char in_area_[kRecordSize], out_area_[kRecordSize];
  TaglineFile in_{"TAGLINE-FILE-IN", in_name_, in_area_, &fs_};
  TaglineFile out_{"TAGLINE-FILE-OUT", out_name_, out_area_, &fs_};
  std::vector<int> held_;
};

// Holds bytes on both sides of the space and above 0x7F. The line AB\x1F stands twice, so a
// dropped duplicate would show.
const std::vector<std::string> kUnordered = {
    "ABC",    "AB", "AB\x1F", "a", "Z", "0", " x", "\xE9", "\x7F",
    "AB\x1F", "",   "9",      "~", "A", "B", "b",  "z",    "\x80"};
// A short record compares as if filled up with spaces: AB\x1F comes before AB because 0x1F is
// below the space, 0x20, in the third place, and the empty line comes before " x". Bytes compare
// unsigned, so \x80 and \xE9 follow \x7F.
const std::vector<std::string> kAscending = {
    "",  " x", "0", "9", "A", "AB\x1F", "AB\x1F", "AB",   "ABC",
    "B", "Z",  "a", "b", "z", "~",      "\x7F",   "\x80", "\xE9"};

TEST_F(TaglineSortTest, OrderOfBytesInBothDirections) {
  for (const SortLimits& limits : {SortLimits{}, TinyLimits()}) {
    WriteFile("IN.TXT", Lines(kUnordered));
    SortResult r = Run(AscendingKey(), limits);
    ASSERT_EQ(r.end, SortEnd::kCompleted) << r.error_number;
    EXPECT_EQ(ReadFile("OUT.TXT"), Lines(kAscending));
    ExpectCleanedUp();
    r = Run(DescendingKey(), limits);
    ASSERT_EQ(r.end, SortEnd::kCompleted) << r.error_number;
    // Reversing is enough here, although equal keys keep their input order, because the only two
    // equal records are the same bytes.
    std::vector<std::string> down(kAscending.rbegin(), kAscending.rend());
    EXPECT_EQ(ReadFile("OUT.TXT"), Lines(down));
    ExpectCleanedUp();
  }
}

// Keys of one byte, so records with equal keys can be told apart: they
// leave in input order in both directions, through memory, runs and merges
// of all runs.
TEST_F(TaglineSortTest, EqualKeysKeepInputOrder) {
  // The fixed seed gives the same letters each time. A line is a letter and then its input
  // position, such as B17, so under a key of length 1 the digits show whether equal keys kept
  // their order.
  std::mt19937 rng(3);
  std::vector<std::string> input;
  for (int i = 0; i < 300; ++i) {
    std::string line = std::to_string(i);
    line.insert(line.begin(), "ABC"[rng() % 3]);
    input.push_back(line);
  }
  KeyDefinition up = AscendingKey(), down = DescendingKey();
  up.length = down.length = 1;
  for (const SortLimits& limits : {SortLimits{}, TinyLimits()}) {
    for (const KeyDefinition& key : {up, down}) {
      WriteFile("IN.TXT", Lines(input));
      std::vector<std::string> expected = input;
      // The model turns the comparison round for a descending key instead of reversing the result,
      // which would put equal keys last to first.
      std::stable_sort(expected.begin(), expected.end(),
                       [&](const std::string& a, const std::string& b) {
                         return key.descending() ? a[0] > b[0] : a[0] < b[0];
                       });
      SortResult r = Run(key, limits);
      ASSERT_EQ(r.end, SortEnd::kCompleted) << r.error_number;
      EXPECT_EQ(ReadFile("OUT.TXT"), Lines(expected));
      ExpectCleanedUp();
    }
  }
}

// Gives n different lines, from R1000 up, out of order. As 7919 is prime, the step meets each
// remainder once unless n is a multiple of it. For n = 40 it leaves 39, which gives R1000, R1039,
// R1038 and so on. Up to n = 9000 the numbers have four digits, so byte order is also number
// order.
std::vector<std::string> Numbered(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) {
    std::string line = std::to_string(1000 + (i * 7919) % n);
    line.insert(line.begin(), 'R');
    v.push_back(line);
  }
  return v;
}

TEST_F(TaglineSortTest, RunsSpareAndMergeOfAllRuns) {
  std::vector<std::string> input = Numbered(40);  // 5 runs of 8
  WriteFile("IN.TXT", Lines(input));
  SortResult r = Run(AscendingKey(), TinyLimits());
  ASSERT_EQ(r.end, SortEnd::kCompleted) << r.error_number;
  std::sort(input.begin(), input.end());
  EXPECT_EQ(ReadFile("OUT.TXT"), Lines(input));
  ExpectCleanedUp();
  // Runs 0, 1, 2; all merged into the new $$$ and renamed to run 0; then
  // runs 1, 2 again, those two merged and renamed to run 1 (the fifth run
  // is the last).
  EXPECT_EQ(Opened("$SORTA$.000"), 1);
  EXPECT_EQ(Opened("$SORTA$.001"), 2);
  EXPECT_EQ(Opened("$SORTA$.002"), 2);
  EXPECT_EQ(Opened("$SORTA$.003"), 0);
  // The spare before run 0, the merge target and a new spare, twice.
  EXPECT_EQ(Opened("$SORTA$.$$$"), 5);
  int renames = 0;
  for (const auto& c : fs_.calls()) renames += c.op == FsOp::kRename;
  EXPECT_EQ(renames, 2);
  // The second merge leaves run 0 as it is: run 0 goes at the first merge
  // and at the end, run 1 at both merges and at the end.
  EXPECT_EQ(Calls(FsOp::kUnlink, "$SORTA$.000"), 2);
  EXPECT_EQ(Calls(FsOp::kUnlink, "$SORTA$.001"), 3);
  // Run 2 goes at each of the two merges and is not made again, so nothing of it is left to delete
  // at the end.
  EXPECT_EQ(Calls(FsOp::kUnlink, "$SORTA$.002"), 2);
}

TEST_F(TaglineSortTest, SpareTakesTheRunThatCannotBeCreated) {
  std::vector<std::string> input = Numbered(20);
  WriteFile("IN.TXT", Lines(input));
  // Index 0 fails only the first open of run 1, which the spare can stand in for. The failure
  // table shows the contrast: when run 0 cannot be created, the sort fails with 223.
  fs_.FailOp(FsOp::kOpen, "$SORTA$.001", 0, EACCES);
  SortResult r = Run(DescendingKey(), TinyLimits());
  ASSERT_EQ(r.end, SortEnd::kCompleted) << r.error_number;
  // Sorting through reverse iterators leaves the vector itself in descending order.
  std::sort(input.rbegin(), input.rend());
  EXPECT_EQ(ReadFile("OUT.TXT"), Lines(input));
  ExpectCleanedUp();
  std::vector<std::string> renamed;
  for (const auto& c : fs_.calls()) {
    if (c.op == FsOp::kRename) renamed.push_back(c.path);
  }
  ASSERT_GE(renamed.size(), 2u);
  EXPECT_NE(renamed[0].find("$SORTA$.$$$"), std::string::npos);  // spare
  EXPECT_NE(renamed[1].find("$SORTA$.$$$"), std::string::npos);  // merged
}

// The merge of the runs into the output gets its buffers before the output
// is opened, after the memory of the records has been given back: a sort
// that cannot merge leaves the old output as it was.
TEST_F(TaglineSortTest, NoMemoryForTheFinalMergeKeepsTheOldOutput) {
  WriteFile("IN.TXT", Lines(Numbered(14)));  // two runs
  WriteFile("OUT.TXT", "old contents");
  SortLimits limits = TinyLimits();
  limits.record_budget = 8;  // the runs hold the records themselves
  int buffers = 0;
  // Starts at the largest size, so the check for 0 below cannot pass unless a request was really
  // refused.
  size_t held_at_refusal = ~size_t{0};
  // The count goes up only for requests of io_buffer bytes: the first makes it 1 and gets its
  // memory, the second makes it 2 and is refused. Requests of other sizes leave the count alone
  // and succeed.
  memory_.fail = [&](int, size_t n) {
    // The first buffer is the one runs are written through.
    if (n != limits.io_buffer || ++buffers == 1) return false;
    held_at_refusal = memory_.outstanding();
    return true;
  };
  SortResult r = Run(AscendingKey(), limits);
  EXPECT_EQ(r.end, SortEnd::kFailed);
  EXPECT_EQ(r.error_number, 116);
  EXPECT_EQ(ReadFile("OUT.TXT"), "old contents");
  EXPECT_EQ(Opened("OUT.TXT"), 0);
  // Nothing of the records' memory is needed any more.
  EXPECT_EQ(held_at_refusal, 0u);
  ExpectCleanedUp();
}

// A file system on which the open of each work file fails at first for too
// many open files, and room for more is given when asked for.
class CrowdedFileSystem : public platform::FaultyFileSystem {
 public:
  // Both ways of opening are armed for each name, because named and unnamed files go through
  // different calls; of the ten failures, the test expects five to be met. Index 0 fails the first
  // open only, so a second try after RaiseFileLimit succeeds.
  CrowdedFileSystem() : FaultyFileSystem(platform::RealFileSystem()) {
    for (const char* name : {"$SORTA$.TMP", "$SORTA$.$$$", "$SORTA$.000",
                             "$SORTA$.001", "<tmpfile>"}) {
      FailOp(platform::FsOp::kOpen, name, 0, EMFILE);
      FailOp(platform::FsOp::kOpenTmpFile, name, 0, EMFILE);
    }
  }
  // Reports success without raising anything real; the count is what the test looks at.
  platform::Status RaiseFileLimit() override {
    ++raised_;
    return {};
  }
  int raised() const { return raised_; }

 private:
  int raised_ = 0;
};

TEST_F(TaglineSortTest, TooManyOpenFilesAsksForRoomBeforeEachWorkFile) {
  // The fixture's files are tied to fs_, so this test needs a pair of its own on the crowded file
  // system. They borrow the record areas, which in_ and out_ do not use here.
  CrowdedFileSystem fs;
  char in_name[kNameLength], out_name[kNameLength];
  std::memcpy(in_name, in_name_, kNameLength);
  std::memcpy(out_name, out_name_, kNameLength);
  TaglineFile in("TAGLINE-FILE-IN", in_name, in_area_, &fs);
  TaglineFile out("TAGLINE-FILE-OUT", out_name, out_area_, &fs);
  std::vector<std::string> input = Numbered(14);  // two runs
  // Records long enough for the record store to move them to its file.
  for (std::string& line : input) line += std::string(50, '.');
  WriteFile("IN.TXT", Lines(input));
  SortLimits limits = TinyLimits();
  limits.record_budget = 8;
  const TaglineSort request{&in, &out, AscendingKey()};
  SortResult r = SortTaglines(
      request, SortEnvironment{&fs, std::nullopt, &memory_}, limits);
  ASSERT_EQ(r.end, SortEnd::kCompleted) << r.error_number;
  std::sort(input.begin(), input.end());
  EXPECT_EQ(ReadFile("OUT.TXT"), Lines(input));
  // The claim (letter A kept), the spare, both runs, the store's file.
  EXPECT_EQ(fs.failures(), 5);
  // Equal counts show that room was asked for once after each failed open.
  EXPECT_EQ(fs.raised(), 5);
  EXPECT_TRUE(WorkFiles(dir_.path()).empty());
}

TEST_F(TaglineSortTest, EmptyInputMakesEmptyOutputAndNoRun) {
  WriteFile("IN.TXT", "");
  WriteFile("OUT.TXT", "old contents");
  SortResult r = Run(AscendingKey(), TinyLimits());
  ASSERT_EQ(r.end, SortEnd::kCompleted);
  EXPECT_EQ(ReadFile("OUT.TXT"), "");
  // Even an empty input costs a claim on a letter, but the shorter pattern below would match any
  // run file and finds none.
  EXPECT_EQ(Opened("$SORTA$.TMP"), 1);
  EXPECT_EQ(Opened("$SORTA$.0"), 0);
  ExpectCleanedUp();
}

TEST_F(TaglineSortTest, SameFileInAndOut) {
  // The two spellings name one file, so the sorted records must end up in IN.TXT.
  SetNames("IN.TXT", "in.txt");
  std::vector<std::string> input = Numbered(30);
  WriteFile("IN.TXT", Lines(input));
  SortResult r = Run(AscendingKey(), TinyLimits());
  ASSERT_EQ(r.end, SortEnd::kCompleted) << r.error_number;
  std::sort(input.begin(), input.end());
  EXPECT_EQ(ReadFile("IN.TXT"), Lines(input));
  ExpectCleanedUp();
}

// Lines of 70 characters enough to fill the output's first piece, so that
// it is written while the records are put, before the close.
constexpr size_t kLinesPastAPiece = 2 * kFilePieceSize / 72;

TEST_F(TaglineSortTest, SameFileIntactAfterAFailedWrite) {
  SetNames("IN.TXT", "IN.TXT");
  // A line of 70 characters and its CR LF take 72 bytes, the divisor in kLinesPastAPiece, so the
  // input comes to about two pieces. If a piece were 7200 bytes, that would be 200 lines.
  std::vector<std::string> input(kLinesPastAPiece, std::string(70, 'q'));
  input[0] = "first";
  const std::string original = Lines(input);
  WriteFile("IN.TXT", original);
  fs_.FailOp(FsOp::kWrite, "", -1, ENOSPC);  // every write: only the output's
  SortResult r = Run(AscendingKey());
  EXPECT_EQ(r.end, SortEnd::kFailed);
  // This is the number TaglineSink::Put gives to a record that cannot be written. A failure of
  // this file first met at the close would carry the file's own number, as the 7 in the failure
  // table does.
  EXPECT_EQ(r.error_number, 223);
  EXPECT_EQ(ReadFile("IN.TXT"), original);
  ExpectCleanedUp();
  std::vector<std::string> left;
  // Lists every entry and not just the work files, so a half-written replacement under some other
  // name would show as well.
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    left.push_back(e.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"IN.TXT"});
}

// A call of the file system made to fail: the `nth` (from 0) of `op` on a
// path holding `path`, with `error`.
struct InjectedFailure {
  FsOp op = FsOp::kOpen;
  const char* path = "";
  int error = EIO;
  int nth = 0;
};

// One failure each: the calls failed, or what else is set up for it; the
// number it is reported with, and whether the output file may have been
// touched.
struct FailureCase {
  // Also becomes the name of the test, with an underscore for each character that is not a letter
  // or digit, so two cases must not come out the same.
  const char* what = "";
  std::vector<InjectedFailure> fail = {};
  uint32_t block_size = 0;  // of the sort, when not the tiny default
  // Receives the limits with block_size already applied, so it can pick out a memory request by
  // its size.
  std::function<void(TaglineSortTest*, FakeBlockMemory*, const SortLimits&,
                     std::optional<std::string>*)>
      set_up = nullptr;
  int number = 0;
  // True only skips the comparison with the old contents; it does not require that they changed.
  // The flag below skips the check for work files in the same way.
  bool output_touched = false;
  bool leaves_work_file = false;
};

class TaglineSortFailureTest
    : public TaglineSortTest,
      public ::testing::WithParamInterface<FailureCase> {};

// Each case starts from 40 records, which the tiny limits split into five runs, and from an output
// with known contents. The checks on closed files and returned memory hold for every case,
// whatever its flags say.
TEST_P(TaglineSortFailureTest, ReportsTheFirstFailureAndCleansUp) {
  const FailureCase& c = GetParam();
  WriteFile("IN.TXT", Lines(Numbered(40)));
  WriteFile("OUT.TXT", "untouched\r\n");
  SortLimits limits = TinyLimits();
  if (c.block_size != 0) limits.block_size = c.block_size;
  std::optional<std::string> tmp;
  for (const InjectedFailure& f : c.fail) {
    // The index counts from 0. The later spare uses 2 because $SORTA$.$$$ is opened for the spare,
    // then for the merge target, then for the new spare, and the third of these has to fail.
    fs_.FailOp(f.op, f.path, f.nth, f.error);
  }
  // Comes after the files are written, so a case can replace or remove IN.TXT and OUT.TXT or
  // change the names, and before Run, which takes tmp as set here.
  if (c.set_up) c.set_up(this, &memory_, limits, &tmp);
  SortResult r = Run(AscendingKey(), limits, tmp);
  EXPECT_EQ(r.end, SortEnd::kFailed);
  EXPECT_EQ(r.error_number, c.number);
  EXPECT_FALSE(in_.is_open());
  EXPECT_FALSE(out_.is_open());
  EXPECT_EQ(memory_.outstanding(), 0u);
  if (!c.leaves_work_file) {
    EXPECT_EQ(WorkFiles(dir_.path()), std::vector<std::string>{});
  }
  // One case turns OUT.TXT into a directory, which has no contents to compare.
  if (!c.output_touched && std::filesystem::is_regular_file("OUT.TXT")) {
    EXPECT_EQ(ReadFile("OUT.TXT"), "untouched\r\n");
  }
}

const FailureCase kFailures[] = {
    {.what = "missing input",
     .set_up = [](auto*, auto*, auto&, auto*) { ::unlink("IN.TXT"); },
     .number = 13},
    {.what = "input read fails",
     .fail = {{.op = FsOp::kRead, .path = "IN.TXT", .error = EIO}},
     .number = 24},
    {.what = "input ends after a NUL escape",
     .set_up = [](auto*, auto*, auto&,
                  auto*) { WriteFile("IN.TXT", std::string("A\r\nB\0", 5)); },
     .number = 104},
    {.what = "TMP names a missing directory",
     .set_up = [](auto*, auto*, auto&, auto* tmp) { *tmp = "NODIR"; },
     .number = 223},
    {.what = "TMP names a directory of a drive",
     .set_up = [](auto*, auto*, auto&, auto* tmp) { *tmp = "C:\\WORK;D:\\"; },
     .number = 223},
    {.what = "every letter held",
     .set_up =
         [](TaglineSortTest* t, auto*, auto&, auto*) {
           // With all 26 claims locked no letter is free. The claim files are held by the fixture
           // and not by the sort, so they are still there afterwards.
           for (char l = 'A'; l <= 'Z'; ++l) t->Hold(l);
         },
     .number = 223,
     .leaves_work_file = true},
    {.what = "no memory for the records",
     .set_up = [](auto*, auto* m, auto&,
                  auto*) { m->fail = [](int i, size_t) { return i == 0; }; },
     .number = 223},
    {.what = "no memory for the first block",
     .set_up =
         [](auto*, auto* m, auto& l, auto*) {
           // Refuses each request of exactly one block while other sizes pass. That gets the sort
           // beyond the memory for its records, whose refusal is reported as 223 and not as 116.
           uint32_t bs = l.block_size;
           m->fail = [bs](int, size_t n) { return n == bs; };
         },
     .number = 116},
    {.what = "no memory for the merge buffers",
     .set_up =
         [](auto*, auto* m, auto& l, auto*) {
           size_t io = l.io_buffer;
           // The counter moves only on requests of io bytes: the first sees 0 and passes, the
           // second sees 1 and is refused. The lambda has to be mutable to keep the count between
           // calls.
           m->fail = [io, seen = 0](int, size_t n) mutable {
             return n == io && seen++ >= 1;
           };
         },
     .number = 116},
    {.what = "no room for a record",
     .block_size = 64,
     .set_up =
         [](auto*, auto* m, auto&, auto*) {
           // Requests of 128 bytes are counted in the same way: one is granted and the later ones
           // are refused.
           m->fail = [seen = 0](int, size_t n) mutable {
             return n == 128 && seen++ >= 1;
           };
         },
     .number = 1},
    {.what = "record store file cannot be made",
     .fail = {{.op = FsOp::kOpenTmpFile, .path = "", .error = ENOSPC}},
     .block_size = 64,
     .number = 201},
    {.what = "record store file cannot be written",
     .fail = {{.op = FsOp::kWrite, .path = "<tmpfile>", .error = EIO}},
     .block_size = 64,
     .number = 201},
    {.what = "record store file cannot be read",
     .fail = {{.op = FsOp::kRead, .path = "<tmpfile>", .error = EIO}},
     .block_size = 64,
     .number = 201},
    {.what = "record store file cannot be closed",
     .fail = {{.op = FsOp::kClose, .path = "<tmpfile>", .error = EIO}},
     .block_size = 64,
     .number = 201,
     .output_touched = true},
    {.what = "first run file cannot be created",
     .fail = {{.op = FsOp::kOpen, .path = "$SORTA$.000", .error = EACCES}},
     .number = 223},
    {.what = "spare cannot be created",
     .fail = {{.op = FsOp::kOpen, .path = "$SORTA$.$$$", .error = EACCES}},
     .number = 223},
    {.what = "later spare cannot be created",
     .fail = {{.op = FsOp::kOpen,
               .path = "$SORTA$.$$$",
               .error = EACCES,
               .nth = 2}},
     .number = 223},
    {.what = "run file cannot be written",
     .fail = {{.op = FsOp::kWrite, .path = "$SORTA$.001", .error = ENOSPC}},
     .number = 223},
    {.what = "run file cannot be read",
     .fail = {{.op = FsOp::kRead, .path = "$SORTA$.000", .error = EIO}},
     .number = 223},
    {.what = "run file cannot be renamed",
     .fail = {{.op = FsOp::kRename, .path = "", .error = EIO}},
     .number = 223,
     .output_touched = true},
    {.what = "run file cannot be deleted",
     .fail = {{.op = FsOp::kUnlink, .path = "$SORTA$.001", .error = EIO}},
     .number = 223,
     .leaves_work_file = true},
    {.what = "claim file cannot be deleted",
     .fail = {{.op = FsOp::kUnlink, .path = "$SORTA$.TMP", .error = EIO}},
     .number = 223,
     .output_touched = true,
     .leaves_work_file = true},
    {.what = "claim file cannot be closed",
     .fail = {{.op = FsOp::kClose, .path = "$SORTA$.TMP", .error = EIO}},
     .number = 223,
     .output_touched = true},
    {.what = "output is a directory",
     .set_up =
         [](auto*, auto*, auto&, auto*) {
           ::unlink("OUT.TXT");
           ::mkdir("OUT.TXT", 0700);
         },
     .number = 65},
    {.what = "small output to a full disk fails at the close",
     .fail = {{.op = FsOp::kWrite, .path = "OUT.TXT", .error = ENOSPC}},
     .set_up = [](TaglineSortTest*, auto*, auto&,
                  auto*) { WriteFile("IN.TXT", "one line\r\n"); },
     .number = 7,
     .output_touched = true},
    {.what = "large output to a full disk fails at a write",
     .fail = {{.op = FsOp::kReserve,
               .path = "OUT.TXT",
               .error = ENOSPC,
               .nth = -1},
              {.op = FsOp::kWrite, .path = "OUT.TXT", .error = ENOSPC}},
     .set_up =
         [](TaglineSortTest*, auto*, auto&, auto*) {
           // These are 1000 lines of 7 bytes, 7000 in all, so a write fails while records are
           // still being put, and Put reports 223. The 10 bytes of the small case wait for the
           // close, which reports the file's own 7.
           WriteFile("IN.TXT", Lines(Numbered(1000)));  // beyond one block
         },
     .number = 223,
     .output_touched = true},
    // A device is written as standard output is, through an unnamed file:
    // a full one fails the copy out at the close, as a full standard output.
    {.what = "small output to a full device fails at the close",
     .set_up =
         [](TaglineSortTest* t, auto*, auto&, auto*) {
           // The unnamed file takes the records whatever their amount, so the small and the large
           // case both fail only at the close, with the same number.
           t->SetNames("IN.TXT", "/DEV/FULL");
           WriteFile("IN.TXT", "one line\r\n");
         },
     .number = 223,
     .output_touched = true},
    {.what = "large output to a full device fails at the close",
     .set_up =
         [](TaglineSortTest* t, auto*, auto&, auto*) {
           t->SetNames("IN.TXT", "/DEV/FULL");
           WriteFile("IN.TXT", Lines(Numbered(1000)));  // beyond one block
         },
     .number = 223,
     .output_touched = true},
    {.what = "the first failure counts",
     .fail = {{.op = FsOp::kRead, .path = "IN.TXT", .error = EIO},
              {.op = FsOp::kUnlink, .path = "$SORTA$.TMP", .error = EIO}},
     .number = 24,
     .leaves_work_file = true},
};

INSTANTIATE_TEST_SUITE_P(Failures, TaglineSortFailureTest,
                         ::testing::ValuesIn(kFailures), [](const auto& info) {
                           // Test names may hold only letters, digits and underscores: "missing
                           // input" becomes missing_input.
                           std::string n = info.param.what;
                           for (char& ch : n) {
                             // The cast matters because isalnum is undefined for a negative char.
                             if (!isalnum(static_cast<unsigned char>(ch)))
                               ch = '_';
                           }
                           return n;
                         });

TEST_F(TaglineSortTest, TmpDirectoryHoldsTheWorkFiles) {
  std::filesystem::create_directory("work");
  WriteFile("IN.TXT", Lines(Numbered(20)));
  // Only the part before the semicolon is used; a directory named elsewhere does not exist here.
  SortResult r = Run(AscendingKey(), TinyLimits(), "work;elsewhere");
  ASSERT_EQ(r.end, SortEnd::kCompleted);
  EXPECT_EQ(Opened("work/$SORTA$.TMP"), 1);
  EXPECT_EQ(Opened("work/$SORTA$.000"), 1);
  ExpectCleanedUp();
  EXPECT_TRUE(WorkFiles("work").empty());
}

// A "TMP" that ends in ":" starts every work file name, in the directory
// before it, which also takes the unnamed work file.
TEST_F(TaglineSortTest, TmpEndingInColonStartsTheNames) {
  std::filesystem::create_directory("work");
  WriteFile("IN.TXT", Lines(Numbered(40)));
  const SortLimits runs = TinyLimits();
  SortLimits moved = TinyLimits();
  moved.block_size = 64;  // no run, but records moved to the store's file
  for (const SortLimits& limits : {runs, moved}) {
    // The backslash separates the directory, and D: stays as the start of the file name, which
    // gives work/D:$SORTA$.TMP.
    ASSERT_EQ(Run(AscendingKey(), limits, "work\\D:").end, SortEnd::kCompleted);
    ExpectCleanedUp();
    EXPECT_TRUE(std::filesystem::is_empty("work"));
  }
  // Both sorts make a claim, hence 2. Only the first makes runs and opens .000, and only the
  // second moves records to an unnamed file, so each of those counts is 1.
  EXPECT_EQ(Opened("work/D:$SORTA$.TMP"), 2);
  EXPECT_EQ(Opened("work/D:$SORTA$.000"), 1);
  EXPECT_EQ(Calls(FsOp::kOpenTmpFile, "work/"), 1);
}

TEST_F(TaglineSortTest, HeldLetterAMeansLetterB) {
  int fd = ::open("$SORTA$.TMP", O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(platform::RealFileSystem()->Lock(fd, F_WRLCK).ok());
  WriteFile("IN.TXT", Lines(Numbered(20)));
  SortResult r = Run(AscendingKey(), TinyLimits());
  ASSERT_EQ(r.end, SortEnd::kCompleted);
  EXPECT_EQ(Opened("$SORTB$.000"), 1);
  EXPECT_EQ(Opened("$SORTA$.0"), 0);
  // The claim on B is gone, while that on A stays because another holder has it locked.
  EXPECT_EQ(WorkFiles(dir_.path()), std::vector<std::string>{"$SORTA$.TMP"});
  ::close(fd);
}

// Sets the interrupt flag as a signal would, at the first call of `op` on a
// path holding `part`.
class InterruptingFileSystem : public platform::FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  // Set together with part before the sort. An empty part switches the trigger off.
  FsOp op = FsOp::kOpen;
  std::string part;
  platform::Result<int> Open(const std::string& path, int flags,
                             mode_t mode) override {
    // The flag goes up before the open, which is still carried out. That is why a run file whose
    // open was interrupted is among the files left.
    Maybe(FsOp::kOpen, path);
    return FaultyFileSystem::Open(path, flags, mode);
  }
  platform::Result<int> OpenAt(int dir_fd, const std::string& name, int flags,
                               mode_t mode) override {
    // Only the name is compared here, without its directory, so part must not contain one.
    Maybe(FsOp::kOpen, name);
    return FaultyFileSystem::OpenAt(dir_fd, name, flags, mode);
  }
  platform::Result<size_t> PWrite(int fd, const void* buf, size_t n,
                                  off_t off) override {
    // The base call has to come first: a write has only a descriptor, and the path is taken from
    // the call just recorded. The data is therefore written before the flag goes up.
    platform::Result<size_t> r = FaultyFileSystem::PWrite(fd, buf, n, off);
    Maybe(FsOp::kWrite, calls().back().path);
    return r;
  }
  platform::Result<size_t> Write(int fd, const void* buf, size_t n) override {
    platform::Result<size_t> r = FaultyFileSystem::Write(fd, buf, n);
    Maybe(FsOp::kWrite, calls().back().path);
    return r;
  }
  platform::Result<size_t> PRead(int fd, void* buf, size_t n,
                                 off_t off) override {
    // As with writes, the read is complete and recorded before the flag is set, so the interrupt
    // is met with the data already delivered.
    platform::Result<size_t> r = FaultyFileSystem::PRead(fd, buf, n, off);
    Maybe(FsOp::kRead, calls().back().path);
    return r;
  }
  platform::Result<size_t> Read(int fd, void* buf, size_t n) override {
    platform::Result<size_t> r = FaultyFileSystem::Read(fd, buf, n);
    Maybe(FsOp::kRead, calls().back().path);
    return r;
  }

 private:
  void Maybe(FsOp o, const std::string& path) {
    // An empty part would be found in every path, so it is ruled out first. Clearing part after a
    // match makes the trigger fire once.
    if (o == op && !part.empty() && path.find(part) != std::string::npos) {
      platform::SetInterruptPending();
      part.clear();
    }
  }
};

struct InterruptCase {
  FsOp op;
  const char* part;
  // Compared in order with what WorkFiles returns, so $$$ stands before the run numbers and TMP
  // comes last.
  std::vector<std::string> left;
};

TEST_F(TaglineSortTest, InterruptLeavesTheNamedWorkFiles) {
  const InterruptCase cases[] = {
      {FsOp::kRead, "IN.TXT", {"$SORTA$.TMP"}},
      {FsOp::kOpen,
       "$SORTA$.001",
       {"$SORTA$.$$$", "$SORTA$.000", "$SORTA$.001", "$SORTA$.TMP"}},
      {FsOp::kOpen, "IN.TXT", {"$SORTA$.TMP"}},
  };
  for (const InterruptCase& c : cases) {
    SCOPED_TRACE(c.part);
    // A new file system for each case starts with an armed trigger and no recorded calls.
    InterruptingFileSystem fs(platform::RealFileSystem());
    fs.op = c.op;
    fs.part = c.part;
    char in_area[kRecordSize], out_area[kRecordSize];
    TaglineFile in("TAGLINE-FILE-IN", in_name_, in_area, &fs);
    TaglineFile out("TAGLINE-FILE-OUT", out_name_, out_area, &fs);
    WriteFile("IN.TXT", Lines(Numbered(20)));
    const TaglineSort req{&in, &out, AscendingKey()};
    SortResult r = SortTaglines(
        req, SortEnvironment{&fs, std::nullopt, &memory_}, TinyLimits());
    EXPECT_EQ(r.end, SortEnd::kInterrupted);
    EXPECT_EQ(WorkFiles(dir_.path()), c.left);
    // An interrupted sort leaves its work files behind, yet it gives back all its memory.
    EXPECT_EQ(memory_.outstanding(), 0u);
    // The sort does not close its files when interrupted, so the test does it.
    in.CloseAfterFailure();
    // The next case expects an exact list of files and a sort that starts uninterrupted, so the
    // leftovers and the flag must both go.
    for (const std::string& f : c.left) ::unlink(f.c_str());
    platform::ClearInterruptPending();
  }
}

TEST_F(TaglineSortTest, InterruptWhileWritingTheSameFileLeavesItIntact) {
  SetNames("IN.TXT", "IN.TXT");
  std::vector<std::string> input = Numbered(kLinesPastAPiece);
  for (std::string& line : input) line.append(64, 'p');
  const std::string original = Lines(input);
  WriteFile("IN.TXT", original);
  InterruptingFileSystem fs(platform::RealFileSystem());
  fs.op = FsOp::kWrite;  // the first write is the output's (no run files)
  // Unnamed files are recorded under this path. The flag goes up after the first piece is written,
  // when part of the sorted output exists but has not replaced IN.TXT.
  fs.part = "<tmpfile>";
  char in_area[kRecordSize], out_area[kRecordSize];
  TaglineFile in("TAGLINE-FILE-IN", in_name_, in_area, &fs);
  TaglineFile out("TAGLINE-FILE-OUT", out_name_, out_area, &fs);
  const TaglineSort req{&in, &out, AscendingKey()};
  SortResult r =
      SortTaglines(req, SortEnvironment{&fs, std::nullopt, &memory_});
  EXPECT_EQ(r.end, SortEnd::kInterrupted);
  EXPECT_TRUE(out.is_open());
  // Gives up the unfinished output instead of completing it, so the name still leads to the
  // original records.
  out.CloseAfterFailure();
  EXPECT_EQ(ReadFile("IN.TXT"), original);
  EXPECT_EQ(WorkFiles(dir_.path()), std::vector<std::string>{"$SORTA$.TMP"});
}

}  // namespace
}  // namespace velmoran
