/*
 * Checks the mapping between code page 437 and Unicode both ways, and the UTF-8 made from it. The
 * round trip proves only that the two directions agree; the fixed pairs catch a table that is
 * consistent but wrong.
 */
#include "terminal/cp437.h"

#include <gtest/gtest.h>

#include <set>

namespace terminal {
namespace {

TEST(Cp437Test, EveryByteButNulComesBackFromItsCharacter) {
  std::set<char32_t> seen;
  // Byte 0 is left out: it shows as U+0020, which maps back to 0x20.
  for (int b = 1; b < 256; ++b) {
    char32_t cp = Cp437ToUnicode(static_cast<uint8_t>(b));
    EXPECT_EQ(UnicodeToCp437(cp), b) << "byte " << b;
    EXPECT_TRUE(seen.insert(cp).second)
        << "byte " << b << " shares U+" << std::hex << uint32_t{cp};
  }
}

TEST(Cp437Test, NulShowsAsBlank) { EXPECT_EQ(Cp437ToUnicode(0), U' '); }

TEST(Cp437Test, KnownCharacters) {
  struct Case {
    uint8_t byte;
    char32_t cp;
  } cases[] = {
      {'A', U'A'},    {0x01, 0x263A}, {0x7F, 0x2302}, {0x80, 0x00C7},
      {0x82, 0x00E9}, {0xB3, 0x2502}, {0xBF, 0x2510}, {0xC0, 0x2514},
      {0xC3, 0x251C}, {0xC4, 0x2500}, {0xB4, 0x2524}, {0xD9, 0x2518},
      {0xDA, 0x250C}, {0xE1, 0x00DF}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.cp) << int(c.byte);
  }
}

TEST(Cp437Test, CharactersWithoutByte) {
  for (char32_t cp : {char32_t{0x20AC}, char32_t{0x4E2D}, char32_t{0x1F600},
                      char32_t{0x0153}}) {
    EXPECT_EQ(UnicodeToCp437(cp), -1) << std::hex << uint32_t{cp};
  }
  // One-way: 0xE1 itself shows as U+00DF, so the round trip never tries this look-alike.
  EXPECT_EQ(UnicodeToCp437(0x03B2), 0xE1);
  EXPECT_EQ(UnicodeToCp437(0x09), 0x09);
}

TEST(Cp437Test, Utf8OfNames) {
  EXPECT_EQ(Cp437ToUtf8("caf\x82.txt"), "caf\xC3\xA9.txt");
  // The explicit length 4 keeps the NUL and the z after it, which a plain literal would lose.
  EXPECT_EQ(Cp437ToUtf8(std::string_view("a\x01\x00z", 4)),
            std::string("a\x01\x00z", 4));
  EXPECT_EQ(Cp437ToUtf8("\xDA\xC4"), "\xE2\x94\x8C\xE2\x94\x80");
}

TEST(Cp437Test, AppendUtf8Lengths) {
  // One code point for each UTF-8 length, 1 to 4 bytes.
  std::string s;
  AppendUtf8(U'A', &s);
  AppendUtf8(0xE9, &s);
  AppendUtf8(0x2500, &s);
  AppendUtf8(0x1F600, &s);
  EXPECT_EQ(s, "A\xC3\xA9\xE2\x94\x80\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace terminal
