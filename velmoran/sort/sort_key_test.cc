/*
 * Checks the key order through hand-picked pairs, direction flags, random records and a key inside
 * the record. The random test ties the methods together: Prefix must decide as Compare does, and
 * where prefixes tie, CompareAfterPrefix must. Only signs are compared, since the size of a
 * comparison result carries no meaning.
 */
#include "velmoran/sort/sort_key.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace velmoran {
namespace {

// The pointer lasts only as long as s; a temporary made from a literal lives until the end of the
// full expression, so use it within the same call.
const uint8_t* U(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

int Sign(int v) { return (v > 0) - (v < 0); }

struct OrderCase {
  std::string a, b;
  int ascending;  // sign of a compared with b, ascending
};

TEST(KeyOrderTest, OrderOfByteValuesAndPadding) {
  // "z" with "\x80" fails if bytes compare as signed; the 79 'x' pair differs only in the last
  // byte of a full record, and "ABCDEFGH1" only just past the 8-byte prefix.
  const OrderCase cases[] = {
      {"AB", "ABC", -1},
      {"AB", std::string("AB\x1F", 3), 1},  // AB is AB and spaces
      {"AB", "AB  ", 0},
      {"", " ", 0},
      {" ", "0", -1},
      {"9", "A", -1},
      {"Z", "a", -1},
      {"z", "\x80", -1},
      {"\x7F", "\xFF", -1},
      {std::string(79, 'x') + "a", std::string(79, 'x') + "b", -1},
      {"ABCDEFGH1", "ABCDEFGH", 1},
      {"ABCDEFG", "ABCDEFG!", -1},
  };
  KeyOrder up(AscendingKey());
  KeyOrder down(DescendingKey());
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    EXPECT_EQ(Sign(up.Compare(U(c.a), c.a.size(), U(c.b), c.b.size())),
              c.ascending);
    EXPECT_EQ(Sign(down.Compare(U(c.a), c.a.size(), U(c.b), c.b.size())),
              -c.ascending);
  }
}

TEST(KeyOrderTest, OnlyExactly0x40IsDescending) {
  // 0x41 and 0xC0 contain the 0x40 bit, so testing that bit alone would fail here.
  for (int flag : {0x00, 0x01, 0x41, 0xC0, 0x80}) {
    KeyDefinition key;
    key.direction = static_cast<uint8_t>(flag);
    KeyOrder order(key);
    EXPECT_LT(order.Compare(U("A"), 1, U("B"), 1), 0) << flag;
  }
}

// Prefixes must agree with the full comparison wherever they differ, for
// both the plain key and a key of part of the record.
TEST(KeyOrderTest, PrefixAgreesWithCompare) {
  std::mt19937 rng(7);
  // Bytes 3 to 7: shorter than a prefix, so equal prefixes mean equal keys and CompareAfterPrefix
  // must give 0.
  KeyDefinition part;
  part.offset = 3;
  part.length = 5;
  KeyDefinition part_down = part;
  part_down.direction = kDescendingFlag;
  const KeyOrder orders[] = {KeyOrder(AscendingKey()),
                             KeyOrder(DescendingKey()), KeyOrder(part),
                             KeyOrder(part_down)};
  for (const KeyOrder& order : orders) {
    for (int n = 0; n < 5000; ++n) {
      // Lengths 0 to 11 fall on both sides of the 8-byte prefix, and some records end before the
      // partial key starts.
      std::string a(rng() % 12, ' '), b(rng() % 12, ' ');
      for (char& ch : a) ch = static_cast<char>("AB \x1F\x80"[rng() % 5]);
      for (char& ch : b) ch = static_cast<char>("AB \x1F\x80"[rng() % 5]);
      uint64_t pa = order.Prefix(U(a), a.size());
      uint64_t pb = order.Prefix(U(b), b.size());
      int full = Sign(order.Compare(U(a), a.size(), U(b), b.size()));
      if (pa != pb) {
        ASSERT_EQ(full, pa < pb ? -1 : 1) << a << "|" << b;
      } else {
        ASSERT_EQ(full, Sign(order.CompareAfterPrefix(U(a), a.size(), U(b),
                                                      b.size())))
            << a << "|" << b;
      }
    }
  }
}

TEST(KeyOrderTest, PartKeyIgnoresTheRest) {
  KeyDefinition key;
  key.offset = 1;
  key.length = 2;
  KeyOrder order(key);
  EXPECT_EQ(order.Compare(U("xABz"), 4, U("yABa"), 4), 0);
  // The first bytes alone would order these the other way, 'z' being above 'a'.
  EXPECT_LT(order.Compare(U("zAA"), 3, U("aAB"), 3), 0);
}

}  // namespace
}  // namespace velmoran
