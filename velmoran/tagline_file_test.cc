/*
 * Drives TaglineFile over real files in a temporary directory that is also the current directory,
 * and compares statuses, records and file bytes with what is expected. The fixture's ReadAll puts
 * bytes on disk and reads them back through OpenInput, Read and Close, while WriteAll takes
 * records through OpenOutput, Write or WriteRecord, and Close; the round-trip tests feed the
 * result of one to the other. The remaining tests call the class directly for refused opens, locks
 * held by another process, injected read and write errors, replacement of the input file and calls
 * out of order. A TaglineFile keeps pointers to its name field and record area, so both are
 * declared before it and outlive it.
 */
#include "velmoran/tagline_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/faulty_file_system.h"
#include "platform/temp_dir_testutil.h"

namespace velmoran {
namespace {

using platform::TempDir;

// A name field of 12 bytes, space-filled.
std::string Field(const std::string& name) {
  std::string f = name;
  // This also cuts a longer name, so a test name must fit in the field.
  f.resize(kNameLength, ' ');
  return f;
}

// A read that ends the loop adds a status but no record, so statuses is one longer than records
// and lengths.
struct ReadResult {
  std::vector<std::string> records;  // the record areas without trailing blanks
  std::vector<int> lengths;
  std::vector<std::string> statuses;  // of every read, the final "10" included
};

class TaglineFileTest : public ::testing::Test {
 protected:
  TaglineFileTest() : chdir_(dir_.path()) {}

  ReadResult ReadAll(const std::string& bytes) {
    dir_.Write("IN.TXT", bytes);
    std::string field = Field("IN.TXT");
    char area[kRecordSize];
    TaglineFile in("TAGLINE-FILE-IN", field.data(), area,
                   platform::RealFileSystem());
    in.OpenInput();
    EXPECT_TRUE(in.StatusIs("00"));
    ReadResult r;
    // The bound stops a reader that never reports the end; the largest caller here passes 400
    // records.
    for (int i = 0; i < 1000; ++i) {
      in.Read();
      r.statuses.push_back(std::string(in.status(), 2));
      // "04" still delivers a record: "AB" followed by a last NUL gives AB with "04", and the next
      // read gives "10".
      if (!in.StatusIs("00") && !in.StatusIs("04")) break;
      std::string rec(area, kRecordSize);
      // For a blank record find_last_not_of returns npos, and npos + 1 wraps to 0, the length
      // expected then.
      EXPECT_EQ(rec.find_last_not_of(' ') + 1, in.record_length());
      rec.resize(in.record_length());
      r.records.push_back(rec);
      r.lengths.push_back(in.record_length());
    }
    in.Close();
    EXPECT_TRUE(in.StatusIs("00"));
    return r;
  }

  // Writes each record (padded with blanks to 80) and returns the file;
  // with `direct`, hands each record to WriteRecord instead of the area.
  std::string WriteAll(const std::vector<std::string>& records,
                       bool direct = false) {
    std::string field = Field("OUT.TXT");
    char area[kRecordSize];
    TaglineFile out("TAGLINE-FILE-OUT", field.data(), area,
                    platform::RealFileSystem());
    out.OpenOutput();
    EXPECT_TRUE(out.StatusIs("00"));
    for (const std::string& r : records) {
      // With `direct` the area stays blank, so a WriteRecord that took its text from the area
      // would write empty lines and be noticed.
      std::memset(area, ' ', kRecordSize);
      if (direct) {
        out.WriteRecord(r.data(), r.size());
      } else {
        // The copy has no bound of its own: a record longer than 80 bytes would run past the area.
        std::memcpy(area, r.data(), r.size());
        out.Write();
      }
      EXPECT_TRUE(out.StatusIs("00"));
    }
    // Records still in the block buffer reach the file here, so the file is read back after the
    // close.
    out.Close();
    EXPECT_TRUE(out.StatusIs("00"));
    return dir_.Read("OUT.TXT");
  }

  // dir_ must stay ahead of chdir_, whose initializer uses dir_.path(); destruction runs the other
  // way, so chdir_ goes first.
  TempDir dir_;
  platform::ScopedChdir chdir_;
};

struct ReadCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> records;
  std::vector<std::string> statuses;
};

// The explicit length keeps NUL bytes, where a plain string literal would end at the first one.
std::string S(const char* s, size_t n) { return std::string(s, n); }

TEST_F(TaglineFileTest, ReaderTable) {
  const std::string x80(80, 'x');
  const std::string x72(72, 'x');
  const std::string y100 = std::string(80, 'y') + std::string(20, 'z');
  // A record filled by plain bytes takes a CR right after it along, but one filled by a tab does
  // not. So 80 x and CR LF give one record, while 72 x, a tab and CR LF give two: the tab adds 8
  // blanks up to column 80, and the CR left behind ends an empty record.
  const std::vector<ReadCase> cases = {
      {"empty file", "", {}, {"10"}},
      {"only an end-of-file byte", "\x1a", {}, {"10"}},
      {"CR LF and end-of-file byte", "\r\n\x1a", {""}, {"00", "10"}},
      {"last line without line end", "B\r\nA", {"B", "A"}, {"00", "00", "10"}},
      {"empty line",
       "A\r\n\r\nB\r\n",
       {"A", "", "B"},
       {"00", "00", "00", "10"}},
      {"trailing blanks", "ABC   \r\n", {"ABC"}, {"00", "10"}},
      {"exactly 80 characters", x80 + "\r\n", {x80}, {"00", "10"}},
      {"100 characters",
       y100 + "\r\n",
       {y100.substr(0, 80), y100.substr(80)},
       {"00", "00", "10"}},
      {"LF alone is no line end", "AB\nCD\n", {"ABCD"}, {"00", "10"}},
      {"lone CR", "A\rB\r\n", {"A", "B"}, {"00", "00", "10"}},
      {"tab to column 8", "A\tB\r\n", {"A       B"}, {"00", "10"}},
      {"tab at column 72 completes the record",
       x72 + "\t\r\n",
       {x72, ""},
       {"00", "00", "10"}},
      {"end-of-file byte mid-file",
       "AB\r\nCD\x1a"
       "EF\r\n",
       {"AB", "CD"},
       {"00", "00", "10"}},
      {"form feed kept",
       "A\x0c"
       "B\r\n",
       {"A\x0c"
        "B"},
       {"00", "10"}},
      {"NUL CR is data", S("A\0\rB\r\n", 6), {"A\rB"}, {"00", "10"}},
      {"NUL as last byte", S("AB\0", 3), {"AB"}, {"04", "10"}},
      {"NUL escapes NUL and end-of-file byte",
       S("\0\0\0\x1a\r\n", 6),
       {S("\0\x1a", 2)},
       {"00", "10"}},
      {"high bytes", "\x80\xff\r\n", {"\x80\xff"}, {"00", "10"}},
      {"tab in column 79 gives one blank",
       std::string(79, 'q') + "\tR\r\n",
       {std::string(79, 'q'), "R"},
       {"00", "00", "10"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    ReadResult r = ReadAll(c.bytes);
    EXPECT_EQ(r.records, c.records);
    EXPECT_EQ(r.statuses, c.statuses);
  }
}

TEST_F(TaglineFileTest, TabStopsStartAgainInEachRecord) {
  // The second record of a long line counts its columns from 0.
  ReadResult r = ReadAll(std::string(80, 'a') + "b\tc\r\n");
  // An assertion that ends the test, since the next line indexes the second record.
  ASSERT_EQ(r.records.size(), 2u);
  // The b leaves the column at 1 and the tab fills up to 8, which makes seven blanks before the c.
  EXPECT_EQ(r.records[1], "b       c");
}

TEST_F(TaglineFileTest, LinesAcrossBlockBoundaries) {
  // Lines of every length around the 4096-byte blocks read back whole.
  std::string bytes;
  std::vector<std::string> want;
  // Lengths run from 0 to 80 and every third line ends in a lone CR. That is 15810 bytes of text
  // and 666 of line ends, 16476 in all, so the reads cross the block boundaries at 4096, 8192,
  // 12288 and 16384.
  for (int i = 0; i < 400; ++i) {
    std::string line(i % 81, static_cast<char>('A' + i % 26));
    if (!line.empty()) line.back() = '!';
    bytes += line + (i % 3 ? "\r\n" : "\r");
    want.push_back(line);
  }
  EXPECT_EQ(ReadAll(bytes).records, want);
}

TEST_F(TaglineFileTest, PlainLinesWellInsideABlock) {
  // Lines with room behind them in the block: blanks before the CR, exactly
  // 80 characters with and without a CR after them, longer lines, LFs
  // alone and doubled, a lone CR, an empty line.
  const std::string a80(80, 'a');
  std::string bytes;
  std::vector<std::string> want;
  // One round is 386 bytes, so all three (1158) lie in one block. ReadPlainLine needs a loaded
  // block and 97 bytes ahead in it: the first read and the last few take the full reader, and the
  // rest try the quick way first.
  for (int i = 0; i < 3; ++i) {
    bytes += "AB   \r\n" + a80 + "\r\n" + a80 + "X\r\n" + a80 +
             std::string(20, 'b') + "\r\n\n\nC\rD\n\r\n" + "\r\n" +
             std::string(100, 'e') + "\r\n";
    for (const std::string& r :
         {std::string("AB"), a80, a80, std::string("X"), a80,
          std::string(20, 'b'), std::string("C"), std::string("D"),
          std::string(), std::string(80, 'e'), std::string(20, 'e')}) {
      want.push_back(r);
    }
  }
  ReadResult r = ReadAll(bytes);
  EXPECT_EQ(r.records, want);
  EXPECT_EQ(r.statuses.back(), "10");
}

TEST_F(TaglineFileTest, WriterTable) {
  EXPECT_EQ(WriteAll({}), "");
  EXPECT_EQ(WriteAll({"ABC", "", "  x"}), "ABC\r\n\r\n  x\r\n");
  // Bytes up to 0x1A get a NUL before them and 0x1B does not: three escapes make 7 bytes of the 4,
  // and CR LF makes 9.
  EXPECT_EQ(WriteAll({S("\x0c\x1a\x1b\0", 4)}),
            S("\0\x0c\0\x1a\x1b\0\0\r\n", 9));
  // Without the escape the reader would widen the tab to blanks.
  EXPECT_EQ(WriteAll({"\t"}), S("\0\t\r\n", 4));
}

TEST_F(TaglineFileTest, WrittenRecordsReadBack) {
  std::vector<std::string> records;
  for (int b = 0; b < 256; ++b) {
    // Every byte value, in records of every length; a blank only inside.
    std::string r(1 + b % 80, static_cast<char>(b));
    // The writer drops trailing blanks, so a record of blanks alone would come back empty.
    if (b == ' ') r.back() = 'z';
    records.push_back(r);
  }
  std::string file = WriteAll(records);
  EXPECT_EQ(ReadAll(file).records, records);
}

TEST_F(TaglineFileTest, ControlBytesInEveryColumnRoundTrip) {
  // A control byte (or a blank) at every column of records of every length,
  // so every part of a line is checked for bytes that need the escape.
  for (size_t len = 1; len <= kRecordSize; ++len) {
    SCOPED_TRACE(len);
    std::vector<std::string> records;
    for (size_t col = 0; col < len; ++col) {
      // 0x1A is the last value that takes the escape and 0x1B the first that does not; the blank
      // checks that inner blanks survive.
      for (char c : {'\x01', '\x1a', '\x1b', ' '}) {
        std::string r(len, 'a');
        r[col] = c;
        // A blank in the last column would be trimmed and not read back. For length 80 this leaves
        // 319 records, within ReadAll's 1000 reads.
        if (r.back() != ' ') records.push_back(r);
      }
    }
    std::string file = WriteAll(records);
    EXPECT_EQ(ReadAll(file).records, records);
    EXPECT_EQ(WriteAll(records, true), file);
  }
}

TEST_F(TaglineFileTest, WriteRecordWritesWhatWriteWould) {
  const std::vector<std::string> records = {
      "",
      "ABC",
      "ABC   ",
      std::string(80, ' '),
      "  x  ",
      S("\0\x1a", 2),
      std::string(80, 'z'),
      std::string(79, 'y') + "\x0c",
      "\t",
      std::string(4000, 'q').substr(0, 80)};
  // Enough lines to cross several blocks in both ways of writing.
  std::vector<std::string> many;
  for (int i = 0; i < 300; ++i)
    many.insert(many.end(), records.begin(), records.end());
  // One round of the ten records takes 276 bytes in the file, so 300 rounds make 82800, a little
  // over 20 blocks. Escaped lines and lines that do not fit in the block take PutLine's slower
  // path, which splits a line at the boundary.
  EXPECT_EQ(WriteAll(many, true), WriteAll(many));
}

TEST_F(TaglineFileTest, OutputIsCutToWhatWasWritten) {
  dir_.Write("OUT.TXT", std::string(10000, 'o'));
  // OpenOutput empties the old file once it has the lock, and Close cuts it at the write position,
  // here 3.
  EXPECT_EQ(WriteAll({"A"}), "A\r\n");
}

// The second status character can be a raw code byte instead of a digit, as in "9\x41".
struct OpenCase {
  const char* name;
  bool output;
  const char* status;
};

TEST_F(TaglineFileTest, OpenFailures) {
  ::mkdir("ADIR", 0755);
  // Both names match A.TXT when case is ignored, yet the last case expects "00": an exact match
  // wins over the other spelling. Two inexact matches fail, as the twin files in
  // NamesIgnoreLetterCase show.
  dir_.Write("a.txt", "x\r\n");
  dir_.Write("A.TXT", "y\r\n");
  // ADIR is refused with the same code both ways, by different routes: a directory opens for
  // reading and is turned away after FStat, while opening it for writing fails with EISDIR.
  const std::vector<OpenCase> cases = {
      {"MISSING.TXT", false, "35"},   {"NODIR/X.TXT", false, "9\x09"},
      {"NODIR/X.TXT", true, "9\x09"}, {"C:X.TXT", false, "9\x09"},
      {"ADIR", false, "9\x41"},       {"ADIR", true, "9\x41"},
      {" A.TXT", false, "9\x04"},     {"A.B.C", false, "9\x04"},
      {"A+B", false, "9\x04"},        {"A//B", true, "9\x04"},
      {"A.TXT", false, "00"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string field = Field(c.name);
    char area[kRecordSize];
    TaglineFile f("F", field.data(), area, platform::RealFileSystem());
    if (c.output) {
      f.OpenOutput();
    } else {
      f.OpenInput();
    }
    EXPECT_EQ(std::string(f.status(), 2), std::string(c.status, 2));
    EXPECT_EQ(f.is_open(), std::string(c.status) == "00");
    if (f.is_open()) f.Close();
  }
}

TEST_F(TaglineFileTest, NamesIgnoreLetterCase) {
  dir_.Write("Mixed.Txt", "m\r\n");
  ::mkdir("Sub", 0755);
  dir_.Write("Sub/in.txt", "i\r\n");
  // The last name also has a backslash, which must work as the directory separator.
  for (const char* name : {"MIXED.TXT", "mixed.txt", "sub\\IN.TXT"}) {
    SCOPED_TRACE(name);
    std::string field = Field(name);
    char area[kRecordSize];
    TaglineFile f("F", field.data(), area, platform::RealFileSystem());
    f.OpenInput();
    ASSERT_TRUE(f.StatusIs("00"));
    f.Read();
    EXPECT_TRUE(f.StatusIs("00"));
    f.Close();
  }
  // A new output file keeps the letters as typed; several matches fail.
  std::string field = Field("New.Out");
  char area[kRecordSize];
  TaglineFile out("F", field.data(), area, platform::RealFileSystem());
  out.OpenOutput();
  out.Close();
  EXPECT_TRUE(dir_.Exists("New.Out"));
  dir_.Write("twin.txt", "");
  dir_.Write("TWIN.txt", "");
  std::string twin = Field("Twin.TXT");
  TaglineFile in("F", twin.data(), area, platform::RealFileSystem());
  in.OpenInput();
  EXPECT_EQ(std::string(in.status(), 2), "9\x18");
}

TEST_F(TaglineFileTest, NameEndsAtFirstBlank) {
  dir_.Write("A.TXT", "a\r\n");
  std::string field = Field("A.TXT B.TXT");
  char area[kRecordSize];
  TaglineFile f("F", field.data(), area, platform::RealFileSystem());
  f.OpenInput();
  EXPECT_TRUE(f.StatusIs("00"));
  EXPECT_EQ(f.path(), "A.TXT");
}

// Holds a write lock on `path` in a child process until the pipe closes.
class LockHolder {
 public:
  // Forks because F_SETLK locks belong to a process and do not conflict within it. The constructor
  // returns after the child has sent a byte, which it does after its F_SETLK call, so the test
  // cannot open the file too early.
  explicit LockHolder(const std::string& path) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release_), 0);
    pid_ = ::fork();
    // The child must close its own copy of the write end of release_, or its read below would
    // never see the pipe end.
    if (pid_ == 0) {
      ::close(release_[1]);
      ::close(ready[0]);
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
      // Zeroed l_start and l_len with SEEK_SET cover the whole file, however long it grows.
      struct flock fl = {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      ::fcntl(fd, F_SETLK, &fl);
      char c = 1;
      (void)!::write(ready[1], &c, 1);
      (void)!::read(release_[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release_[0]);
    char c;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
  }
  // Closing the last write end ends the child's read; the child exits, which drops its lock, and
  // waitpid collects it.
  ~LockHolder() {
    ::close(release_[1]);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_;
  int release_[2];
};

TEST_F(TaglineFileTest, FileLockedByAnotherProgram) {
  dir_.Write("HELD.TXT", "keep\r\n");
  LockHolder holder(dir_ / "HELD.TXT");
  std::string field = Field("HELD.TXT");
  char area[kRecordSize];
  TaglineFile in("F", field.data(), area, platform::RealFileSystem());
  in.OpenInput();
  EXPECT_EQ(std::string(in.status(), 2), "9\x41");
  TaglineFile out("F", field.data(), area, platform::RealFileSystem());
  out.OpenOutput();
  EXPECT_EQ(std::string(out.status(), 2), "9\x41");
  // OpenOutput takes the lock before it truncates, so the refused open leaves the contents alone.
  EXPECT_EQ(dir_.Read("HELD.TXT"), "keep\r\n");
}

TEST_F(TaglineFileTest, FullDeviceFailsAtTheClose) {
  // Resolves without regard to case to /dev/full, where every write fails with ENOSPC.
  std::string field = Field("/DEV/FULL");
  char area[kRecordSize];
  std::memset(area, 'x', kRecordSize);
  TaglineFile out("F", field.data(), area, platform::RealFileSystem());
  out.OpenOutput();
  ASSERT_TRUE(out.StatusIs("00"));
  out.Write();
  EXPECT_TRUE(out.StatusIs("00"));  // still in the block buffer
  // The 82 buffered bytes are first written here. FlushBlock fails and Close returns before it
  // reaches the descriptor.
  out.Close();
  EXPECT_EQ(std::string(out.status(), 2), "9\x07");
  EXPECT_TRUE(out.is_open());  // a failed last block leaves it open
  // The failure is remembered, so the Close called inside skips the flush, and the truncation too
  // as the device is not a regular file, and then closes the descriptor.
  out.CloseAfterFailure();
  EXPECT_FALSE(out.is_open());
}

TEST_F(TaglineFileTest, FailedBlockWriteAndReadGiveTheirCodes) {
  dir_.Write("IN.TXT", std::string(9000, 'a'));
  platform::FaultyFileSystem fs(platform::RealFileSystem());
  fs.FailOp(platform::FsOp::kRead, "IN.TXT", 1, EIO);
  std::string field = Field("IN.TXT");
  char area[kRecordSize];
  TaglineFile in("F", field.data(), area, &fs);
  in.OpenInput();
  int reads = 0;
  do {
    in.Read();
    ++reads;
  } while (in.StatusIs("00"));
  EXPECT_EQ(std::string(in.status(), 2), "9\x18");
  // The first block holds 51 full records (4080 bytes). The 52nd read has 16 bytes left and needs
  // the second block, whose read fails.
  EXPECT_EQ(reads, 4096 / 80 + 1);
  in.Close();

  // No room, whether the disk, the quota or the file-size limit: code 7.
  struct {
    int error;
    const char* status;
  } writes_failing[] = {
      {ENOSPC, "9\x07"}, {EDQUOT, "9\x07"}, {EFBIG, "9\x07"}, {EIO, "9\x18"}};
  for (const auto& c : writes_failing) {
    SCOPED_TRACE(c.error);
    fs.Reset();
    fs.FailOp(platform::FsOp::kWrite, "OUT.TXT", 1, c.error);
    std::string out_field = Field("OUT.TXT");
    TaglineFile out("F", out_field.data(), area, &fs);
    out.OpenOutput();
    std::memset(area, 'b', kRecordSize);
    int writes = 0;
    // Each line is 82 bytes, so the first block fills during the 50th write and is stored; the
    // second fills during the 100th, and that flush fails.
    do {
      out.Write();
      ++writes;
    } while (out.StatusIs("00") && writes < 1000);
    EXPECT_EQ(std::string(out.status(), 2), c.status);
    out.CloseAfterFailure();
    // The file holds the block that was written, and nothing after it.
    EXPECT_EQ(dir_.Read("OUT.TXT").size(), 4096u);
  }
}

TEST_F(TaglineFileTest, SameFileIsReplacedOnlyWhenComplete) {
  dir_.Write("SAME.TXT", "b\r\na\r\n");
  ::chmod((dir_ / "SAME.TXT").c_str(), 0640);
  std::string field = Field("same.txt");
  char area[kRecordSize];
  TaglineFile in("IN", field.data(), area, platform::RealFileSystem());
  TaglineFile out("OUT", field.data(), area, platform::RealFileSystem());
  in.OpenInput();
  // Close leaves identity() as it was, so the closed input can still be named as the file to
  // replace.
  in.Close();

  // Abandoned: the original stays, the new file is gone.
  out.OpenOutput(&in.identity());
  ASSERT_TRUE(out.StatusIs("00"));
  std::memset(area, ' ', kRecordSize);
  area[0] = 'z';
  out.Write();
  out.CloseAfterFailure();
  // CloseAfterFailure removed the new file, which had stood beside the original under a temporary
  // name.
  EXPECT_EQ(dir_.List(), "SAME.TXT\n");
  EXPECT_EQ(dir_.Read("SAME.TXT"), "b\r\na\r\n");

  // Completed: the new contents take its place, with its permission bits.
  out.OpenOutput(&in.identity());
  // The area still holds the z record from the abandoned run.
  out.Write();
  out.Close();
  ASSERT_TRUE(out.StatusIs("00"));
  EXPECT_EQ(dir_.List(), "SAME.TXT\n");
  EXPECT_EQ(dir_.Read("SAME.TXT"), "z\r\n");
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "SAME.TXT").c_str(), &st), 0);
  // The new file is created with mode 0600; Close gives it the original's bits before the rename,
  // so 0640 shows that step ran.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(TaglineFileTest, CallsInTheWrongStateAreRefused) {
  std::string field = Field("X.TXT");
  char area[kRecordSize];
  TaglineFile f("F", field.data(), area, platform::RealFileSystem());
  f.Read();
  EXPECT_TRUE(f.StatusIs("47"));
  f.Write();
  EXPECT_TRUE(f.StatusIs("48"));
  f.Close();
  EXPECT_TRUE(f.StatusIs("42"));
  dir_.Write("X.TXT", "");
  f.OpenInput();
  f.Read();
  EXPECT_TRUE(f.StatusIs("10"));
  // The first read at the end gives "10" and marks the file as ended; a further read is then a
  // wrong call, "46".
  f.Read();
  EXPECT_TRUE(f.StatusIs("46"));
  f.OpenInput();
  // The refused open changes nothing but the status, so the file is still open for the Close
  // below.
  EXPECT_TRUE(f.StatusIs("41"));
  f.Close();
}

}  // namespace
}  // namespace velmoran
