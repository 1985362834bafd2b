#include <fcntl.h>

#include <cerrno>
#include <string>

#include "gtest/gtest.h"
#include "platform/memory_file_system_testutil.h"

namespace platform {
namespace {

TEST(MemoryFileSystemTest, NormalizesPaths) {
  const struct {
    const char* path;
    const char* normalized;
  } kCases[] = {
      {"", "/"},         {".", "/"},          {"/", "/"},
      {"A", "/A"},       {"./A//B/", "/A/B"}, {"A/../B", "/B"},
      {"../../A", "/A"}, {"/A/./B/..", "/A"}, {"\\x", "/\\x"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MemoryFileSystem::Normalize(c.path), c.normalized) << c.path;
  }
}

TEST(MemoryFileSystemTest, WritesReadsAndCutsAFile) {
  MemoryFileSystem fs;
  int fd = fs.Open("OUT.TXT", O_RDWR | O_CREAT, 0666);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fs.Write(fd, "hello world", 11), 11);
  EXPECT_EQ(fs.PWrite(fd, "HE", 2, 0), 2);
  EXPECT_EQ(fs.PWrite(fd, "!", 1, 13), 1);  // a hole of NUL bytes
  ASSERT_EQ(fs.Truncate(fd, 14), 0);
  char buf[32];
  EXPECT_EQ(fs.PRead(fd, buf, sizeof buf, 0), 14);
  EXPECT_EQ(std::string(buf, 14), std::string("HEllo world\0\0!", 14));
  EXPECT_EQ(fs.PRead(fd, buf, sizeof buf, 40), 0);
  struct stat st;
  ASSERT_EQ(fs.FStat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 14);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(fs.Close(fd), 0);
  EXPECT_EQ(fs.Close(fd), -EBADF);
  EXPECT_EQ(fs.open_count(), 0);
  std::string bytes;
  ASSERT_TRUE(fs.ReadWhole("/OUT.TXT", &bytes));
  EXPECT_EQ(bytes.size(), 14u);
}

TEST(MemoryFileSystemTest, RefusesAsPosixDoes) {
  MemoryFileSystem fs;
  ASSERT_TRUE(fs.AddDirectory("/D/E"));
  ASSERT_TRUE(fs.AddFile("/D/F", "x"));
  EXPECT_FALSE(fs.AddFile("/G/H", "x"));  // no such directory
  const struct {
    const char* path;
    int flags;
    int error;
  } kCases[] = {
      {"MISSING", O_RDONLY, ENOENT},
      {"NODIR/NEW", O_RDWR | O_CREAT, ENOENT},
      {"D/F/X", O_RDONLY, ENOTDIR},
      {"D/F/X", O_RDWR | O_CREAT, ENOTDIR},
      {"D/F", O_RDWR | O_CREAT | O_EXCL, EEXIST},
      {"D/E", O_RDWR, EISDIR},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(fs.Open(c.path, c.flags, 0600), -c.error) << c.path;
  }
  EXPECT_EQ(fs.open_count(), 0);
  EXPECT_EQ(fs.Unlink("D/E"), -EISDIR);
  EXPECT_EQ(fs.Unlink("D/MISSING"), -ENOENT);
  std::vector<std::string> names;
  EXPECT_EQ(fs.ListDir("D/F", &names), -ENOTDIR);
}

TEST(MemoryFileSystemTest, ListsRenamesAndUnlinks) {
  MemoryFileSystem fs;
  ASSERT_TRUE(fs.AddDirectory("D"));
  ASSERT_TRUE(fs.AddFile("D/a", "1"));
  ASSERT_TRUE(fs.AddFile("D/B", "2"));
  ASSERT_TRUE(fs.AddFile("T", "3"));
  std::vector<std::string> names;
  ASSERT_EQ(fs.ListDir(".", &names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"D", "T"}));
  ASSERT_EQ(fs.ListDir("/D", &names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a"}));

  int fd = fs.Open("D/a", O_RDONLY);
  ASSERT_EQ(fs.Rename("D/a", "T"), 0);  // replaces T; the open file goes on
  std::string bytes;
  ASSERT_TRUE(fs.ReadWhole("T", &bytes));
  EXPECT_EQ(bytes, "1");
  ASSERT_EQ(fs.Unlink("T"), 0);
  char c;
  EXPECT_EQ(fs.Read(fd, &c, 1), 1);
  EXPECT_EQ(c, '1');
  EXPECT_EQ(fs.Close(fd), 0);
  std::string real;
  EXPECT_EQ(fs.RealPath("D/./B", &real), 0);
  EXPECT_EQ(real, "/D/B");
  EXPECT_EQ(fs.RealPath("T", &real), -ENOENT);
}

}  // namespace
}  // namespace platform
