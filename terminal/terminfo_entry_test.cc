/*
 * Builds small compiled terminfo entries byte by byte and checks which bytes RemoveAlternateScreen
 * changes, then runs PrivateTerminfo against the terminal descriptions installed on the machine.
 * MakeEntry and OffsetOf must agree on the layout: header, names, booleans, pad, numbers, string
 * offsets, string table.
 */
#include "terminal/terminfo_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace terminal {
namespace {

void PutShort(std::string* s, int v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>((v >> 8) & 0xFF));
}

// A compiled entry with `strs` strings, every one present, numbers of
// `num_bytes` bytes; names of odd length so that a pad byte comes in.
std::string MakeEntry(int magic, int num_bytes, int strs) {
  std::string names = "t|test";  // 6 characters and the NUL: 7
  std::string e;
  PutShort(&e, magic);
  PutShort(&e, static_cast<int>(names.size() + 1));
  PutShort(&e, 2);  // booleans
  PutShort(&e, 1);  // numbers
  PutShort(&e, strs);
  // Size of the string table: each string is "x" and its NUL, so string i starts at offset i * 2.
  PutShort(&e, strs * 2);
  e += names;
  e.push_back('\0');
  e += std::string("\x01\x01", 2);
  e.push_back('\0');  // pad: 7 + 2 is odd
  e += std::string(num_bytes, '\x50');
  for (int i = 0; i < strs; ++i) PutShort(&e, i * 2);
  for (int i = 0; i < strs; ++i) e += std::string("x\0", 2);
  return e;
}

int OffsetOf(const std::string& e, size_t at, int index) {
  // The casts stop a byte such as 0xFF from being sign-extended, which would spoil the comparison
  // with 0xFFFF.
  return static_cast<uint8_t>(e[at + index * 2]) |
         (static_cast<uint8_t>(e[at + index * 2 + 1]) << 8);
}

TEST(RemoveAlternateScreenTest, MarksBothStringsAbsent) {
  for (auto [magic, num_bytes] : {std::pair{0432, 2}, std::pair{01036, 4}}) {
    std::string e = MakeEntry(magic, num_bytes, 50);
    const std::string before = e;
    ASSERT_TRUE(RemoveAlternateScreen(&e));
    // Start of the string offsets: 24 with 2-byte numbers, 26 with 4-byte ones.
    size_t offsets = 12 + 7 + 2 + 1 + num_bytes;
    EXPECT_EQ(OffsetOf(e, offsets, 28), 0xFFFF);
    EXPECT_EQ(OffsetOf(e, offsets, 40), 0xFFFF);
    EXPECT_EQ(OffsetOf(e, offsets, 27), 27 * 2);
    EXPECT_EQ(OffsetOf(e, offsets, 41), 41 * 2);
    int changed = 0;
    for (size_t i = 0; i < e.size(); ++i) changed += e[i] != before[i];
    // Two offsets of two bytes each: 56 and 80 both differ from 0xFFFF in their low and high
    // bytes.
    EXPECT_EQ(changed, 4);
  }
}

// With 20 strings the offsets end before index 28, which counts as success, not as a bad entry.
TEST(RemoveAlternateScreenTest, ShortEntryHasNothingToRemove) {
  std::string e = MakeEntry(0432, 2, 20);
  const std::string before = e;
  EXPECT_TRUE(RemoveAlternateScreen(&e));
  EXPECT_EQ(e, before);
}

// The last case is cut at byte 40, inside the string offsets that start at byte 24.
TEST(RemoveAlternateScreenTest, RefusesWhatIsNotAnEntry) {
  for (std::string e :
       {std::string(), std::string("hello world, a text"),
        MakeEntry(0433, 2, 50), MakeEntry(0432, 2, 50).substr(0, 40)}) {
    const std::string before = e;
    EXPECT_FALSE(RemoveAlternateScreen(&e));
    EXPECT_EQ(e, before);
  }
}

TEST(PrivateTerminfoTest, CopiesARealEntryAndRemovesIt) {
  PrivateTerminfo t;
  if (!t.Create("xterm-256color")) GTEST_SKIP() << "no xterm-256color entry";
  std::string dir = t.dir();
  struct stat st;
  EXPECT_EQ(stat((dir + "/x/xterm-256color").c_str(), &st), 0);
  t.Remove();
  EXPECT_NE(stat(dir.c_str(), &st), 0);
}

TEST(PrivateTerminfoTest, UnknownOrOddNames) {
  PrivateTerminfo t;
  EXPECT_FALSE(t.Create("no-such-terminal-here"));
  EXPECT_FALSE(t.Create("../x/xterm"));
  EXPECT_FALSE(t.Create(""));
  EXPECT_TRUE(t.dir().empty());
}

}  // namespace
}  // namespace terminal
