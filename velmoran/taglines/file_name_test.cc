/*
 * Checks name forming through a table of fields, comparing the code and, for accepted names, the
 * components and flags, then checks that a formed name with a drive resolves to no path.
 */
#include "velmoran/taglines/file_name.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "velmoran/taglines/tagline_file.h"

namespace velmoran {
namespace {

struct NameCase {
  std::string field;  // up to 12 bytes; padded with blanks
  int code;
  std::vector<std::string> components;
  bool drive = false;
  bool absolute = false;
};

TEST(FormFileNameTest, Table) {
  // Length 5 keeps the bytes after the NUL. A:B is drive A with component B; in AB:C the colon is
  // not the second byte and is refused as a name character.
  const std::vector<NameCase> cases = {
      {"A.TXT", 0, {"A.TXT"}},
      {"a.txt", 0, {"a.txt"}},
      {"A.TXT B.TXT", 0, {"A.TXT"}},
      {std::string("AB\0CD", 5), 0, {"AB"}},
      {"ABCDEFGHIJKL", 0, {"ABCDEFGHIJKL"}},
      {"", kCodeBadName, {}},
      {" A.TXT", kCodeBadName, {}},
      {"A.B.C", kCodeBadName, {}},
      {"A+B", kCodeBadName, {}},
      {".HIDDEN", kCodeBadName, {}},
      {"DIR\\A.TXT", 0, {"DIR", "A.TXT"}},
      {"DIR/A.TXT", 0, {"DIR", "A.TXT"}},
      {"..\\A", 0, {"..", "A"}},
      {"\\TMP\\A", 0, {"TMP", "A"}, false, true},
      {"C:A.TXT", 0, {"A.TXT"}, true},
      {"c:\\A", 0, {"A"}, true, true},
      {"C:", kCodeBadName, {}},
      {"A\\\\B", kCodeBadName, {}},
      {"DIR\\", kCodeBadName, {}},
      {"$SORT$.{1}", 0, {"$SORT$.{1}"}},
      {"?*&#@!%()-_", 0, {"?*&#@!%()-_"}},
      {"^~`'", 0, {"^~`'"}},
      {"\x82T.TXT", kCodeBadName, {}},
      // Control bytes, as their glyphs type them into a field.
      {"A\x0D"
       "B.TXT",
       kCodeBadName,
       {}},
      {"\x1A", kCodeBadName, {}},
      {"\x1B[2J", kCodeBadName, {}},
      {"A:B", 0, {"B"}, true},
      {"AB:C", kCodeBadName, {}},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.field);
    std::string field = c.field;
    // A full 12-letter name gets no blank, so the length alone ends it.
    field.resize(kNameLength, ' ');
    FormedName name;
    EXPECT_EQ(FormFileName(field.data(), kNameLength, &name).number(), c.code);
    // A refused name can be left partly formed: two separators after A leave A among the
    // components.
    if (c.code == 0) {
      EXPECT_EQ(name.components, c.components);
      EXPECT_EQ(name.has_drive, c.drive);
      EXPECT_EQ(name.absolute, c.absolute);
    }
  }
}

TEST(ResolveFileNameTest, DriveNamesNoPath) {
  std::string field = "C:\\A.TXT    ";
  FormedName name;
  ASSERT_TRUE(FormFileName(field.data(), kNameLength, &name).ok());
  ResolvedName resolved;
  // The drive is refused before any lookup, so the real file system's contents do not matter.
  EXPECT_EQ(
      ResolveFileName(platform::RealFileSystem(), name, &resolved).number(),
      kCodeNoPath);
}

}  // namespace
}  // namespace velmoran
