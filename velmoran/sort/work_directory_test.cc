#include "velmoran/sort/work_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/faulty_file_system_testutil.h"
#include "velmoran/sort/sort_testutil.h"

namespace velmoran {
namespace {

using testing::ReadFile;
using testing::ScopedTempDir;
using testing::WriteFile;

struct TmpCase {
  std::optional<std::string> tmp;
  std::string prefix;
  std::string directory;
};

// "\" is a directory separator as "/" is. A value that ends in one, or in
// ":", is the prefix as it stands, and one that ends in ":" starts the names
// in the directory before it: a drive is a name like any other here.
TEST(WorkDirectoryTest, FromTmp) {
  const TmpCase cases[] = {
      {std::nullopt, "", ""},
      {"", "", ""},
      {";D:\\", "", ""},
      {"/var/tmp", "/var/tmp/", "/var/tmp/"},
      {"/var/tmp/", "/var/tmp/", "/var/tmp/"},
      {"/", "/", "/"},
      {"work", "work/", "work/"},
      {"C:\\WORK;D:\\", "C:/WORK/", "C:/WORK/"},
      {"C:\\TEMP\\", "C:/TEMP/", "C:/TEMP/"},
      {"a\\b\\c", "a/b/c/", "a/b/c/"},
      {"\\var\\tmp;x", "/var/tmp/", "/var/tmp/"},
      {"D:\\", "D:/", "D:/"},
      {"D:", "D:", ""},
      {"C:;/tmp", "C:", ""},
      {"/var/tmp/x:", "/var/tmp/x:", "/var/tmp/"},
      {"work\\D:", "work/D:", "work/"},
      {"a:b", "a:b/", "a:b/"},
      {std::string(54, 'd'), std::string(54, 'd') + "/",
       std::string(54, 'd') + "/"},
      {std::string(55, 'd'), "", ""},
      {std::string(40, 'd') + ";" + std::string(20, 'e'), "", ""},
  };
  for (const TmpCase& c : cases) {
    SCOPED_TRACE(c.tmp.value_or("<unset>"));
    WorkDirectory d = WorkDirectoryFromTmp(c.tmp);
    EXPECT_EQ(d.prefix, c.prefix);
    EXPECT_EQ(d.directory, c.directory);
  }
}

TEST(WorkDirectoryTest, Names) {
  WorkDirectory d{"w/", "w/"};
  EXPECT_EQ(WorkFileName(d, 'A', kClaimSuffix), "w/$SORTA$.TMP");
  EXPECT_EQ(WorkFileName(d, 'Q', RunSuffix(0)), "w/$SORTQ$.000");
  EXPECT_EQ(WorkFileName(d, 'Z', RunSuffix(19)), "w/$SORTZ$.019");
  EXPECT_EQ(WorkFileName(WorkDirectory{}, 'B', kSpareSuffix), "$SORTB$.$$$");
}

class ClaimTest : public ::testing::Test {
 protected:
  // Holds the claim file of `letter` as another sort would: its own open
  // file description with a write lock.
  void Hold(char letter) {
    std::string path = WorkFileName(dir_, letter, kClaimSuffix);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(fs_->Lock(fd, F_WRLCK).ok());
    held_.push_back(fd);
  }
  ~ClaimTest() override {
    for (int fd : held_) ::close(fd);
  }

  // The claim ClaimLetter makes; letter 0 when it failed, with *failure
  // (when given) set to its failure.
  static Claim Claimed(platform::FileSystem* fs, const WorkDirectory& dir,
                       platform::Status* failure = nullptr) {
    Claim claim;
    platform::Status rc = ClaimLetter(fs, dir, &claim);
    if (failure != nullptr) *failure = rc;
    EXPECT_EQ(rc.ok(), claim.letter != 0);
    return claim;
  }

  ScopedTempDir tmp_;
  WorkDirectory dir_{tmp_.path() + "/", tmp_.path() + "/"};
  platform::FileSystem* fs_ = platform::RealFileSystem();
  std::vector<int> held_;
};

TEST_F(ClaimTest, FirstFreeLetter) {
  Claim a = Claimed(fs_, dir_);
  EXPECT_EQ(a.letter, 'A');
  EXPECT_EQ(a.path, tmp_.path() + "/$SORTA$.TMP");
  struct stat st;
  ASSERT_EQ(::fstat(a.fd, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A second sort in the same directory, while the first holds A.
  Claim b = Claimed(fs_, dir_);
  EXPECT_EQ(b.letter, 'B');
  ::close(a.fd);
  ::close(b.fd);
}

TEST_F(ClaimTest, HeldLetterMovesOnAndAllHeldFails) {
  Hold('A');
  Claim c = Claimed(fs_, dir_);
  EXPECT_EQ(c.letter, 'B');
  ::close(c.fd);
  for (char l = 'B'; l <= 'Z'; ++l) Hold(l);
  platform::Status failure;
  EXPECT_EQ(Claimed(fs_, dir_, &failure).letter, 0);
  EXPECT_TRUE(failure.Is(EAGAIN) || failure.Is(EACCES)) << failure.error();
}

TEST_F(ClaimTest, StaleClaimFileIsTakenOverAndEmptied) {
  std::string path = WorkFileName(dir_, 'A', kClaimSuffix);
  WriteFile(path, "left by a sort that ended");
  ::chmod(path.c_str(), 0644);
  Claim c = Claimed(fs_, dir_);
  EXPECT_EQ(c.letter, 'A');
  EXPECT_EQ(ReadFile(path), "");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ::close(c.fd);
}

// Whatever is planted under the name A is neither followed nor touched.
TEST_F(ClaimTest, PlantedNamesAreNeverFollowed) {
  const std::string victim = tmp_.path() + "/victim";
  const std::string path = WorkFileName(dir_, 'A', kClaimSuffix);
  struct Plant {
    const char* what;
    std::function<void()> make;
  };
  const Plant plants[] = {
      {"symlink",
       [&] { ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0); }},
      {"dangling symlink",
       [&] {
         ASSERT_EQ(::symlink((tmp_.path() + "/nothing").c_str(), path.c_str()),
                   0);
       }},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"directory", [&] { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }},
      {"hard link",
       [&] { ASSERT_EQ(::link(victim.c_str(), path.c_str()), 0); }},
  };
  for (const Plant& p : plants) {
    SCOPED_TRACE(p.what);
    WriteFile(victim, "precious");
    p.make();
    Claim c = Claimed(fs_, dir_);
    EXPECT_EQ(c.letter, 'B');
    EXPECT_EQ(ReadFile(victim), "precious");
    EXPECT_FALSE(std::filesystem::exists(tmp_.path() + "/nothing"));
    ::close(c.fd);
    ::unlink(WorkFileName(dir_, 'B', kClaimSuffix).c_str());
    std::filesystem::remove(path);
  }
}

TEST_F(ClaimTest, MissingDirectoryClaimsNothing) {
  // The temporary directory is the current one.
  for (const char* tmp : {"no", "no/D:", "C:\\"}) {
    SCOPED_TRACE(tmp);
    platform::Status failure;
    EXPECT_EQ(Claimed(fs_, WorkDirectoryFromTmp(tmp), &failure).letter, 0);
    EXPECT_TRUE(failure.Is(ENOENT)) << failure.error();
  }
  EXPECT_TRUE(testing::WorkFiles(tmp_.path()).empty());
}

// A "TMP" ending in ":" starts the names: the claim file is a file of the
// directory before it (the current one, the temporary directory).
TEST_F(ClaimTest, PrefixEndingInColonStartsTheNames) {
  Claim c = Claimed(fs_, WorkDirectoryFromTmp("D:"));
  EXPECT_EQ(c.letter, 'A');
  EXPECT_EQ(c.path, "D:$SORTA$.TMP");
  EXPECT_TRUE(std::filesystem::is_regular_file(tmp_.path() + "/D:$SORTA$.TMP"));
  ::close(c.fd);
}

// A run's place taken by the spare: the open, locked file gets the name,
// nothing else is opened, and the spare's name is gone.
TEST_F(ClaimTest, SpareMovesIntoARunsPlaceStillOpen) {
  WorkFiles files(fs_, &dir_);
  files.set_letter('C');
  WorkFile spare, run;
  ASSERT_TRUE(files.Create(kSpareSuffix, &spare).ok());
  ASSERT_EQ(::write(spare.fd, "records", 7), 7);
  ASSERT_TRUE(files.Name(RunSuffix(1), &run.path).ok());
  const int fd = spare.fd;
  ASSERT_TRUE(files.MoveTo(&spare, &run).ok());
  EXPECT_EQ(run.fd, fd);
  EXPECT_EQ(spare.fd, -1);
  EXPECT_EQ(ReadFile(run.path), "records");
  EXPECT_EQ(testing::WorkFiles(tmp_.path()),
            std::vector<std::string>{"$SORTC$.001"});
  EXPECT_TRUE(files.Remove(&run).ok());
  EXPECT_TRUE(testing::WorkFiles(tmp_.path()).empty());
}

// The spare takes the place of whatever this user left under a run's name
// (here a link, which is replaced, not followed), but never of a name
// another user holds (as root: her link or file): that name and the spare
// stay.
TEST_F(ClaimTest, SpareLeavesAnotherUsersName) {
  WorkFiles files(fs_, &dir_);
  files.set_letter('E');
  WorkFile spare, run;
  const std::string target = tmp_.path() + "/target";
  testing::WriteFile(target, "hers");
  struct stat st;
  if (::geteuid() == 0) {
    ASSERT_TRUE(files.Create(kSpareSuffix, &spare).ok());
    ASSERT_TRUE(files.Name(RunSuffix(1), &run.path).ok());
    ASSERT_EQ(::symlink(target.c_str(), run.path.c_str()), 0);
    ASSERT_EQ(::lchown(run.path.c_str(), 12345, 12345), 0);
    EXPECT_TRUE(files.MoveTo(&spare, &run).Is(EEXIST));
    EXPECT_EQ(::lstat(run.path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::unlink(run.path.c_str()), 0);
    testing::WriteFile(run.path, "hers");
    ASSERT_EQ(::chown(run.path.c_str(), 12345, 12345), 0);
    EXPECT_TRUE(files.MoveTo(&spare, &run).Is(EEXIST));
    EXPECT_EQ(ReadFile(run.path), "hers");
    ASSERT_EQ(::unlink(run.path.c_str()), 0);
    EXPECT_GE(spare.fd, 0);
    EXPECT_EQ(::lstat(spare.path.c_str(), &st), 0);
    EXPECT_TRUE(files.Remove(&spare).ok());
  }
  ASSERT_TRUE(files.Create(kSpareSuffix, &spare).ok());
  ASSERT_TRUE(files.Name(RunSuffix(1), &run.path).ok());
  ASSERT_EQ(::symlink(target.c_str(), run.path.c_str()), 0);
  EXPECT_TRUE(files.MoveTo(&spare, &run).ok());
  EXPECT_EQ(::lstat(run.path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadFile(target), "hers");
  EXPECT_TRUE(files.Remove(&run).ok());
}

// A run's name that is a second name of this user's own file or link (a
// hard link, made by anyone where the kernel lets her) is not replaced by
// the spare: the name, the file and the spare stay.
TEST_F(ClaimTest, SpareLeavesASecondNameOfAFile) {
  WorkFiles files(fs_, &dir_);
  files.set_letter('F');
  const std::string target = tmp_.path() + "/target";
  const std::string symlink = tmp_.path() + "/symlink";
  testing::WriteFile(target, "mine");
  ASSERT_EQ(::symlink(target.c_str(), symlink.c_str()), 0);
  for (const std::string& first : {target, symlink}) {
    WorkFile spare, run;
    ASSERT_TRUE(files.Create(kSpareSuffix, &spare).ok());
    ASSERT_TRUE(files.Name(RunSuffix(2), &run.path).ok());
    ASSERT_EQ(::linkat(AT_FDCWD, first.c_str(), AT_FDCWD, run.path.c_str(), 0),
              0);
    EXPECT_TRUE(files.MoveTo(&spare, &run).Is(EEXIST)) << first;
    struct stat named, original;
    ASSERT_EQ(::lstat(run.path.c_str(), &named), 0);
    ASSERT_EQ(::lstat(first.c_str(), &original), 0);
    EXPECT_EQ(named.st_ino, original.st_ino) << first;
    EXPECT_EQ(original.st_nlink, 2u) << first;
    EXPECT_GE(spare.fd, 0);
    EXPECT_TRUE(files.Remove(&spare).ok());
    ASSERT_EQ(::unlink(run.path.c_str()), 0);
  }
  EXPECT_EQ(ReadFile(target), "mine");
}

// A work file that cannot be made leaves what it found under its name as
// it was (a link, a FIFO or a directory someone put there), and removes
// only a file it made itself.
TEST_F(ClaimTest, FailedCreationRemovesOnlyWhatItMade) {
  WorkFiles files(fs_, &dir_);
  files.set_letter('D');
  const std::string path = WorkFileName(dir_, 'D', RunSuffix(0));
  WorkFile run;
  struct stat st;
  ASSERT_EQ(::symlink("nowhere", path.c_str()), 0);
  EXPECT_FALSE(files.Create(RunSuffix(0), &run).ok());
  EXPECT_EQ(run.fd, -1);
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::unlink(path.c_str()), 0);

  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_FALSE(files.Create(RunSuffix(0), &run).ok());
  EXPECT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::unlink(path.c_str()), 0);

  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  EXPECT_FALSE(files.Create(RunSuffix(0), &run).ok());
  EXPECT_TRUE(std::filesystem::is_directory(path));
  ASSERT_EQ(::rmdir(path.c_str()), 0);

  platform::FaultyFileSystem faulty(fs_);
  faulty.FailOp(platform::FsOp::kLock, "", 0, EIO);
  WorkFiles made(&faulty, &dir_);
  made.set_letter('D');
  EXPECT_FALSE(made.Create(RunSuffix(0), &run).ok());
  EXPECT_TRUE(testing::WorkFiles(tmp_.path()).empty());
}

// A file system whose next lock first lets `before_lock` run, as another
// sort would between this one's open and its lock.
class RaceBeforeLock : public platform::FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  platform::Status Lock(int fd, short type) override {
    if (before_lock) {
      std::function<void()> race = std::move(before_lock);
      before_lock = nullptr;
      race();
    }
    return FaultyFileSystem::Lock(fd, type);
  }
  std::function<void()> before_lock;
};

// Races with other sorts between this one's open of the claim file and its
// lock: a claim file let go by a sort that ended (the lock would hold a file
// no longer named), made again meanwhile by a third sort, or a claim file
// this sort made and another locked first, taking it for one left behind.
// None is taken, and a name another sort holds stays.
TEST_F(ClaimTest, ClaimRacedBetweenOpenAndLockIsNotTaken) {
  const std::string path = WorkFileName(dir_, 'A', kClaimSuffix);
  struct Race {
    bool left_behind;  // a claim file there before the open
    bool let_go;       // its owner removes it before the lock
    bool held;         // another sort holds the name at the lock
  };
  for (const Race race : {Race{true, true, false}, Race{true, true, true},
                          Race{false, false, true}}) {
    SCOPED_TRACE(::testing::Message()
                 << race.left_behind << race.let_go << race.held);
    if (race.left_behind) WriteFile(path, "");
    RaceBeforeLock racing(fs_);
    racing.before_lock = [&] {
      if (race.let_go) {
        ASSERT_EQ(::unlink(path.c_str()), 0);
      }
      if (race.held) Hold('A');
    };
    Claim c = Claimed(&racing, dir_);
    EXPECT_EQ(c.letter, 'B');
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st) == 0, race.held);
    ::close(c.fd);
    ::unlink(c.path.c_str());
    for (int fd : held_) ::close(fd);
    held_.clear();
    ::unlink(path.c_str());
  }
}

}  // namespace
}  // namespace velmoran
