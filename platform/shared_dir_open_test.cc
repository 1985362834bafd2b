/*
 * Opens names in shared and plain directories of the real file system, by path and by directory
 * descriptor, and checks which opens are refused with EACCES. Two tables vary the directory's
 * mode, the owner and the flags, one for names with a single link and one for second names. Two
 * further tests make the stat before the open fail, so that a name already there passes for one
 * that came after the look. The tests that give files away are skipped unless run as root.
 */
#include "platform/shared_dir_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "gtest/gtest.h"
#include "platform/faulty_file_system_testutil.h"
#include "platform/temp_dir_testutil.h"

namespace platform {
namespace {

// Owners that need no account: root gives files to any number.
constexpr uid_t kDirOwner = 23456;
// Must differ from kDirOwner and from the effective user, or its files would be trusted.
constexpr uid_t kOther = 12345;

struct Case {
  const char* what;
  mode_t dir_mode;
  bool link;  // the name is a link to a file of the caller's; else a file
  uid_t owner;
  int flags;
  bool refused;
};

class SharedDirOpenTest : public ::testing::TestWithParam<Case> {};

TEST_P(SharedDirOpenTest, FollowsAndWritesOnlyWhatATrustedUserPutThere) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
  const Case& c = GetParam();
  TempDir top;
  const std::string dir = top.File("shared");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::chown(dir.c_str(), kDirOwner, 0), 0);
  ASSERT_EQ(::chmod(dir.c_str(), c.dir_mode), 0);
  top.Write("target", "mine\n");
  const std::string name = dir + "/NAME.TXT";
  if (c.link) {
    ASSERT_EQ(::symlink((top.File("target")).c_str(), name.c_str()), 0);
  } else {
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // lchown gives away the link itself, whose owner decides whether it is followed; chown would
  // give away its target.
  ASSERT_EQ(::lchown(name.c_str(), c.owner, 0), 0);

  FileSystem* fs = RealFileSystem();
  Result<int> fd = OpenInSharedDir(fs, name, c.flags, 0666, false);
  int dir_fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir_fd, 0);
  // No row has O_CREAT or O_TRUNC, so the open by path has left the name as it was for this one.
  Result<int> at_fd = OpenAtInSharedDir(fs, dir_fd, "NAME.TXT", c.flags, 0666);
  ::close(dir_fd);
  if (c.refused) {
    EXPECT_TRUE(fd.status().Is(EACCES)) << c.what;
    EXPECT_TRUE(at_fd.status().Is(EACCES)) << c.what;
  } else {
    EXPECT_TRUE(fd.ok()) << c.what;
    EXPECT_TRUE(at_fd.ok()) << c.what;
  }
  if (fd.ok()) ::close(*fd);
  if (at_fd.ok()) ::close(*at_fd);
  EXPECT_EQ(top.Read("target"), "mine\n");
}

const uid_t kMe = 0;
// 01730 & 022 is 020, so write permission for the group is enough to make a sticky directory
// shared. 01755 & 022 is 0 and 0777 has no sticky bit, so there the open is the plain one and
// another's link is followed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SharedDirOpenTest,
    ::testing::Values(
        Case{"another's link, world-writable", 01777, true, kOther, O_RDONLY,
             true},
        Case{"another's link, group-writable", 01770, true, kOther, O_WRONLY,
             true},
        Case{"the directory owner's link", 01777, true, kDirOwner, O_WRONLY,
             false},
        Case{"my own link", 01777, true, kMe, O_RDWR, false},
        Case{"another's link, not sticky", 0777, true, kOther, O_WRONLY, false},
        Case{"another's link, sticky, others may not write", 01755, true,
             kOther, O_RDONLY, false},
        Case{"another's file, written", 01777, false, kOther, O_RDWR, true},
        Case{"another's file, group-writable", 01730, false, kOther, O_WRONLY,
             true},
        Case{"another's file, read", 01777, false, kOther, O_RDONLY, false},
        Case{"the directory owner's file, written", 01777, false, kDirOwner,
             O_WRONLY, false},
        Case{"another's file, not sticky", 0777, false, kOther, O_WRONLY,
             false}),
    [](const ::testing::TestParamInfo<Case>& info) {
      // gtest takes letters, digits and underscores in these names, so "my own link" becomes
      // my_own_link; two rows that came out alike would be rejected.
      std::string n;
      for (const char* p = info.param.what; *p; ++p) {
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return n;
    });

// A second name for a file, made in the directory under test.
struct LinkCase {
  const char* what;
  mode_t dir_mode;
  bool of_symlink;  // the name is a second name of a symbolic link
  uid_t owner;      // of the file (or link) named twice
  int flags;
  bool refused;
};

class SharedDirHardLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(SharedDirHardLinkTest, ASecondNameIsTrustedOnlyOutsideASharedDir) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
  const LinkCase& c = GetParam();
  TempDir top;
  const std::string dir = top.File("shared");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::chown(dir.c_str(), kDirOwner, 0), 0);
  ASSERT_EQ(::chmod(dir.c_str(), c.dir_mode), 0);
  top.Write("target", "mine\n");
  std::string first = top.File("target");
  if (c.of_symlink) {
    first = top.File("symlink");
    ASSERT_EQ(::symlink(top.File("target").c_str(), first.c_str()), 0);
  }
  // The owner belongs to the file and not to a name, so the second name will show it too.
  ASSERT_EQ(::lchown(first.c_str(), c.owner, 0), 0);
  const std::string name = dir + "/NAME.TXT";
  // With flags 0 a symbolic link is itself given the second name, not its target. What is named
  // twice then has a link count of 2, which a shared directory refuses.
  ASSERT_EQ(::linkat(AT_FDCWD, first.c_str(), AT_FDCWD, name.c_str(), 0), 0);

  FileSystem* fs = RealFileSystem();
  Result<int> fd = OpenInSharedDir(fs, name, c.flags, 0666, false);
  int dir_fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir_fd, 0);
  Result<int> at_fd = OpenAtInSharedDir(fs, dir_fd, "NAME.TXT", c.flags, 0666);
  if (c.refused) {
    EXPECT_TRUE(fd.status().Is(EACCES)) << c.what;
    EXPECT_TRUE(at_fd.status().Is(EACCES)) << c.what;
  } else {
    EXPECT_TRUE(fd.ok()) << c.what;
    EXPECT_TRUE(at_fd.ok()) << c.what;
  }
  // The same file reached by a descriptor is not written there either.
  struct stat st;
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  // stat follows a link, so for that row `st` is the target, which has one name and belongs to the
  // caller: it would not be refused.
  if (!c.of_symlink) {
    EXPECT_EQ(MayWriteInSharedDir(fs, dir_fd, st).Is(EACCES), c.refused)
        << c.what;
  }
  ::close(dir_fd);
  if (fd.ok()) ::close(*fd);
  if (at_fd.ok()) ::close(*at_fd);
  EXPECT_EQ(top.Read("target"), "mine\n");
}

// Owning the file does not help here: with two links even the caller's own is refused, for reading
// as well. In 0777 and 01755 the directory is not shared and the links are not counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, SharedDirHardLinkTest,
    ::testing::Values(
        LinkCase{"my own file, read", 01777, false, kMe, O_RDONLY, true},
        LinkCase{"my own file, written", 01777, false, kMe, O_WRONLY, true},
        LinkCase{"the directory owner's file, read", 01770, false, kDirOwner,
                 O_RDONLY, true},
        LinkCase{"another's file, read", 01777, false, kOther, O_RDONLY, true},
        LinkCase{"a link of my own named twice", 01777, true, kMe, O_RDONLY,
                 true},
        LinkCase{"my own file, not sticky", 0777, false, kMe, O_RDWR, false},
        LinkCase{"my own file, sticky, others may not write", 01755, false, kMe,
                 O_WRONLY, false}),
    [](const ::testing::TestParamInfo<LinkCase>& info) {
      std::string n;
      for (const char* p = info.param.what; *p; ++p) {
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return n;
    });

TEST(SharedDirOpenTest, ASecondNameMadeAfterTheLookIsRefusedOnceOpen) {
  TempDir top;
  const std::string dir = top.File("shared");
  ASSERT_EQ(::mkdir(dir.c_str(), 01777), 0);
  // mkdir applies the umask: 022 would leave 01755, which is not shared, and the second name would
  // be opened.
  ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
  top.Write("target", "mine\n");
  const std::string name = dir + "/NAME.TXT";
  ASSERT_EQ(::link(top.File("target").c_str(), name.c_str()), 0);
  // The look before the open sees nothing under the name: the link came
  // after it.
  FaultyFileSystem fs(RealFileSystem());
  for (int flags : {O_RDONLY, O_WRONLY}) {
    fs.Reset();
    // Seen before the open, the two links would be refused there. With this stat failing, the
    // refusal has to come from the look at the opened file.
    fs.FailOp(FsOp::kStat, "NAME.TXT", 0, ENOENT);
    EXPECT_TRUE(
        OpenInSharedDir(&fs, name, flags, 0, false).status().Is(EACCES));
    EXPECT_EQ(fs.failures(), 1);
  }
  // A directory there, with links of its own, is opened as before.
  ASSERT_EQ(::mkdir((dir + "/SUB").c_str(), 0700), 0);
  Result<int> d = OpenInSharedDir(RealFileSystem(), dir + "/SUB",
                                  O_RDONLY | O_DIRECTORY, 0, false);
  EXPECT_TRUE(d.ok());
  if (d.ok()) ::close(*d);
  EXPECT_EQ(top.Read("target"), "mine\n");
}

TEST(SharedDirOpenTest, AnotherUsersFifoIsNotWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
  TempDir top;
  const std::string dir = top.File("shared");
  ASSERT_EQ(::mkdir(dir.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
  ASSERT_EQ(::chown(dir.c_str(), kDirOwner, 0), 0);
  const std::string name = dir + "/FIFO";
  ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0);
  // Neither the caller nor the directory's owner, so a write to it is refused.
  ASSERT_EQ(::chown(name.c_str(), kOther, 0), 0);
  // Refused before the open, which would wait for a reader.
  EXPECT_TRUE(OpenInSharedDir(RealFileSystem(), name, O_WRONLY, 0, true)
                  .status()
                  .Is(EACCES));
}

// The look sees nothing under the name and the open finds a FIFO that came
// after it: the open must neither wait for a reader of another user's FIFO
// nor refuse one of the user's own, and what it gives waits as a FIFO does.
TEST(SharedDirOpenTest, AFifoPutThereAfterTheLookHoldsNothingUp) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
  TempDir top;
  const std::string dir = top.File("shared");
  ASSERT_EQ(::mkdir(dir.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
  const std::string name = dir + "/FIFO";
  ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0);
  FaultyFileSystem fs(RealFileSystem());
  ::alarm(20);  // a wait for a reader that never comes ends the test
  // O_WRONLY is tried with O_NONBLOCK added and meets ENXIO, as there is no reader; the second
  // look then sees the owner and refuses. O_RDWR opens a FIFO on Linux without a reader, so there
  // the look at the opened file refuses.
  for (int flags : {O_WRONLY, O_RDWR}) {
    fs.Reset();
    ASSERT_EQ(::chown(name.c_str(), kOther, 0), 0);
    fs.FailOp(FsOp::kStat, "FIFO", 0, ENOENT);
    EXPECT_TRUE(OpenInSharedDir(&fs, name, flags, 0, true).status().Is(EACCES))
        << flags;
  }
  ASSERT_EQ(::chown(name.c_str(), 0, 0), 0);
  // O_NONBLOCK lets this open return without a writer. Without a reader the open for writing below
  // would meet ENXIO instead of getting a descriptor.
  const int reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  fs.Reset();
  fs.FailOp(FsOp::kStat, "FIFO", 0, ENOENT);
  Result<int> mine = OpenInSharedDir(&fs, name, O_WRONLY, 0, true);
  ::alarm(0);
  ASSERT_TRUE(mine.ok());
  // The FIFO was first opened with O_NONBLOCK, then opened again with the caller's flags, which
  // lack it.
  EXPECT_EQ(::fcntl(*mine, F_GETFL) & O_NONBLOCK, 0);
  ::close(*mine);
  ::close(reader);
}

TEST(SharedDirOpenTest, ANewFileIsMadeAndAMissingDirectoryFails) {
  TempDir top;
  const std::string dir = top.File("shared");
  ASSERT_EQ(::mkdir(dir.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
  FileSystem* fs = RealFileSystem();
  Result<int> fd = OpenInSharedDir(fs, dir + "/NEW",
                                   O_WRONLY | O_CREAT | O_EXCL, 0600, false);
  ASSERT_TRUE(fd.ok());
  ::close(*fd);
  // Opening the directory fails, and its ENOENT is returned before the name is looked at.
  EXPECT_TRUE(
      OpenInSharedDir(fs, top.File("none/NEW"), O_WRONLY | O_CREAT, 0600, false)
          .status()
          .Is(ENOENT));
}

}  // namespace
}  // namespace platform
