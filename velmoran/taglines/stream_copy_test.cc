/*
 * Runs both copies on real pipes and files, and on a file system made to fail a chosen operation.
 * Failed copies are checked twice, for the Status they return and for the error number made from
 * it. The interrupt flag and the SIGPIPE action outlive a single call, so the tests that set them
 * put them back before they check the result.
 */
#include "velmoran/taglines/stream_copy.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "gtest/gtest.h"
#include "platform/faulty_file_system_testutil.h"
#include "platform/interrupt.h"
#include "platform/temp_dir_testutil.h"

namespace velmoran {
namespace {

using platform::FsOp;

// An unnamed file has no path, so it is reached through its descriptor's entry in /proc. That
// opens it anew at offset 0, whereas the copy's own offset need not be at the start.
std::string Contents(int fd) {
  return platform::ReadFile("/proc/self/fd/" + std::to_string(fd));
}

TEST(StreamCopyTest, APipeIsCopiedToItsEnd) {
  platform::TempDir dir;
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const std::string bytes = "b\r\na\r\n";
  // The few bytes fit in the pipe's buffer, so the write does not wait for a reader. The write end
  // is closed next, without which the copy would never meet the end.
  ASSERT_EQ(::write(p[1], bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  ::close(p[1]);
  platform::ScopedFd copy;
  EXPECT_TRUE(
      CopyStream(platform::RealFileSystem(), p[0], dir.path(), &copy).ok());
  ::close(p[0]);
  ASSERT_TRUE(copy.is_open());
  EXPECT_EQ(Contents(copy.get()), bytes);
  EXPECT_EQ(dir.List(), "");  // the copy has no name
}

TEST(StreamCopyTest, ARegularFileIsCopiedFromItsOffset) {
  platform::TempDir dir;
  dir.Write("in", "HEADER\r\nbb\r\n");
  int fd = ::open(dir.File("in").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // "HEADER" with its CR LF is 8 bytes, so the copy starts at "bb".
  ASSERT_EQ(::lseek(fd, 8, SEEK_SET), 8);
  platform::ScopedFd copy;
  EXPECT_TRUE(
      CopyStream(platform::RealFileSystem(), fd, dir.path(), &copy).ok());
  ::close(fd);
  EXPECT_EQ(Contents(copy.get()), "bb\r\n");
}

TEST(StreamCopyTest, FailuresGiveTheirErrorNumbers) {
  struct Case {
    FsOp op;
    int error;
    int number;
  };
  // ENOSPC and EIO on the same write give different numbers, while a failed read has its own
  // number by its operation.
  const Case cases[] = {
      {FsOp::kOpenTmpFile, ENOSPC, kStreamDiskFull},
      {FsOp::kOpenTmpFile, ENOENT, kStreamWorkFileFailed},
      {FsOp::kRead, EIO, kStreamReadFailed},
      {FsOp::kWrite, ENOSPC, kStreamDiskFull},
      {FsOp::kWrite, EFBIG, kStreamDiskFull},
      {FsOp::kWrite, EIO, kStreamWorkFileFailed},
  };
  for (const Case& c : cases) {
    // A fresh directory and input for each case, so no case starts from what another left.
    platform::TempDir dir;
    dir.Write("in", "a\r\n");
    int fd = ::open(dir.File("in").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    platform::FaultyFileSystem fs(platform::RealFileSystem());
    fs.FailOp(c.op, "", -1, c.error);
    platform::ScopedFd copy;
    const platform::Status rc = CopyStream(&fs, fd, dir.path(), &copy);
    SCOPED_TRACE(std::string(platform::FsOpName(c.op)) + " " +
                 std::to_string(c.error));
    EXPECT_EQ(rc.op(), c.op);
    EXPECT_EQ(rc.error(), c.error);  // the system's error reaches the report
    EXPECT_EQ(CopyStreamErrorNumber(rc), c.number);
    EXPECT_FALSE(copy.is_open());
    ::close(fd);
  }
}

TEST(StreamCopyTest, AnInterruptEndsTheCopyWithEINTR) {
  platform::TempDir dir;
  int p[2];
  ASSERT_EQ(::pipe(p), 0);  // a pipe nobody writes: the read would wait
  // Set before the call; as the write end stays open, the pipe has no end that could finish the
  // copy instead.
  platform::SetInterruptPending();
  platform::ScopedFd copy;
  const platform::Status rc =
      CopyStream(platform::RealFileSystem(), p[0], dir.path(), &copy);
  platform::ClearInterruptPending();
  EXPECT_TRUE(rc.Is(EINTR));
  EXPECT_FALSE(copy.is_open());
  ::close(p[0]);
  ::close(p[1]);
}

// An unnamed file holding `bytes`, copied out to a pipe through `fs`.
struct CopyOutRun {
  platform::Status rc;
  std::string out;
};
// The pipe is drained after CopyOut has returned, so `bytes` must fit in the pipe's buffer or the
// copy would wait for ever.
CopyOutRun CopyOutThroughPipe(platform::FileSystem* fs,
                              const std::string& bytes, bool close_reader) {
  platform::TempDir dir;
  dir.Write("from", bytes);
  const int from = ::open(dir.File("from").c_str(), O_RDONLY);
  int p[2];
  // A default Status is a success with no output, so a failed setup still fails the callers, which
  // expect bytes or an error.
  if (from < 0 || ::pipe(p) != 0) return {};
  // With no reading end left, a write to the pipe fails with EPIPE, provided SIGPIPE is ignored.
  if (close_reader) ::close(p[0]);
  char buffer[4];  // several reads and writes
  CopyOutRun run;
  run.rc = CopyOut(fs, from, p[1], buffer, sizeof buffer);
  ::close(p[1]);
  // The write end is closed by now, so the reads below come to an end.
  if (!close_reader) {
    char got[64];
    ssize_t n;
    while ((n = ::read(p[0], got, sizeof got)) > 0) run.out.append(got, n);
    ::close(p[0]);
  }
  ::close(from);
  return run;
}

TEST(StreamCopyTest, CopyOutWritesAllOfTheFileFromItsStart) {
  // Nine bytes through a buffer of four take reads of 4, 4 and 1, which shows that the position
  // advances between rounds.
  CopyOutRun run =
      CopyOutThroughPipe(platform::RealFileSystem(), "b\r\na\r\nc\r\n", false);
  EXPECT_TRUE(run.rc.ok());
  EXPECT_EQ(run.out, "b\r\na\r\nc\r\n");
}

TEST(StreamCopyTest, CopyOutFailuresGiveTheirErrorNumbers) {
  platform::FaultyFileSystem unreadable(platform::RealFileSystem());
  unreadable.FailOp(FsOp::kRead, "", -1, EIO);
  CopyOutRun read_failed = CopyOutThroughPipe(&unreadable, "a\r\n", false);
  EXPECT_TRUE(read_failed.rc.Is(EIO));
  EXPECT_EQ(CopyOutErrorNumber(read_failed.rc), kStreamWorkFileFailed);
  // By default SIGPIPE would kill the test process; ignored, it leaves the write to report EPIPE.
  struct sigaction ignore = {};
  struct sigaction was;
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &was);
  CopyOutRun no_reader =
      CopyOutThroughPipe(platform::RealFileSystem(), "a\r\n", true);
  ::sigaction(SIGPIPE, &was, nullptr);
  EXPECT_TRUE(no_reader.rc.Is(EPIPE));
  EXPECT_EQ(CopyOutErrorNumber(no_reader.rc), kStreamWriteFailed);
  // No copy runs here: the Status is made by hand with kNone, the operation that marks a lack of
  // memory for the copy itself.
  EXPECT_EQ(
      CopyOutErrorNumber(platform::Status::SystemError(FsOp::kNone, ENOMEM)),
      kStreamNoMemory);
}

TEST(StreamCopyTest, CopyOutEndsWithEINTRAtAnInterrupt) {
  platform::SetInterruptPending();
  CopyOutRun run =
      CopyOutThroughPipe(platform::RealFileSystem(), "a\r\n", false);
  platform::ClearInterruptPending();
  EXPECT_TRUE(run.rc.Is(EINTR));
  // The flag is seen before the first block is read, so not even part of the file reaches the
  // pipe.
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace velmoran
