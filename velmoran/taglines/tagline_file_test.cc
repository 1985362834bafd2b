#include "velmoran/taglines/tagline_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "platform/faulty_file_system_testutil.h"
#include "platform/temp_dir_testutil.h"
#include "velmoran/taglines/status_text_testutil.h"

namespace velmoran {
namespace {

using platform::TempDir;

// A name field of 12 bytes, space-filled.
std::string Field(const std::string& name) {
  std::string f = name;
  f.resize(kNameLength, ' ');
  return f;
}

struct ReadResult {
  std::vector<std::string> records;  // the record areas without trailing blanks
  std::vector<int> lengths;
  std::vector<std::string> statuses;  // of every read, the final "10" included
};

class TaglineFileTest : public ::testing::Test {
 protected:
  TaglineFileTest() : chdir_(dir_.path()) {}

  // With `in_place`, reads by ReadInPlace and takes the record it shows.
  ReadResult ReadAll(const std::string& bytes,
                     uint32_t piece_size = kFilePieceSize,
                     bool in_place = false) {
    dir_.Write("IN.TXT", bytes);
    std::string field = Field("IN.TXT");
    char area[kRecordSize];
    TaglineFile in("TAGLINE-FILE-IN", field.data(), area,
                   platform::RealFileSystem(), piece_size);
    in.OpenInput();
    EXPECT_TRUE(in.ok());
    ReadResult r;
    for (int i = 0; i < 100000; ++i) {
      std::string_view view;
      if (in_place) {
        in.ReadInPlace(&view);
      } else {
        in.Read();
      }
      r.statuses.push_back(StatusText(in));
      if (!in.ok() && in.status() != FileStatus::kNulAtEnd) break;
      std::string rec(area, kRecordSize);
      if (in_place) {
        rec = std::string(view);
        rec.resize(kRecordSize, ' ');
      }
      EXPECT_EQ(rec.find_last_not_of(' ') + 1, in.record_length());
      rec.resize(in.record_length());
      r.records.push_back(rec);
      r.lengths.push_back(in.record_length());
    }
    in.Close();
    EXPECT_TRUE(in.ok());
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
    EXPECT_TRUE(out.ok());
    for (const std::string& r : records) {
      std::memset(area, ' ', kRecordSize);
      if (direct) {
        out.WriteRecord(r.data(), r.size());
      } else {
        std::memcpy(area, r.data(), r.size());
        out.Write();
      }
      EXPECT_TRUE(out.ok());
    }
    out.Close();
    EXPECT_TRUE(out.ok());
    return dir_.Read("OUT.TXT");
  }

  TempDir dir_;
  platform::ScopedChdir chdir_;
};

std::string S(const char* s, size_t n) { return std::string(s, n); }

TEST_F(TaglineFileTest, TabStopsStartAgainInEachRecord) {
  // The second record of a long line counts its columns from 0.
  ReadResult r = ReadAll(std::string(80, 'a') + "b\tc\r\n");
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[1], "b       c");
}

TEST_F(TaglineFileTest, LinesAcrossBlockBoundaries) {
  // Lines of every length around the boundaries of the pieces read, of one
  // block and of the size a file is read in, read back whole.
  std::string bytes;
  std::vector<std::string> want;
  for (int i = 0; bytes.size() < 2 * kFilePieceSize + 4096; ++i) {
    std::string line(i % 81, static_cast<char>('A' + i % 26));
    if (!line.empty()) line.back() = '!';
    bytes += line + (i % 3 ? "\r\n" : "\r");
    want.push_back(line);
  }
  for (uint32_t piece : {uint32_t{kFileBlockSize}, kFilePieceSize}) {
    SCOPED_TRACE(piece);
    ReadResult r = ReadAll(bytes, piece);
    EXPECT_EQ(r.records, want);
    EXPECT_EQ(r.statuses.back(), "10");
  }
}

TEST_F(TaglineFileTest, PlainLinesWellInsideABlock) {
  // Lines with room behind them in the block: blanks before the CR, exactly
  // 80 characters with and without a CR after them, longer lines, LFs
  // alone and doubled, a lone CR, an empty line.
  const std::string a80(80, 'a');
  std::string bytes;
  std::vector<std::string> want;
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

TEST_F(TaglineFileTest, ReadInPlaceGivesWhatReadGives) {
  // Plain lines, lines that need decoding, lines across piece boundaries,
  // and the data's end: the records and statuses of Read, whether the
  // record is shown where it lies or in the record area.
  std::string bytes;
  for (int i = 0; bytes.size() < 3 * kFileBlockSize; ++i) {
    std::string line(i % 83, static_cast<char>('a' + i % 26));
    if (i % 7 == 0 && !line.empty())
      line[line.size() / 2] = "\t\x01\0\n"[i % 4];
    if (i % 5 == 0) line += "   ";
    bytes += line + (i % 3 ? "\r\n" : "\r");
  }
  for (const std::string& end : {std::string(), std::string("tail"),
                                 std::string("x\0", 2), std::string("\x1a!")}) {
    const std::string all = bytes + end;
    for (uint32_t piece : {uint32_t{kFileBlockSize}, kFilePieceSize}) {
      SCOPED_TRACE(::testing::Message() << piece << " " << end.size());
      ReadResult by_read = ReadAll(all, piece);
      ReadResult in_place = ReadAll(all, piece, true);
      EXPECT_EQ(in_place.records, by_read.records);
      EXPECT_EQ(in_place.statuses, by_read.statuses);
    }
  }
}

TEST_F(TaglineFileTest, WrittenRecordsReadBack) {
  std::vector<std::string> records;
  for (int b = 0; b < 256; ++b) {
    // Every byte value, in records of every length; a blank only inside.
    std::string r(1 + b % 80, static_cast<char>(b));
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
      for (char c : {'\x01', '\x1a', '\x1b', ' '}) {
        std::string r(len, 'a');
        r[col] = c;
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
  EXPECT_EQ(WriteAll(many, true), WriteAll(many));
}

TEST_F(TaglineFileTest, OutputIsCutToWhatWasWritten) {
  dir_.Write("OUT.TXT", std::string(10000, 'o'));
  EXPECT_EQ(WriteAll({"A"}), "A\r\n");
}

struct OpenCase {
  const char* name;
  bool output;
  const char* status;
};

TEST_F(TaglineFileTest, OpenFailures) {
  ::mkdir("ADIR", 0755);
  dir_.Write("a.txt", "x\r\n");
  dir_.Write("A.TXT", "y\r\n");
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
    EXPECT_EQ(StatusText(f), std::string(c.status, 2));
    EXPECT_EQ(f.is_open(), std::string(c.status) == "00");
    if (f.is_open()) f.Close();
  }
}

TEST_F(TaglineFileTest, NamesIgnoreLetterCase) {
  dir_.Write("Mixed.Txt", "m\r\n");
  ::mkdir("Sub", 0755);
  dir_.Write("Sub/in.txt", "i\r\n");
  for (const char* name : {"MIXED.TXT", "mixed.txt", "sub\\IN.TXT"}) {
    SCOPED_TRACE(name);
    std::string field = Field(name);
    char area[kRecordSize];
    TaglineFile f("F", field.data(), area, platform::RealFileSystem());
    f.OpenInput();
    ASSERT_TRUE(f.ok());
    f.Read();
    EXPECT_TRUE(f.ok());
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
  EXPECT_EQ(StatusText(in), "9\x18");
}

TEST_F(TaglineFileTest, NameEndsAtFirstBlank) {
  dir_.Write("A.TXT", "a\r\n");
  std::string field = Field("A.TXT B.TXT");
  char area[kRecordSize];
  TaglineFile f("F", field.data(), area, platform::RealFileSystem());
  f.OpenInput();
  EXPECT_TRUE(f.ok());
  EXPECT_EQ(f.path(), "A.TXT");
}

// Holds a write lock on `path` in a child process until the pipe closes.
// Another process holding `path` with a lock of one kind: a record lock
// (fcntl) or a whole-file flock(2), as flock(1) and scripts take it.
enum class LockKind { kRecord, kFlock };

class LockHolder {
 public:
  explicit LockHolder(const std::string& path,
                      LockKind kind = LockKind::kRecord) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release_), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(release_[1]);
      ::close(ready[0]);
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
      if (kind == LockKind::kFlock) {
        ::flock(fd, LOCK_EX);
      } else {
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        ::fcntl(fd, F_SETLK, &fl);
      }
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
  ~LockHolder() {
    ::close(release_[1]);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_;
  int release_[2];
};

TEST_F(TaglineFileTest, FileLockedByAnotherProgram) {
  for (LockKind kind : {LockKind::kRecord, LockKind::kFlock}) {
    SCOPED_TRACE(kind == LockKind::kFlock ? "flock" : "record lock");
    dir_.Write("HELD.TXT", "keep\r\n");
    LockHolder holder(dir_.File("HELD.TXT"), kind);
    std::string field = Field("HELD.TXT");
    char area[kRecordSize];
    TaglineFile in("F", field.data(), area, platform::RealFileSystem());
    in.OpenInput();
    EXPECT_EQ(StatusText(in), "9\x41");
    TaglineFile out("F", field.data(), area, platform::RealFileSystem());
    out.OpenOutput();
    EXPECT_EQ(StatusText(out), "9\x41");
    EXPECT_EQ(dir_.Read("HELD.TXT"), "keep\r\n");
  }
}

TEST_F(TaglineFileTest, OwnHoldsAreSeenByEitherKindOfLock) {
  dir_.Write("MINE.TXT", "x\r\n");
  std::string field = Field("MINE.TXT");
  char area[kRecordSize];
  TaglineFile out("F", field.data(), area, platform::RealFileSystem());
  out.OpenOutput();
  ASSERT_TRUE(out.ok());
  int fd = ::open(dir_.File("MINE.TXT").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_NE(::flock(fd, LOCK_SH | LOCK_NB), 0);
  struct flock fl = {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  EXPECT_NE(::fcntl(fd, F_OFD_SETLK, &fl), 0);
  ::close(fd);
  out.Close();
}

TEST_F(TaglineFileTest, FileWithoutWriteBitsIsReadOnlyForEveryUser) {
  dir_.Write("RO.TXT", "keep\r\n");
  ::chmod((dir_.File("RO.TXT")).c_str(), 0444);
  std::string field = Field("RO.TXT");
  char area[kRecordSize];
  TaglineFile out("F", field.data(), area, platform::RealFileSystem());
  out.OpenOutput();
  EXPECT_EQ(StatusText(out), "9\x41");
  EXPECT_EQ(dir_.Read("RO.TXT"), "keep\r\n");
  // A new file stays the run's own whatever the mask gives it.
  mode_t old_mask = ::umask(0777);
  std::string fresh = Field("FRESH.TXT");
  TaglineFile made("F", fresh.data(), area, platform::RealFileSystem());
  made.OpenOutput();
  ::umask(old_mask);
  EXPECT_TRUE(made.ok());
  made.Close();
  EXPECT_TRUE(made.ok());
}

// A new output gets the permission bits of the file read, less the umask,
// as cp makes a copy; one whose records came from standard input gets 0666
// less the umask. An output that exists keeps its own.
TEST_F(TaglineFileTest, ANewOutputTakesTheInputsPermissionBits) {
  struct ModeCase {
    mode_t input, mask;
    bool standard_input;
    mode_t output;
  };
  const ModeCase cases[] = {
      {0600, 022, false, 0600}, {0640, 002, false, 0640},
      {0666, 027, false, 0640}, {06755, 022, false, 0755},
      {0600, 022, true, 0644},  {0444, 0, false, 0444},
  };
  std::string in_field = Field("IN.TXT");
  std::string out_field = Field("NEW.TXT");
  char area[kRecordSize];
  for (const ModeCase& c : cases) {
    dir_.Write("IN.TXT", "b\r\na\r\n");
    ASSERT_EQ(::chmod(dir_.File("IN.TXT").c_str(), c.input), 0);
    ::unlink(dir_.File("NEW.TXT").c_str());
    TaglineFile in("IN", in_field.data(), area, platform::RealFileSystem());
    if (c.standard_input) in.UseGivenPath(dir_.File("IN.TXT"), true);
    in.OpenInput();
    ASSERT_TRUE(in.ok()) << StatusText(in);
    in.Close();
    const mode_t old_mask = ::umask(c.mask);
    TaglineFile out("OUT", out_field.data(), area, platform::RealFileSystem());
    out.OpenOutput(&in);
    ::umask(old_mask);
    ASSERT_TRUE(out.ok()) << StatusText(out);
    std::memset(area, ' ', kRecordSize);
    out.Write();
    out.Close();
    EXPECT_TRUE(out.ok());
    struct stat st;
    ASSERT_EQ(::stat(dir_.File("NEW.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.output)
        << std::oct << c.input << " " << c.mask << " " << c.standard_input;
  }
  ASSERT_EQ(::chmod(dir_.File("NEW.TXT").c_str(), 0664), 0);
  ASSERT_EQ(::chmod(dir_.File("IN.TXT").c_str(), 0600), 0);
  TaglineFile in("IN", in_field.data(), area, platform::RealFileSystem());
  in.OpenInput();
  in.Close();
  TaglineFile out("OUT", out_field.data(), area, platform::RealFileSystem());
  out.OpenOutput(&in);
  out.Close();
  EXPECT_TRUE(out.ok()) << StatusText(out);
  struct stat st;
  ASSERT_EQ(::stat(dir_.File("NEW.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}

TEST_F(TaglineFileTest, FullDeviceFailsAtTheClose) {
  std::string field = Field("/DEV/FULL");
  char area[kRecordSize];
  std::memset(area, 'x', kRecordSize);
  TaglineFile out("F", field.data(), area, platform::RealFileSystem());
  out.OpenOutput();
  ASSERT_TRUE(out.ok());
  out.Write();
  EXPECT_TRUE(out.ok());  // still in the unnamed file's buffer
  out.Close();
  // A device is written as standard output is: its write fails as a write
  // to a full standard output does.
  EXPECT_EQ(StatusText(out), "9\xDF");
  EXPECT_TRUE(out.is_open());  // a failed copy out leaves it open
  out.CloseAfterFailure();
  EXPECT_FALSE(out.is_open());
}

TEST_F(TaglineFileTest, FailedPieceWriteAndReadGiveTheirCodes) {
  for (uint32_t piece : {uint32_t{kFileBlockSize}, kFilePieceSize}) {
    SCOPED_TRACE(piece);
    dir_.Write("IN.TXT", std::string(piece + 4904, 'a'));
    platform::FaultyFileSystem fs(platform::RealFileSystem());
    fs.FailOp(platform::FsOp::kRead, "IN.TXT", 1, EIO);
    std::string field = Field("IN.TXT");
    char area[kRecordSize];
    TaglineFile in("F", field.data(), area, &fs, piece);
    in.OpenInput();
    int reads = 0;
    do {
      in.Read();
      ++reads;
    } while (in.ok());
    EXPECT_EQ(StatusText(in), "9\x18");
    EXPECT_EQ(reads, piece / 80 + 1);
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
      TaglineFile out("F", out_field.data(), area, &fs, piece);
      out.OpenOutput();
      std::memset(area, 'b', kRecordSize);
      size_t writes = 0;
      do {
        out.Write();
        ++writes;
      } while (out.ok() && writes < 3 * piece / 82);
      EXPECT_EQ(StatusText(out), c.status);
      out.CloseAfterFailure();
      // The file holds the whole lines of the piece that was written, and
      // nothing after them.
      EXPECT_EQ(dir_.Read("OUT.TXT").size(), piece - piece % 82);
    }
  }
}

// The line WriteLines writes as its `i`th.
std::string LineOfWriteLines(size_t i) {
  return std::string(i % 81, static_cast<char>('A' + i % 26)) + "\r\n";
}

// The first `lines` lines of WriteLines that lie whole within the first
// `stored` bytes.
std::string WholeLinesOfWriteLines(size_t lines, uint64_t stored) {
  std::string bytes;
  for (size_t i = 0; i < lines; ++i) {
    std::string line = LineOfWriteLines(i);
    if (bytes.size() + line.size() > stored) break;
    bytes += line;
  }
  return bytes;
}

// What writing `lines` lines of every length into OUT.TXT through `fs`
// gives: the number of the write that failed (0: none did), the status it
// left, and the close's status.
std::string WriteLines(platform::FileSystem* fs, uint32_t piece, size_t lines) {
  ::unlink("OUT.TXT");
  std::string field = Field("OUT.TXT");
  char area[kRecordSize];
  TaglineFile out("F", field.data(), area, fs, piece);
  out.OpenOutput();
  size_t failed = 0;
  for (size_t i = 0; i < lines && failed == 0; ++i) {
    std::memset(area, ' ', kRecordSize);
    std::memset(area, static_cast<char>('A' + i % 26), i % 81);
    out.Write();
    if (!out.ok()) failed = i + 1;
  }
  std::string got = std::to_string(failed) + " " + StatusText(out);
  out.Close();
  got += " " + StatusText(out);
  if (out.is_open()) out.CloseAfterFailure();
  return got;
}

// WriteLines under a file-size limit of `limit` bytes, in a child process.
std::string WriteUnderLimit(uint64_t limit, uint32_t piece, size_t lines) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    std::string got = WriteLines(platform::RealFileSystem(), piece, lines);
    FILE* f = std::fopen("RESULT", "w");
    std::fputs(got.c_str(), f);
    std::fclose(f);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return platform::ReadFile("RESULT");
}

// A disk with room for `room` bytes of file data: a write stores what fits
// and then fails with ENOSPC, as does a reservation of more.
class DiskWithRoom : public platform::FaultyFileSystem {
 public:
  explicit DiskWithRoom(uint64_t room)
      : FaultyFileSystem(platform::RealFileSystem()), room_(room) {}
  platform::Result<size_t> PWrite(int fd, const void* buf, size_t n,
                                  off_t offset) override {
    const uint64_t at = static_cast<uint64_t>(offset);
    if (at >= room_) return NoRoom(platform::FsOp::kWrite);
    if (n > room_ - at) n = static_cast<size_t>(room_ - at);
    return FaultyFileSystem::PWrite(fd, buf, n, offset);
  }
  platform::Status Reserve(int fd, off_t size) override {
    if (static_cast<uint64_t>(size) > room_) {
      return NoRoom(platform::FsOp::kReserve);
    }
    return FaultyFileSystem::Reserve(fd, size);
  }

 private:
  static platform::Status NoRoom(platform::FsOp op) {
    return platform::Status::SystemError(op, ENOSPC);
  }
  uint64_t room_;
};

// The bytes written by lines of every length, and room for the disk or the
// file-size limit to end at: at a block boundary, inside a block, near a
// piece's end, within the last piece (met by a write, and by the close)
// and past the data.
struct RoomCases {
  size_t lines = 3 * kFilePieceSize / 40;
  uint64_t size = 0;
  std::vector<uint64_t> rooms;
  RoomCases() {
    for (size_t i = 0; i < lines; ++i) size += i % 81 + 2;
    rooms = {1024,
             4096,
             10000,
             12288,
             kFilePieceSize - 100,
             kFilePieceSize,
             kFilePieceSize + 5000,
             size - 5000,
             size - 10,
             size + 100};
  }
  // The bytes that room for `room` bytes stores.
  uint64_t BytesStored(uint64_t room) const {
    return room > size ? size : room;
  }
};

// Lines most of whose bytes are escaped CR and LF, of every length.
std::vector<std::string> EscapedLines(size_t count) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < count; ++i) {
    std::string text;
    for (size_t k = 0; k < i % 81; ++k) text += "\r\nx\0"[(i + k) % 4];
    lines.push_back(text);
  }
  return lines;
}

TEST_F(TaglineFileTest, FailedWriteLeavesTheWholeLinesStoredBeforeIt) {
  // Whether the disk fills inside a block or a write fails outright, the
  // file keeps exactly the lines that lie whole in the bytes stored before
  // the failure, and ends with a line end.
  const std::vector<std::string> lines = EscapedLines(1000);
  std::string all;
  std::vector<uint64_t> ends = {0};
  for (const std::string& text : lines) {
    char line[kMaxLineBytes];
    all.append(line, EncodeLine(text, line));
    ends.push_back(all.size());
  }
  auto whole_lines = [&](uint64_t stored) {
    return all.substr(
        0, *(std::upper_bound(ends.begin(), ends.end(), stored) - 1));
  };
  struct Case {
    uint32_t piece;
    uint64_t room;      // the disk's room; UINT64_MAX: as much as is needed
    int failing_write;  // the write that fails with EIO, or -1
    uint64_t stored;    // the bytes stored before the failure
    bool cut_fails = false;
  };
  std::vector<Case> cases;
  for (uint32_t piece :
       {uint32_t{kFileBlockSize}, uint32_t{4 * kFileBlockSize}}) {
    for (int nth : {0, 1, 2, 4}) {
      cases.push_back({piece, UINT64_MAX, nth, uint64_t{piece} * nth});
    }
    for (uint64_t room = 0; room < all.size(); room += 1237) {
      cases.push_back({piece, room, -1, room});
    }
  }
  // A cut that fails leaves what was stored, and the write's failure counts.
  cases.push_back({kFileBlockSize, 10000, -1, 10000, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.piece << " " << c.room << " " << c.failing_write);
    ::unlink("OUT.TXT");
    DiskWithRoom disk(c.room);
    if (c.failing_write >= 0) {
      disk.FailOp(platform::FsOp::kWrite, "OUT.TXT", c.failing_write, EIO);
    }
    if (c.cut_fails) disk.FailOp(platform::FsOp::kTruncate, "OUT.TXT", -1, EIO);
    std::string field = Field("OUT.TXT");
    char area[kRecordSize];
    TaglineFile out("F", field.data(), area, &disk, c.piece);
    out.OpenOutput();
    ASSERT_TRUE(out.ok());
    for (size_t i = 0; i < lines.size() && out.ok(); ++i) {
      out.WriteRecord(lines[i].data(), lines[i].size());
    }
    if (out.ok()) out.Close();
    ASSERT_EQ(out.status(), FileStatus::kFailed);
    const uint8_t code = out.code();
    out.CloseAfterFailure();
    EXPECT_FALSE(out.is_open());
    EXPECT_TRUE(out.ok());
    EXPECT_EQ(code, c.failing_write >= 0 ? kCodeOther : kCodeDiskFull);
    const std::string kept = dir_.Read("OUT.TXT");
    if (c.cut_fails) {
      EXPECT_TRUE(kept == all.substr(0, c.stored)) << kept.size();
      continue;
    }
    EXPECT_TRUE(kept == whole_lines(c.stored)) << kept.size();
    EXPECT_TRUE(kept.empty() || kept.ends_with("\r\n"));
  }
}

// An output written whole or not at all: until a successful close the
// name leads to what it led to (a file as it was, or none), after one to
// the new contents (a new file with the mode of a new file), after a
// failure to what it led to; also where the directory takes no unnamed
// file.
TEST_F(TaglineFileTest, WholeOrNothingOutputTakesItsNameOnlyWhenComplete) {
  ASSERT_EQ(::mkdir("sub", 0755), 0);
  const std::string name = "sub/out.txt";
  auto read = [&] { return dir_.Read(name); };
  auto there = [&] { return ::access(name.c_str(), F_OK) == 0; };
  auto entries = [](const char* dir) {
    std::string names;
    if (DIR* d = ::opendir(dir)) {
      while (struct dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.') names += std::string(e->d_name) + " ";
      }
      ::closedir(d);
    }
    return names;
  };
  for (bool existing : {false, true}) {
    for (bool unnamed_beside : {true, false}) {
      for (bool completes : {true, false}) {
        SCOPED_TRACE(::testing::Message()
                     << existing << unnamed_beside << completes);
        ::unlink(name.c_str());
        if (existing) {
          dir_.Write(name, "old\n");
          ::chmod(name.c_str(), 0604);
        }
        platform::FaultyFileSystem fs(platform::RealFileSystem());
        if (!unnamed_beside) {
          // Unnamed files only in the spare directory (here the current one).
          fs.FailOp(platform::FsOp::kOpenTmpFile, "sub/<tmpfile>", -1,
                    EOPNOTSUPP);
        }
        std::string field = Field("OUT.TXT");
        char area[kRecordSize];
        TaglineFile out("F", field.data(), area, &fs);
        out.UseGivenPath(name);
        out.WriteWholeOrNothing();
        const mode_t old_mask = ::umask(027);
        out.OpenOutput();
        ASSERT_TRUE(out.ok()) << StatusText(out);
        const std::string text(300000, 'x');
        out.WriteText(text.data(), text.size(), true);
        out.WriteText("y", 1, true);
        ASSERT_TRUE(out.ok());
        const char* before = existing ? "old\n" : "";
        EXPECT_EQ(there(), existing);
        EXPECT_EQ(existing ? read() : "", before);
        if (completes) {
          out.Close();
          ASSERT_TRUE(out.ok()) << StatusText(out);
          EXPECT_TRUE(read() == text + "\ny\n");
          struct stat st;
          ASSERT_EQ(::stat(name.c_str(), &st), 0);
          EXPECT_EQ(st.st_mode & 0777, existing ? 0604u : 0640u);
        } else {
          out.CloseAfterFailure();
          EXPECT_EQ(there(), existing);
          EXPECT_EQ(existing ? read() : "", before);
        }
        ::umask(old_mask);
        EXPECT_FALSE(out.is_open());
        // Nothing is left beside it, nor in the spare directory.
        EXPECT_EQ(dir_.List(), "sub\n");
        EXPECT_EQ(entries("sub"), existing || completes ? "out.txt " : "");
      }
    }
  }
}

// Linux text written many lines at a time, or a line at a time, is all
// there where the disk has room, and keeps on a full disk exactly the
// whole lines of the bytes stored, ending in LF.
TEST_F(TaglineFileTest, FailedTextWriteLeavesTheWholeLinesStored) {
  std::string all;
  std::vector<uint64_t> ends = {0};
  for (int i = 0; i < 3000; ++i) {
    all += std::string(static_cast<size_t>(i * 7919 % 97), 'a' + i % 26);
    all += '\n';
    ends.push_back(all.size());
  }
  for (uint32_t piece :
       {uint32_t{kFileBlockSize}, uint32_t{4 * kFileBlockSize}}) {
    for (size_t batch : {size_t{0}, size_t{1}, size_t{40}, size_t{900}}) {
      std::vector<uint64_t> rooms = {all.size()};
      for (uint64_t room = 0; room < all.size(); room += 7001) {
        rooms.push_back(room);
      }
      for (uint64_t room : rooms) {
        SCOPED_TRACE(::testing::Message()
                     << piece << " " << batch << " " << room);
        ::unlink("OUT.TXT");
        DiskWithRoom disk(room);
        std::string field = Field("OUT.TXT");
        char area[kRecordSize];
        TaglineFile out("F", field.data(), area, &disk, piece);
        out.OpenOutput();
        ASSERT_TRUE(out.ok());
        // Batches of `batch` lines, each batch followed by a line alone
        // (batch 0: every line alone).
        for (size_t i = 0; i + 1 < ends.size() && out.ok();) {
          const size_t last = std::min(ends.size() - 1, i + batch);
          if (last > i) {
            out.WriteTextLines(all.data() + ends[i], ends[last] - ends[i]);
            i = last;
          }
          if (i + 1 < ends.size() && out.ok()) {
            out.WriteText(all.data() + ends[i], ends[i + 1] - ends[i] - 1,
                          true);
            ++i;
          }
        }
        if (out.ok()) out.Close();
        if (room == all.size()) {
          EXPECT_TRUE(out.ok() && !out.is_open());
          EXPECT_TRUE(dir_.Read("OUT.TXT") == all);
          continue;
        }
        ASSERT_EQ(out.status(), FileStatus::kFailed);
        EXPECT_EQ(out.code(), kCodeDiskFull);
        out.CloseAfterFailure();
        const uint64_t whole =
            *(std::upper_bound(ends.begin(), ends.end(), room) - 1);
        EXPECT_TRUE(dir_.Read("OUT.TXT") == all.substr(0, whole))
            << dir_.Read("OUT.TXT").size() << " " << whole;
      }
    }
  }
}

// The write that fails, the close's status and what the file keeps are
// those of a file written one block at a time, wherever the room ends: on a
// full disk or at the process's file-size limit.
TEST_F(TaglineFileTest, RoomRunningOutMetAsWhenWrittenABlockAtATime) {
  const RoomCases c;
  struct Way {
    const char* what;
    std::function<std::string(uint64_t room, uint32_t piece)> write;
  };
  const Way ways[] = {
      {"full disk",
       [&](uint64_t room, uint32_t piece) {
         DiskWithRoom disk(room);
         return WriteLines(&disk, piece, c.lines);
       }},
      {"file-size limit",
       [&](uint64_t limit, uint32_t piece) {
         return WriteUnderLimit(limit, piece, c.lines);
       }},
  };
  for (const Way& way : ways) {
    for (uint64_t room : c.rooms) {
      SCOPED_TRACE(::testing::Message() << way.what << " " << room);
      std::string by_block = way.write(room, kFileBlockSize);
      std::string by_block_bytes = dir_.Read("OUT.TXT");
      std::string by_piece = way.write(room, kFilePieceSize);
      EXPECT_EQ(by_piece, by_block);
      EXPECT_EQ(by_piece == "0 00 00", room > c.size) << "the room ran out";
      EXPECT_TRUE(dir_.Read("OUT.TXT") == by_block_bytes);
      // Both keep the whole lines of the bytes stored.
      EXPECT_TRUE(by_block_bytes ==
                  WholeLinesOfWriteLines(c.lines, c.BytesStored(room)));
    }
  }
}

// The file sorted onto itself: read by `in_name`, written back sorted by
// `out_name`, with `between` run after the read and before the output is
// opened. Returns the status of the first failing step, or "00".
std::string RewriteSorted(platform::FileSystem* fs, const std::string& in_name,
                          const std::string& out_name,
                          const std::string& spare_dir = "",
                          const std::function<void()>& between = nullptr) {
  std::string in_field = Field(in_name);
  std::string out_field = Field(out_name);
  char area[kRecordSize];
  TaglineFile in("IN", in_field.data(), area, fs);
  TaglineFile out("OUT", out_field.data(), area, fs);
  in.OpenInput();
  if (!in.ok()) return StatusText(in);
  std::vector<std::string> records;
  for (in.Read(); in.ok(); in.Read()) {
    records.emplace_back(area, kRecordSize);
  }
  in.Close();
  std::sort(records.begin(), records.end());
  if (between) between();
  out.OpenOutput(&in, spare_dir);
  if (!out.ok()) return StatusText(out);
  for (const std::string& r : records) {
    std::memcpy(area, r.data(), kRecordSize);
    out.Write();
  }
  out.Close();
  std::string status = StatusText(out);
  if (out.is_open()) out.CloseAfterFailure();
  return status;
}

struct StatOf {
  explicit StatOf(const std::string& path, bool follow = true) {
    ok = (follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0;
  }
  bool ok;
  struct stat st;
};

constexpr char kUnsorted[] = "b\r\nc\r\na\r\n";
constexpr char kSorted[] = "a\r\nb\r\nc\r\n";

TEST_F(TaglineFileTest, FileSortedOntoItselfKeepsWhatItIs) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    mode_t mode;
    bool other_owner;  // as root: the file of uid/gid 12345
    bool hard_link;
  };
  const Case cases[] = {
      {"plain file", 0640, false, false},
      {"set-user-ID and set-group-ID", 06755, false, false},
      {"another user's set-user-ID file", 04755, true, false},
      {"a second hard link", 0664, false, true},
      {"another user's file with a second link", 0644, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.other_owner && !root) continue;  // needs root to give the file away
    dir_.Write("SAME.TXT", kUnsorted);
    ::unlink("LINK.TXT");
    if (c.other_owner) {
      ASSERT_EQ(::chown("SAME.TXT", 12345, 12345), 0);
    }
    ASSERT_EQ(::chmod("SAME.TXT", c.mode), 0);
    if (c.hard_link) {
      ASSERT_EQ(::link("SAME.TXT", "LINK.TXT"), 0);
    }
    bool xattr = ::setxattr("SAME.TXT", "user.tag", "v1", 2, 0) == 0;
    StatOf before("SAME.TXT");

    EXPECT_EQ(RewriteSorted(platform::RealFileSystem(), "same.txt", "SAME.TXT"),
              "00");
    EXPECT_EQ(dir_.Read("SAME.TXT"), kSorted);
    if (c.hard_link) {
      EXPECT_EQ(dir_.Read("LINK.TXT"), kSorted);
    }
    StatOf after("SAME.TXT");
    EXPECT_EQ(after.st.st_uid, before.st.st_uid);
    EXPECT_EQ(after.st.st_gid, before.st.st_gid);
    EXPECT_EQ(after.st.st_mode, before.st.st_mode);
    EXPECT_EQ(after.st.st_nlink, before.st.st_nlink);
    // Several names: the file itself was written, not replaced.
    // One name: replaced at once by the sorted file.
    if (c.hard_link) {
      EXPECT_EQ(after.st.st_ino, before.st.st_ino);
    } else {
      EXPECT_NE(after.st.st_ino, before.st.st_ino);
    }
    if (xattr) {
      char value[8] = {};
      EXPECT_EQ(::getxattr("SAME.TXT", "user.tag", value, sizeof value), 2);
      EXPECT_STREQ(value, "v1");
    }
    EXPECT_EQ(dir_.List(), c.hard_link ? "LINK.TXT\nSAME.TXT\n" : "SAME.TXT\n");
  }
}

TEST_F(TaglineFileTest, FileSortedOntoItselfThroughAnotherName) {
  // A symbolic link stays one, and the file it leads to is sorted.
  dir_.Write("REAL.TXT", kUnsorted);
  ASSERT_EQ(::symlink("REAL.TXT", "LINKED.TXT"), 0);
  EXPECT_EQ(
      RewriteSorted(platform::RealFileSystem(), "LINKED.TXT", "LINKED.TXT"),
      "00");
  EXPECT_TRUE(S_ISLNK(StatOf("LINKED.TXT", false).st.st_mode));
  EXPECT_EQ(dir_.Read("REAL.TXT"), kSorted);
  // The output named otherwise than the input, leading to the same file.
  dir_.Write("REAL.TXT", kUnsorted);
  EXPECT_EQ(RewriteSorted(platform::RealFileSystem(), "REAL.TXT", "LINKED.TXT"),
            "00");
  EXPECT_EQ(dir_.Read("REAL.TXT"), kSorted);
  EXPECT_EQ(dir_.List(), "LINKED.TXT\nREAL.TXT\n");
}

TEST_F(TaglineFileTest, NameSwitchedDuringTheSortTouchesNoFile) {
  // Between the read and the output, the name becomes a symbolic link to
  // another file; the file read is kept under a second name to look at.
  dir_.Write("SAME.TXT", kUnsorted);
  dir_.Write("OTHER.TXT", "other\r\n");
  ASSERT_EQ(::chmod("OTHER.TXT", 0600), 0);
  ASSERT_EQ(::link("SAME.TXT", "READ.KEEP"), 0);
  auto swap = [] {
    ASSERT_EQ(::symlink("OTHER.TXT", "SWAP.LNK"), 0);
    ASSERT_EQ(::rename("SWAP.LNK", "SAME.TXT"), 0);
  };
  EXPECT_EQ(RewriteSorted(platform::RealFileSystem(), "SAME.TXT", "SAME.TXT",
                          "", swap),
            "9\x41");
  EXPECT_EQ(dir_.Read("OTHER.TXT"), "other\r\n");
  EXPECT_EQ(dir_.Read("READ.KEEP"), kUnsorted);
  EXPECT_EQ(StatOf("OTHER.TXT").st.st_mode & 07777, 0600u);
  EXPECT_EQ(dir_.List(), "OTHER.TXT\nREAD.KEEP\nSAME.TXT\n");
  // The name removed: nothing is created in its place.
  dir_.Write("GONE.TXT", kUnsorted);
  EXPECT_EQ(RewriteSorted(platform::RealFileSystem(), "GONE.TXT", "GONE.TXT",
                          "", [] { ::unlink("GONE.TXT"); }),
            "9\x41");
  EXPECT_FALSE(dir_.Exists("GONE.TXT"));
}

TEST_F(TaglineFileTest, FileSortedOntoItselfFailuresKeepTheOriginal) {
  platform::TempDir spare;
  using platform::FsOp;
  struct Case {
    const char* what;
    FsOp op;
    const char* path;  // part of the path of the call that fails
    int error;
    bool hard_link;  // the file written over, not replaced
    const char* status;
  };
  const Case cases[] = {
      {.what = "no room for the sorted file",
       .op = FsOp::kWrite,
       .path = "<tmpfile>",
       .error = ENOSPC,
       .hard_link = false,
       .status = "9\x07"},
      {.what = "no room to write over the file",
       .op = FsOp::kReserve,
       .path = "SAME",
       .error = ENOSPC,
       .hard_link = true,
       .status = "9\x07"},
      {.what = "over the file-size limit",
       .op = FsOp::kReserve,
       .path = "SAME",
       .error = EFBIG,
       .hard_link = true,
       .status = "9\x07"},
      {.what = "the sorted file not on the disk",
       .op = FsOp::kSync,
       .path = "<tmpfile>",
       .error = EIO,
       .hard_link = false,
       .status = "9\x18"},
      {.what = "the unnamed file not made",
       .op = FsOp::kOpenTmpFile,
       .path = "",
       .error = EMFILE,
       .hard_link = false,
       .status = "9\x0E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("SAME.TXT", kUnsorted);
    ::unlink("LINK.TXT");
    if (c.hard_link) {
      ASSERT_EQ(::link("SAME.TXT", "LINK.TXT"), 0);
    }
    StatOf before("SAME.TXT");
    platform::FaultyFileSystem fs(platform::RealFileSystem());
    fs.FailOp(c.op, c.path, -1, c.error);
    EXPECT_EQ(RewriteSorted(&fs, "SAME.TXT", "SAME.TXT", spare.path()),
              std::string(c.status, 2));
    EXPECT_EQ(dir_.Read("SAME.TXT"), kUnsorted);
    EXPECT_EQ(StatOf("SAME.TXT").st.st_ino, before.st.st_ino);
    EXPECT_EQ(dir_.List(), c.hard_link ? "LINK.TXT\nSAME.TXT\n" : "SAME.TXT\n");
    EXPECT_EQ(spare.List(), "");
  }
}

TEST_F(TaglineFileTest, FileSortedOntoItselfInADirectoryThatTakesNoFile) {
  // The directory refuses a new file (as one the operator may not write):
  // the sorted file is made in the spare directory and copied over.
  platform::TempDir spare;
  dir_.Write("SAME.TXT", kUnsorted);
  StatOf before("SAME.TXT");
  platform::FaultyFileSystem fs(platform::RealFileSystem());
  fs.FailOp(platform::FsOp::kOpenTmpFile, "<tmpfile>", 0, EACCES);
  EXPECT_EQ(RewriteSorted(&fs, "SAME.TXT", "SAME.TXT", spare.path()), "00");
  EXPECT_EQ(dir_.Read("SAME.TXT"), kSorted);
  EXPECT_EQ(StatOf("SAME.TXT").st.st_ino, before.st.st_ino);
  EXPECT_EQ(dir_.List(), "SAME.TXT\n");
  EXPECT_EQ(spare.List(), "");
  if (::geteuid() != 0) {
    // For real, where the permission bits hold.
    dir_.Write("SAME.TXT", kUnsorted);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0555), 0);
    EXPECT_EQ(RewriteSorted(platform::RealFileSystem(), "SAME.TXT", "SAME.TXT",
                            spare.path()),
              "00");
    ::chmod(dir_.path().c_str(), 0755);
    EXPECT_EQ(dir_.Read("SAME.TXT"), kSorted);
  }
}

TEST_F(TaglineFileTest, ReadOnlyFileIsNotSortedOntoItself) {
  dir_.Write("SAME.TXT", kUnsorted);
  ASSERT_EQ(::chmod("SAME.TXT", 0444), 0);
  EXPECT_EQ(RewriteSorted(platform::RealFileSystem(), "SAME.TXT", "SAME.TXT"),
            "9\x41");
  EXPECT_EQ(dir_.Read("SAME.TXT"), kUnsorted);
}

TEST_F(TaglineFileTest, GivenPathToAPipeIsReadThroughACopy) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const std::string bytes = "b\r\na\r\n";
  ASSERT_EQ(::write(p[1], bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  ::close(p[1]);
  std::string field = Field("IN.TXT");
  char area[kRecordSize];
  TaglineFile in("TAGLINE-FILE-IN", field.data(), area,
                 platform::RealFileSystem());
  in.UseGivenPath("/proc/self/fd/" + std::to_string(p[0]));
  in.OpenInput(dir_.path());
  ::close(p[0]);
  ASSERT_TRUE(in.ok()) << StatusText(in);
  EXPECT_EQ(in.data_size(), bytes.size());
  std::string got;
  for (in.Read(); in.ok(); in.Read()) {
    got += std::string(area, in.record_length()) + ";";
  }
  EXPECT_EQ(in.status(), FileStatus::kAtEnd);
  EXPECT_EQ(got, "b;a;");
  in.Close();
  EXPECT_TRUE(in.ok());
}

// An output that cannot be written by position: the records go to an
// unnamed file in the work directory and reach the output only at the
// close, through the descriptor opened for it; an output whose reader is
// gone or that takes nothing fails the close with 223, and a work
// directory without room fails the open with 007, the output untouched.
TEST_F(TaglineFileTest, OutputThatIsNotAFileIsWrittenThroughAnUnnamedFile) {
  ASSERT_EQ(::mkfifo("FIFO", 0600), 0);
  ASSERT_EQ(::mkdir("work", 0700), 0);
  // A write to a pipe nobody reads fails; it does not end the test.
  struct sigaction ignore = {}, was = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &was);
  struct Case {
    const char* what;
    const char* name;  // in the form; null: a pipe named by its path
    bool reader;       // whether the output has a reader
    int tmp_error;     // the unnamed file cannot be made so; 0: it can
    std::string opened;
    std::string closed;
  } cases[] = {
      {"a pipe by its path", nullptr, true, 0, "00", "00"},
      {"a pipe whose reader has gone", nullptr, false, 0, "00", "9\xDF"},
      {"a FIFO by its name", "FIFO", true, 0, "00", "00"},
      {"a FIFO nobody reads", "FIFO", false, 0, "00", "9\xDF"},
      {"a device that takes everything", "/DEV/NULL", false, 0, "00", "00"},
      {"a device that takes nothing", "/DEV/FULL", false, 0, "00", "9\xDF"},
      {"no room for the unnamed file", "FIFO", true, ENOSPC, "9\x07", ""},
      {"no unnamed file", "FIFO", true, EACCES, "9\xDF", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int reader = -1;
    int pipe_end = -1;
    std::string name = c.name == nullptr ? "" : c.name;
    if (c.name == nullptr) {
      int p[2];
      ASSERT_EQ(::pipe2(p, O_NONBLOCK), 0);
      reader = p[0];
      pipe_end = p[1];
      if (!c.reader) {
        ::close(reader);
        reader = -1;
      }
    } else if (c.reader) {
      reader = ::open(c.name, O_RDONLY | O_NONBLOCK);
      ASSERT_GE(reader, 0);
    }
    platform::FaultyFileSystem fs(platform::RealFileSystem());
    if (c.tmp_error != 0) {
      fs.FailOp(platform::FsOp::kOpenTmpFile, "work", 0, c.tmp_error);
    }
    std::string field = Field(name);
    char area[kRecordSize];
    TaglineFile out("F", field.data(), area, &fs);
    if (c.name == nullptr) {
      out.UseGivenPath("/proc/self/fd/" + std::to_string(pipe_end));
    }
    out.OpenOutput(nullptr, "work");
    if (pipe_end >= 0) ::close(pipe_end);
    EXPECT_EQ(StatusText(out), c.opened);
    char got[64];
    if (out.ok()) {
      for (const char* record : {"b", "a"}) {
        std::memset(area, ' ', kRecordSize);
        area[0] = record[0];
        out.Write();
        EXPECT_TRUE(out.ok());
      }
      if (reader >= 0) {
        EXPECT_EQ(::read(reader, got, sizeof got), -1) << "before the close";
      }
      out.Close();
      EXPECT_EQ(StatusText(out), c.closed);
      out.CloseAfterFailure();
    }
    EXPECT_FALSE(out.is_open());
    for (const platform::FsCall& call : fs.calls()) {
      if (call.op == platform::FsOp::kOpenTmpFile) {
        EXPECT_EQ(call.path, "work/<tmpfile>");
      }
    }
    if (reader >= 0) {
      // All of the records, then the end: no other open of the output is
      // left.
      const std::string want = out.ok() ? "b\r\na\r\n" : "";
      ssize_t n = ::read(reader, got, sizeof got);
      EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0), want);
      EXPECT_EQ(::read(reader, got, sizeof got), 0);
      ::close(reader);
    }
  }
  ::sigaction(SIGPIPE, &was, nullptr);
}

TEST_F(TaglineFileTest, CallsInTheWrongStateAreRefused) {
  std::string field = Field("X.TXT");
  char area[kRecordSize];
  TaglineFile f("F", field.data(), area, platform::RealFileSystem());
  f.Read();
  EXPECT_EQ(StatusText(f), "47");
  f.Write();
  EXPECT_EQ(StatusText(f), "48");
  f.Close();
  EXPECT_EQ(StatusText(f), "42");
  dir_.Write("X.TXT", "");
  f.OpenInput();
  f.Read();
  EXPECT_EQ(StatusText(f), "10");
  f.Read();
  EXPECT_EQ(StatusText(f), "46");
  f.OpenInput();
  EXPECT_EQ(StatusText(f), "41");
  f.Close();
}

}  // namespace
}  // namespace velmoran
