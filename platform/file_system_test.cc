/*
 * Runs the real file system in a temporary directory per test and checks many of its effects from
 * outside, through raw system calls, a second open or the directory helper. An open that fails
 * becomes -1 through value_or, which the descriptor checks catch.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "gtest/gtest.h"
#include "platform/temp_dir_testutil.h"

namespace platform {
namespace {

TEST(FileSystemTest, LockIsSeenByEitherKind) {
  TempDir dir;
  dir.Write("F", "x");
  FileSystem* fs = RealFileSystem();
  int mine = fs->Open(dir.File("F"), O_RDWR).value_or(-1);
  ASSERT_GE(mine, 0);
  ASSERT_TRUE(fs->Lock(mine, F_WRLCK).ok());
  // Both kinds of lock belong to the open file description, not to the process, so a second open
  // here conflicts just as another program's would.
  int other = ::open(dir.File("F").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_SH | LOCK_NB), 0);
  struct flock fl = {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  EXPECT_NE(::fcntl(other, F_OFD_SETLK, &fl), 0);
  EXPECT_TRUE(fs->Close(mine).ok());
  // Held by another's flock alone: refused, and no record lock stays.
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  mine = fs->Open(dir.File("F"), O_RDWR).value_or(-1);
  EXPECT_TRUE(fs->Lock(mine, F_WRLCK).Is(EAGAIN));
  fl.l_type = F_WRLCK;
  int third = ::open((dir.File("F")).c_str(), O_RDWR);
  // The descriptor `mine` is still open, so a record lock left behind by the refused Lock would
  // block this write lock.
  EXPECT_EQ(::fcntl(third, F_OFD_SETLK, &fl), 0);
  ::close(third);
  EXPECT_TRUE(fs->Close(mine).ok());
  ::close(other);
}

TEST(FileSystemTest, ReserveChangesNothingAndKnowsTheFileSizeLimit) {
  TempDir dir;
  dir.Write("F", "abc");
  FileSystem* fs = RealFileSystem();
  int fd = fs->Open(dir.File("F"), O_RDWR).value_or(-1);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(fs->Reserve(fd, 1 << 20).ok());
  EXPECT_EQ(dir.Read("F"), "abc");
  // A lowered hard limit cannot be raised again without privilege, so a child takes it on and
  // reports through its exit code.
  pid_t pid = ::fork();
  if (pid == 0) {
    // Going past the limit can raise SIGXFSZ, whose default action would kill the child before it
    // saw EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    // 8192 is beyond the limit of 4096, while a size equal to the limit still fits.
    bool ok = fs->Reserve(fd, 8192).Is(EFBIG) && fs->Reserve(fd, 4096).ok();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(fs->Close(fd).ok());
}

TEST(FileSystemTest, CopyAttributesGivesExactlyTheSource) {
  TempDir dir;
  dir.Write("FROM", "");
  dir.Write("TO", "");
  if (::setxattr((dir.File("FROM")).c_str(), "user.a", "1", 1, 0) != 0) {
    GTEST_SKIP() << "no user extended attributes here";
  }
  ASSERT_EQ(::setxattr((dir.File("TO")).c_str(), "user.b", "2", 1, 0), 0);
  FileSystem* fs = RealFileSystem();
  int from = fs->Open(dir.File("FROM"), O_RDONLY).value_or(-1);
  int to = fs->Open(dir.File("TO"), O_RDWR).value_or(-1);
  EXPECT_TRUE(fs->CopyAttributes(from, to).ok());
  char list[64] = {};
  ssize_t n = ::flistxattr(to, list, sizeof list);
  // Each listed name ends in a NUL: six characters and the NUL make 7, and the explicit length
  // keeps that NUL in the comparison.
  EXPECT_EQ(std::string(list, n > 0 ? n : 0), std::string("user.a\0", 7));
  EXPECT_TRUE(fs->Close(from).ok());
  EXPECT_TRUE(fs->Close(to).ok());
}

TEST(FileSystemTest, UnnamedFileTakesAPlaceThroughItsDirectory) {
  TempDir dir;
  dir.Write("OLD", "old");
  FileSystem* fs = RealFileSystem();
  int d = fs->Open(dir.path(), O_PATH | O_DIRECTORY).value_or(-1);
  ASSERT_GE(d, 0);
  int tmp = fs->OpenAt(d, ".", O_TMPFILE | O_RDWR, 0600).value_or(-1);
  ASSERT_GE(tmp, 0);
  ASSERT_EQ(fs->Write(tmp, "new", 3).value_or(~size_t{0}), 3u);
  EXPECT_TRUE(fs->Sync(tmp).ok());
  EXPECT_TRUE(fs->LinkAt(tmp, d, ".NEW").ok());
  // A link never replaces an existing name, so taking over OLD needs a link under a spare name and
  // then a rename.
  EXPECT_TRUE(fs->LinkAt(tmp, d, ".NEW").Is(EEXIST));
  EXPECT_TRUE(fs->RenameAt(d, ".NEW", "OLD").ok());
  EXPECT_EQ(dir.Read("OLD"), "new");
  EXPECT_EQ(dir.List(), "OLD\n");
  struct stat st;
  EXPECT_TRUE(fs->StatAt(d, "OLD", &st, false).ok());
  int again = fs->Reopen(tmp, O_RDONLY).value_or(-1);
  ASSERT_GE(again, 0);
  char buf[3];
  EXPECT_EQ(fs->PRead(again, buf, 3, 0).value_or(~size_t{0}), 3u);
  EXPECT_TRUE(fs->Close(again).ok());
  EXPECT_TRUE(fs->Close(tmp).ok());
  EXPECT_TRUE(fs->Close(d).ok());
}

}  // namespace
}  // namespace platform
