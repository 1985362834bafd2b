/*
 * Checks the splitting of paths from a table, and the count without regard to case on one small
 * list, where the number of matches and the first match are checked together.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

TEST(PathTest, Parts) {
  const struct {
    const char* path;
    const char* dir;
    const char* last;
  } cases[] = {
      {"A.TXT", ".", "A.TXT"},
      {"/A.TXT", "/", "A.TXT"},
      {"d/e/A.TXT", "d/e", "A.TXT"},
      {"/d/", "/d", ""},
  };
  // In "/d/" the last slash is at index 2, so the directory is the two characters before it and
  // the name is empty.
  for (const auto& c : cases) {
    EXPECT_EQ(DirectoryPart(c.path), c.dir) << c.path;
    EXPECT_EQ(LastPart(c.path), c.last) << c.path;
  }
}

TEST(PathTest, MatchesIgnoringCase) {
  const std::vector<std::string> entries = {"Tags.txt", "other", "TAGS.TXT",
                                            "t\xe9st", "T\xc9ST"};
  const std::string* first;
  EXPECT_EQ(MatchesIgnoringCase(entries, "OTHER", &first), 1u);
  EXPECT_EQ(*first, "other");
  // Entries 0 and 2 match, and `first` stays at entry 0.
  EXPECT_EQ(MatchesIgnoringCase(entries, "tags.txt", &first), 2u);
  EXPECT_EQ(*first, "Tags.txt");
  EXPECT_EQ(MatchesIgnoringCase(entries, "none", &first), 0u);
  EXPECT_EQ(first, nullptr);
  // Only the letters a to z have a case: bytes above 0x7F are themselves.
  EXPECT_EQ(MatchesIgnoringCase(entries, "T\xe9ST", &first), 1u);
  EXPECT_EQ(*first, "t\xe9st");
}

}  // namespace
}  // namespace platform
