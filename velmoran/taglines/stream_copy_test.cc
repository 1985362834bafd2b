#include "velmoran/taglines/stream_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "gtest/gtest.h"
#include "platform/faulty_file_system_testutil.h"
#include "platform/temp_dir_testutil.h"

namespace velmoran {
namespace {

using platform::FsOp;

std::string Contents(int fd) {
  return platform::ReadFile("/proc/self/fd/" + std::to_string(fd));
}

TEST(StreamCopyTest, APipeIsCopiedToItsEnd) {
  platform::TempDir dir;
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  const std::string bytes = "b\r\na\r\n";
  ASSERT_EQ(::write(p[1], bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  ::close(p[1]);
  platform::ScopedFd copy;
  EXPECT_EQ(CopyStream(platform::RealFileSystem(), p[0], dir.path(), &copy), 0);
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
  ASSERT_EQ(::lseek(fd, 8, SEEK_SET), 8);
  platform::ScopedFd copy;
  EXPECT_EQ(CopyStream(platform::RealFileSystem(), fd, dir.path(), &copy), 0);
  ::close(fd);
  EXPECT_EQ(Contents(copy.get()), "bb\r\n");
}

TEST(StreamCopyTest, FailuresGiveTheirErrorNumbers) {
  struct Case {
    FsOp op;
    int error;
    int number;
  };
  const Case cases[] = {
      {FsOp::kOpenTmpFile, ENOSPC, kStreamDiskFull},
      {FsOp::kOpenTmpFile, ENOENT, kStreamWorkFileFailed},
      {FsOp::kRead, EIO, kStreamReadFailed},
      {FsOp::kWrite, ENOSPC, kStreamDiskFull},
      {FsOp::kWrite, EFBIG, kStreamDiskFull},
      {FsOp::kWrite, EIO, kStreamWorkFileFailed},
  };
  for (const Case& c : cases) {
    platform::TempDir dir;
    dir.Write("in", "a\r\n");
    int fd = ::open(dir.File("in").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    platform::FaultyFileSystem fs(platform::RealFileSystem());
    fs.FailOp(c.op, "", -1, c.error);
    platform::ScopedFd copy;
    EXPECT_EQ(CopyStream(&fs, fd, dir.path(), &copy), c.number)
        << platform::FsOpName(c.op) << " " << c.error;
    EXPECT_FALSE(copy.is_open());
    ::close(fd);
  }
}

}  // namespace
}  // namespace velmoran
