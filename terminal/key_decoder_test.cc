/*
 * Feeds byte strings to a KeyDecoder and compares the keys that Next gives with the keys expected.
 * The stream table, in the kEscape mode, is run twice: once with the bytes and the end of input
 * given before the first key is taken, once with the keys drained after each byte, so a result
 * that depended on how the bytes were split would fail. A second table does the same for kAlt,
 * where an ESC can join the key after it. The tests after that follow what is held back between
 * bytes, then check the mappings AltKey and KeyFromCodePoint by themselves.
 */
#include "terminal/key_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal/keys.h"

namespace terminal {
namespace {

using ::testing::ElementsAreArray;

using Mode = KeyDecoder::EscapeMode;

// Every key the bytes give, the input ended after them.
std::vector<int> DecodeAll(const std::string& bytes,
                           Mode mode = Mode::kEscape) {
  // The end is already known when the first key is asked for, so a sequence left open is settled
  // at once: in kEscape, "\x1b[" gives kEscape and '['.
  KeyDecoder d(mode);
  for (char c : bytes) d.Feed(static_cast<uint8_t>(c));
  d.EndOfInput();
  std::vector<int> keys;
  int key;
  while (d.Next(&key)) keys.push_back(key);
  return keys;
}

// The same, with the keys taken as soon as each byte arrives.
std::vector<int> DecodeByteByByte(const std::string& bytes,
                                  Mode mode = Mode::kEscape) {
  // Draining between bytes makes the decoder decide on as little input as possible. For "\x1b[A"
  // it must give nothing after ESC and after '[', and kUp only once the 'A' is in.
  KeyDecoder d(mode);
  std::vector<int> keys;
  int key;
  for (char c : bytes) {
    d.Feed(static_cast<uint8_t>(c));
    while (d.Next(&key)) keys.push_back(key);
  }
  // Only now can a cut tail come out: "\xe2\x94" may still become a box corner until the input
  // ends, so its two keys 0xE2 and 0x94 come from the loop below.
  d.EndOfInput();
  while (d.Next(&key)) keys.push_back(key);
  return keys;
}

struct Case {
  const char* name;
  // A std::string, since a row may hold a NUL: std::string("\0", 1) keeps it, while a plain
  // literal would be cut there and give an empty input.
  std::string bytes;
  std::vector<int> keys;
};

// As keys from a stream are read: no timing, so an ESC that begins no
// sequence is Escape, and the byte after it a key of its own.
const Case kCases[] = {
    {"printable", "aZ~ 1", {'a', 'Z', '~', ' ', '1'}},
    {"controls",
     "\x03\x09\x0a\x0d\x0b\x01\x1a\x1c\x1d",
     {0x03, kTab, kLineFeed, kEnter, 0x0B, kCtrlA, 0x1A, 0x1C, 0x1D}},
    {"nul", std::string("\0", 1), {0}},
    {"backspaces", "\x7f\x08", {kBackspace, kBackspace}},
    {"utf8 e acute", "\xc3\xa9", {0x82}},
    {"utf8 box corner", "\xe2\x94\x8c", {0xDA}},
    // The glyph of a control byte is data, not the control key.
    {"utf8 glyphs of control bytes",
     "\xe2\x98\xba\xe2\x99\xaa\xe2\x86\x92\xe2\x99\x82\xe2\x86\x90",
     {kGlyphBase + 0x01, kGlyphBase + 0x0D, kGlyphBase + 0x1A,
      kGlyphBase + 0x0B, kGlyphBase + 0x1B}},
    {"glyph of delete is its byte", "\xe2\x8c\x82", {0x7F}},
    {"glyph and control byte apart",
     "\xe2\x99\xaa\r\xe2\x97\x8b\t",
     {kGlyphBase + 0x0D, kEnter, kGlyphBase + 0x09, kTab}},
    {"utf8 without cp437",
     "\xe2\x82\xac\xf0\x9f\x98\x80",
     {kUnknownKey, kUnknownKey}},
    {"lone high bytes", "\xe9\x82\xff", {0xE9, 0x82, 0xFF}},
    {"cut utf8 then ascii",
     "\xc3"
     "A",
     {0xC3, 'A'}},
    {"overlong", "\xc0\xaf\xe0\x80\xaf", {0xC0, 0xAF, 0xE0, 0x80, 0xAF}},
    {"surrogate", "\xed\xa0\x80", {0xED, 0xA0, 0x80}},
    {"utf8 cut by the end", "\xe2\x94", {0xE2, 0x94}},
    // A byte that is no UTF-8 is a key of its own: the keys after it come
    // as they were sent, the control keys too.
    {"invalid bytes then control keys",
     "\xff\r\xfe\t\xc3\x03\xf8\x0b",
     {0xFF, kEnter, 0xFE, kTab, 0xC3, kCtrlC, 0xF8, 0x0B}},
    {"cut utf8 then enter",
     "\xe2\x94\r\xf0\x9f\x98\t",
     {0xE2, 0x94, kEnter, 0xF0, 0x9F, 0x98, kTab}},
    {"overlong then enter",
     "\xc0\x8d\r\xe0\x80\x8d\r",
     {0xC0, 0x8D, kEnter, 0xE0, 0x80, 0x8D, kEnter}},
    {"cut utf8 then a sequence",
     "\xc3\x1b[A\xe2\x1b",
     {0xC3, kUp, 0xE2, kEscape}},
    {"five-byte form", "\xf8\x88\x80\x80\x80", {0xF8, 0x88, 0x80, 0x80, 0x80}},
    {"past u+10ffff", "\xf4\x90\x80\x80", {0xF4, 0x90, 0x80, 0x80}},
    {"arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {kUp, kDown, kRight, kLeft}},
    {"application arrows", "\x1bOA\x1bOD", {kUp, kLeft}},
    {"home end", "\x1b[H\x1b[F\x1bOH\x1bOF", {kHome, kEnd, kHome, kEnd}},
    {"home end tilde",
     "\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
     {kHome, kEnd, kHome, kEnd}},
    {"editing keys",
     "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
     {kInsert, kDelete, kPageUp, kPageDown}},
    {"f1-f4 ss3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {kF1, kF1 + 1, kF1 + 2, kF1 + 3}},
    {"f1-f4 csi",
     "\x1b[11~\x1b[12~\x1b[13~\x1b[14~",
     {kF1, kF1 + 1, kF1 + 2, kF1 + 3}},
    {"f5-f12",
     "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {kF1 + 4, kF1 + 5, kF1 + 6, kF1 + 7, kF1 + 8, kF1 + 9, kF1 + 10,
      kF1 + 11}},
    {"linux console f1", "\x1b[[A\x1b[[E", {kF1, kF1 + 4}},
    {"ctrl cursor keys",
     "\x1b[1;5D\x1b[1;5C\x1b[1;5A\x1b[1;5B\x1b[1;5H\x1b[1;5F",
     {kCtrlLeft, kCtrlRight, kCtrlUp, kCtrlDown, kCtrlHome, kCtrlEnd}},
    {"ctrl-shift as ctrl", "\x1b[1;6D", {kCtrlLeft}},
    {"ctrl editing keys",
     "\x1b[5;5~\x1b[6;5~\x1b[2;5~\x1b[3;5~",
     {kCtrlPageUp, kCtrlPageDown, kCtrlInsert, kCtrlDelete}},
    {"shift arrow is the arrow", "\x1b[1;2D\x1b[3;2~", {kLeft, kDelete}},
    {"alt arrow has no code", "\x1b[1;3D\x1b[1;7A", {kUnknownKey, kUnknownKey}},
    {"modified f-keys",
     "\x1b[1;2P\x1b[15;2~\x1b[1;5Q\x1b[24;5~\x1b[1;3S\x1b[17;6~",
     {kShiftF1, kShiftF1 + 4, kCtrlF1 + 1, kCtrlF1 + 11, kAltF1 + 3,
      kCtrlF1 + 5}},
    {"ss3 with modifier", "\x1bO5D\x1bO2P", {kCtrlLeft, kShiftF1}},
    {"shift tab", "\x1b[Z", {kShiftTab}},
    {"keypad enter", "\x1bOM\x1bOp\x1bOk", {kEnter, '0', '+'}},
    {"escape then letters",
     "xyz\x1b"
     "abd\r\x1bK\x1b"
     "1\x1b ",
     {'x', 'y', 'z', kEscape, 'a', 'b', 'd', kEnter, kEscape, 'K', kEscape, '1',
      kEscape, ' '}},
    {"lone escape at end", "\x1b", {kEscape}},
    {"escape escape", "\x1b\x1b", {kEscape, kEscape}},
    // A control byte after ESC keeps its own meaning: from a stream, a CR
    // always accepts.
    {"escape then enter", "\x1b\x0d", {kEscape, kEnter}},
    {"escape then backspace",
     "\x1b\x7f\x1b\x08",
     {kEscape, kBackspace, kEscape, kBackspace}},
    {"escape then tab", "\x1b\x09", {kEscape, kTab}},
    {"escape then line feed and nul",
     std::string("\x1b\x0a\x1b\0", 4),
     {kEscape, kLineFeed, kEscape, 0}},
    {"escape then ctrl-a", "\x1b\x01", {kEscape, kCtrlA}},
    {"escape before ctrl-c", "\x1b\x03", {kEscape, kCtrlC}},
    {"escape then high bytes",
     "\x1b\xc3\xa9\x1b\xe9\x1b\xff",
     {kEscape, 0x82, kEscape, 0xE9, kEscape, 0xFF}},
    {"escape then a glyph", "\x1b\xe2\x99\xaa", {kEscape, kGlyphBase + 0x0D}},
    {"escape then no cp437", "\x1b\xe2\x82\xac", {kEscape, kUnknownKey}},
    {"escape then a sequence", "\x1b\x1b[A", {kEscape, kUp}},
    {"unknown csi consumed whole",
     "\x1b[99~x\x1b[1;5Xy\x1b[?1;2cz",
     {kUnknownKey, 'x', kUnknownKey, 'y', kUnknownKey, 'z'}},
    {"unknown ss3", "\x1bOZq", {kUnknownKey, 'q'}},
    {"bracket cut by the end", "\x1b[", {kEscape, '['}},
    {"ss3 cut by the end", "\x1bO", {kEscape, 'O'}},
    {"csi cut by the end", "\x1b[1;5", {kUnknownKey}},
    {"csi broken by a control", "\x1b[1\x0d", {kUnknownKey, kEnter}},
    {"bracket then a control", "\x1b[\x0d", {kEscape, '[', kEnter}},
    {"script line",
     "AB\tC\x1b[D\x1b[3~\r",
     {'A', 'B', kTab, 'C', kLeft, kDelete, kEnter}},
};

class KeyDecoderTableTest : public ::testing::TestWithParam<Case> {};

TEST_P(KeyDecoderTableTest, AllAtOnce) {
  EXPECT_THAT(DecodeAll(GetParam().bytes), ElementsAreArray(GetParam().keys));
}

TEST_P(KeyDecoderTableTest, ByteByByte) {
  EXPECT_THAT(DecodeByteByByte(GetParam().bytes),
              ElementsAreArray(GetParam().keys));
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyDecoderTableTest, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<Case>& info) {
      // GoogleTest takes only letters, digits and underscores in a parameter name, and no name
      // twice. So "f1-f4 ss3" becomes f1_f4_ss3, and two row names may not differ in their
      // punctuation alone.
      std::string name;
      for (const char* p = info.param.name; *p; ++p) {
        name.push_back(isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
      }
      return name;
    });

// As the terminal reads what follows an ESC: Alt with the key after it, a
// control key too, but for Escape and Ctrl-C; escape sequences and the keys
// without an ESC as from a stream.
TEST(KeyDecoderTest, EscapeAndAKeyAsTheTerminalSendsAlt) {
  // An Alt code is 0x200 plus the byte, so U+00E9, which is 0x82, gives 0x282, and 0xFF gives
  // 0x2FF, the last code below kUnknownKey. A glyph key has no such code and gives kUnknownKey.
  // The Alt reaches one key only: in "\x1b\xc3\r" the cut lead byte takes it and the CR stays
  // Enter.
  const Case cases[] = {
      {"alt letters",
       "\x1bx\x1bK\x1b"
       "1\x1b ",
       {kAltBase + 'x', kAltBase + 'K', kAltBase + '1', kAltBase + ' '}},
      {"alt high byte",
       "\x1b\xc3\xa9\x1b\xe9\x1b\xff",
       {kAltBase + 0x82, kAltBase + 0xE9, kAltBase + 0xFF}},
      {"alt cut utf8 then enter",
       "\x1b\xc3\r\xc3\r",
       {kAltBase + 0xC3, kEnter, 0xC3, kEnter}},
      {"alt glyph", "\x1b\xe2\x99\xaa", {kUnknownKey}},
      {"alt without cp437", "\x1b\xe2\x82\xac", {kUnknownKey}},
      {"bracket cut by the end", "\x1b[", {kAltBase + '['}},
      {"ss3 cut by the end", "\x1bO", {kAltBase + 'O'}},
      {"bracket then a control", "\x1b[\x0d", {kAltBase + '[', kEnter}},
      {"arrows", "\x1b[A\x1bOD", {kUp, kLeft}},
      {"enter", "\x1b\x0d", {kAltBase + kEnter}},
      {"tab", "\x1b\x09", {kAltBase + kTab}},
      {"backspaces",
       "\x1b\x7f\x1b\x08",
       {kAltBase + kBackspace, kAltBase + kBackspace}},
      {"ctrl-k and nul",
       std::string("\x1b\x0b\x1b\0", 4),
       {kAltBase + 0x0B, kAltBase + 0}},
      {"ctrl-c is its own key", "\x1b\x03", {kEscape, kCtrlC}},
      {"alt escape", "\x1b\x1b", {kUnknownKey}},
      {"alt escape then a letter", "\x1b\x1bx", {kUnknownKey, 'x'}},
      {"escape then a sequence", "\x1b\x1b[A", {kEscape, kUp}},
      {"alt letter", "\x1bx", {kAltBase + 'x'}},
      {"csi broken by a control", "\x1b[1\x0d", {kUnknownKey, kEnter}},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(DecodeAll(c.bytes, Mode::kAlt), ElementsAreArray(c.keys))
        << c.name;
    EXPECT_THAT(DecodeByteByByte(c.bytes, Mode::kAlt), ElementsAreArray(c.keys))
        << c.name << ", byte by byte";
  }
}

// What the decoder holds back is the start of a key still to come.
TEST(KeyDecoderTest, BufferedBytesAreThoseOfNoKeyYet) {
  // kAlt leaves two ESCs open: they are one unknown key if the input ends or a letter such as 'x'
  // follows, but Escape and a sequence if "[A" follows.
  KeyDecoder d(Mode::kAlt);
  int key;
  for (char c : std::string("\x1b\x1b")) d.Feed(static_cast<uint8_t>(c));
  EXPECT_FALSE(d.Next(&key));  // Alt with Escape, or a sequence after it
  EXPECT_EQ(d.buffered(), 2u);
  // Three bytes are in, and the '[' settles the first ESC as a key by itself. That uses one byte
  // and leaves two, which must not be given as Alt with '[' while more may come.
  d.Feed('[');
  ASSERT_TRUE(d.Next(&key));
  EXPECT_EQ(key, kEscape);
  EXPECT_EQ(d.buffered(), 2u);  // ESC [ : the start of the next key
  EXPECT_FALSE(d.Next(&key));
  d.Feed('D');
  ASSERT_TRUE(d.Next(&key));
  EXPECT_EQ(key, kLeft);
  EXPECT_EQ(d.buffered(), 0u);
}

TEST(KeyDecoderTest, WaitsForTheRestOfASequence) {
  KeyDecoder d(Mode::kEscape);
  int key;
  // None of these five bytes may bring out a key, since what follows decides which it is: 'D'
  // makes it Ctrl-Left, where the end of input in its place makes it kUnknownKey.
  for (char c : std::string("\x1b[1;5")) {
    d.Feed(static_cast<uint8_t>(c));
    EXPECT_FALSE(d.Next(&key));
  }
  d.Feed('D');
  ASSERT_TRUE(d.Next(&key));
  EXPECT_EQ(key, kCtrlLeft);
  EXPECT_FALSE(d.Next(&key));
}

TEST(KeyDecoderTest, LoneEscapeWaitsUntilTheEnd) {
  KeyDecoder d(Mode::kEscape);
  int key;
  d.Feed(0x1B);
  // An ESC alone may be the start of an arrow key, so it is held until later bytes or, as here,
  // the end of input rule that out.
  EXPECT_FALSE(d.Next(&key));
  d.EndOfInput();
  ASSERT_TRUE(d.Next(&key));
  EXPECT_EQ(key, kEscape);
  EXPECT_FALSE(d.Next(&key));
}

TEST(KeyDecoderTest, OverlongParametersAreOneUnknownKey) {
  std::string bytes = "\x1b[" + std::string(100, '1') + "~a";
  std::vector<int> keys = DecodeAll(bytes);
  // front() and back() are undefined on an empty vector, so the test stops here if nothing came
  // out.
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.front(), kUnknownKey);
  EXPECT_EQ(keys.back(), 'a');
  // How many of the digits the unknown key takes is left open: the rest, and the '~', may come out
  // as characters, but no other key may appear.
  for (int k : keys)
    EXPECT_TRUE(k == kUnknownKey || k == '1' || k == '~' || k == 'a');
}

// AltKey gives one of three answers: a code of 0x200 plus the byte, kUnknownKey for a key that has
// no code with Alt, or -1 for Escape, Ctrl-C and extended keys such as kUp. The -1 for Escape does
// not mean that the decoder keeps two ESCs apart: in kAlt they can become one kUnknownKey.
TEST(AltKeyTest, Table) {
  struct {
    int key;
    int alt;
  } cases[] = {{'x', kAltBase + 'x'},
               {kEnter, kAltBase + kEnter},
               {kBackspace, kAltBase + kBackspace},
               {kTab, kAltBase + kTab},
               {0xFF, kAltBase + 0xFF},
               {kGlyphBase + 0x0D, kUnknownKey},
               {kUnknownKey, kUnknownKey},
               {kEscape, -1},
               {kCtrlC, -1},
               {kUp, -1},
               {kF1, -1}};
  for (const auto& c : cases) EXPECT_EQ(AltKey(c.key), c.alt) << c.key;
}

// A code point and the raw byte of the same value may be different keys: U+00E9 gives 0x82, while
// a lone byte 0xE9 in the stream table stays 0xE9. U+007F is Backspace, and the key 0x7F comes
// from U+2302 instead.
TEST(KeyFromCodePointTest, Table) {
  struct {
    char32_t cp;
    int key;
  } cases[] = {{U'a', 'a'},
               {0x7F, kBackspace},
               {0x08, kBackspace},
               {0x0D, kEnter},
               {0xE9, 0x82},
               {0x2302, 0x7F},
               {0x20AC, kUnknownKey},
               {0x266A, kGlyphBase + 0x0D},
               {0x2192, kGlyphBase + 0x1A},
               {0x263A, kGlyphBase + 0x01}};
  for (const auto& c : cases) EXPECT_EQ(KeyFromCodePoint(c.cp), c.key);
}

}  // namespace
}  // namespace terminal
