/*
 * Tries the in-memory file system through its public calls: how paths are normalized, how bytes
 * behave behind a descriptor, which errno a refused call gives, and what renaming and unlinking do
 * to names and open files. Each test builds a file system of its own, so nothing carries over
 * between them. Where a call returns a Result, value_or turns a failure into -1 or the largest
 * size_t, which no expected value equals, so a failure shows up as a mismatch.
 */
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
  int fd = fs.Open("OUT.TXT", O_RDWR | O_CREAT, 0666).value_or(-1);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(fs.Write(fd, "hello world", 11).value_or(~size_t{0}), 11u);
  EXPECT_EQ(fs.PWrite(fd, "HE", 2, 0).value_or(~size_t{0}), 2u);
  // Offset 13 lies two bytes past the 11 written, so bytes 11 and 12 become NUL and the size
  // becomes 13 + 1 = 14.
  EXPECT_EQ(fs.PWrite(fd, "!", 1, 13).value_or(~size_t{0}),
            1u);  // a hole of NUL bytes
  ASSERT_TRUE(fs.Truncate(fd, 14).ok());
  char buf[32];
  EXPECT_EQ(fs.PRead(fd, buf, sizeof buf, 0).value_or(~size_t{0}), 14u);
  EXPECT_EQ(std::string(buf, 14), std::string("HEllo world\0\0!", 14));
  EXPECT_EQ(fs.PRead(fd, buf, sizeof buf, 40).value_or(~size_t{0}), 0u);
  struct stat st;
  ASSERT_TRUE(fs.FStat(fd, &st).ok());
  EXPECT_EQ(st.st_size, 14);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(fs.Close(fd).ok());
  EXPECT_TRUE(fs.Close(fd).Is(EBADF));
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
    // D/F is a file, so a path through it gives ENOTDIR even with O_CREAT, while a missing
    // directory gives ENOENT.
    EXPECT_TRUE(fs.Open(c.path, c.flags, 0600).status().Is(c.error)) << c.path;
  }
  EXPECT_EQ(fs.open_count(), 0);
  EXPECT_TRUE(fs.Unlink("D/E").Is(EISDIR));
  EXPECT_TRUE(fs.Unlink("D/MISSING").Is(ENOENT));
  std::vector<std::string> names;
  EXPECT_TRUE(fs.ListDir("D/F", &names).Is(ENOTDIR));
}

TEST(MemoryFileSystemTest, ListsRenamesAndUnlinks) {
  MemoryFileSystem fs;
  ASSERT_TRUE(fs.AddDirectory("D"));
  ASSERT_TRUE(fs.AddFile("D/a", "1"));
  ASSERT_TRUE(fs.AddFile("D/B", "2"));
  ASSERT_TRUE(fs.AddFile("T", "3"));
  std::vector<std::string> names;
  ASSERT_TRUE(fs.ListDir(".", &names).ok());
  EXPECT_EQ(names, (std::vector<std::string>{"D", "T"}));
  ASSERT_TRUE(fs.ListDir("/D", &names).ok());
  // Byte order puts 'B' (66) before 'a' (97).
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a"}));

  int fd = fs.Open("D/a", O_RDONLY).value_or(-1);
  ASSERT_TRUE(fs.Rename("D/a", "T").ok());  // replaces T; the open file goes on
  std::string bytes;
  ASSERT_TRUE(fs.ReadWhole("T", &bytes));
  EXPECT_EQ(bytes, "1");
  ASSERT_TRUE(fs.Unlink("T").ok());
  char c;
  // The last name is gone, but fd still holds the node it was opened on, so the byte can be read.
  EXPECT_EQ(fs.Read(fd, &c, 1).value_or(~size_t{0}), 1u);
  EXPECT_EQ(c, '1');
  EXPECT_TRUE(fs.Close(fd).ok());
  std::string real;
  EXPECT_TRUE(fs.RealPath("D/./B", &real).ok());
  EXPECT_EQ(real, "/D/B");
  EXPECT_TRUE(fs.RealPath("T", &real).Is(ENOENT));
}

}  // namespace
}  // namespace platform
