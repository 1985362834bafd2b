/*
 * Follows the ownership of descriptors through moves, releases and closes, on a file system in
 * memory that counts what is open, behind a wrapper that records the calls and can make one fail.
 */
#include "platform/scoped_fd.h"

#include <fcntl.h>

#include <utility>

#include "gtest/gtest.h"
#include "platform/faulty_file_system_testutil.h"
#include "platform/memory_file_system_testutil.h"

namespace platform {
namespace {

TEST(ScopedFdTest, ClosesOnceUnlessGivenUp) {
  MemoryFileSystem memory;
  FaultyFileSystem fs(&memory);
  {
    ScopedFd a(&fs, fs.Open("/A", O_RDWR | O_CREAT, 0600).value_or(-1));
    ASSERT_TRUE(a.is_open());
    ScopedFd b = std::move(a);  // the ownership moves; a closes nothing
    EXPECT_FALSE(a.is_open());
    ScopedFd c(&fs, fs.Open("/A", O_RDONLY, 0).value_or(-1));
    b = std::move(c);  // the file b held is closed first
    EXPECT_EQ(memory.open_count(), 1);
    // Neither b nor the temporary owns the descriptor after this, so the file stays open until an
    // owner takes `kept` again.
    const int kept = ScopedFd(&fs, b.Release()).Release();
    EXPECT_EQ(memory.open_count(), 1);
    b = ScopedFd(&fs, kept);
  }
  EXPECT_EQ(memory.open_count(), 0);
  int closes = 0;
  for (const FsCall& call : fs.calls()) closes += call.op == FsOp::kClose;
  // Two opens, two closes: one when c was moved into b, one at the end of the block.
  EXPECT_EQ(closes, 2);
}

TEST(ScopedFdTest, CloseNowReportsTheClose) {
  MemoryFileSystem memory;
  FaultyFileSystem fs(&memory);
  ScopedFd a(&fs, fs.Open("/A", O_RDWR | O_CREAT, 0600).value_or(-1));
  fs.FailOp(FsOp::kClose, "/A", 0, EIO);
  // The descriptor is given up even though its close failed.
  EXPECT_TRUE(a.Close().Is(EIO));
  EXPECT_FALSE(a.is_open());
  EXPECT_TRUE(a.Close().ok());  // nothing left to close
}

}  // namespace
}  // namespace platform
