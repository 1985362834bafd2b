#include "spaces/linux_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace spaces {
namespace {

// The rule, a line at a time: what sed -E 's/[ \t]*(\r?)$/\1/' makes of
// the text (without tabs, of ' ' alone), and the first line it changes.
std::string Expected(const std::string& text, bool tabs, uint64_t* first) {
  auto blank = [&](char c) { return c == ' ' || (tabs && c == '\t'); };
  std::string out;
  *first = 0;
  uint64_t number = 0;
  size_t s = 0;
  while (s < text.size()) {
    size_t lf = text.find('\n', s);
    const bool ended = lf != std::string::npos;
    const size_t q = ended ? lf : text.size();
    ++number;
    size_t e = q;
    if (ended && e > s && text[e - 1] == '\r') --e;
    size_t t = e;
    while (t > s && blank(text[t - 1])) --t;
    if (t < e && *first == 0) *first = number;
    out.append(text, s, t - s);
    out.append(text, e, q - e);
    if (ended) out += '\n';
    s = q + 1;
  }
  return out;
}

// Trims `text` handed over in pieces of `piece` bytes into an output of
// `room` bytes at a time.
std::string Trimmed(const std::string& text, bool tabs, size_t piece,
                    size_t room, uint64_t* first, uint64_t* lines) {
  LinuxTextTrimmer trimmer(tabs);
  std::string out;
  std::string buf(room, '\0');
  *lines = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t n = std::min(piece, text.size() - at);
    size_t used = 0;
    while (used < n) {
      TextStep step;
      EXPECT_TRUE(trimmer
                      .Trim(std::string_view(text).substr(at + used, n - used),
                            buf.data(), room, &step)
                      .ok());
      out.append(buf, 0, step.produced);
      used += step.consumed;
      *lines += step.lines;
    }
    at += n;
  }
  for (;;) {
    TextStep step = trimmer.Finish(buf.data(), room);
    out.append(buf, 0, step.produced);
    *lines += step.lines;
    if (!step.out_full) break;
  }
  *first = trimmer.first_trimmed_line();
  return out;
}

struct Case {
  const char* name;
  std::string text;
};

// Which inputs `auto` reads as Linux text, by the bytes up to the first LF.
TEST(StartsLinuxTextTest, TheFirstLineFeedDecides) {
  const struct {
    const char* head;
    bool linux_text;
  } cases[] = {
      {"a\nb\r\n", true},        // an LF first
      {"\n", true},                // an empty first line
      {"a\r\nb\n", false},       // CR LF first
      {"10%\r100%  \n", true},    // a lone CR before the first LF is data
      {"a\rb\r\n", false},       // the first LF after a CR
      {"one line", true},          // no line end at all: none is added
      {"", true},                  // empty
      {"a\rb\r", false},          // CRs alone: the trimmer's own rules
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StartsLinuxText(c.head), c.linux_text) << c.head;
  }
}

TEST(LinuxTextTrimmerTest, CasesInEveryPieceSizeMatchTheRule) {
  const Case cases[] = {
      {"plain", "a\nb\n"},
      {"blanks", "a  \nb \t \n  \n"},
      {"crlf", "a  \r\nb\t\r\n\r\n  \r\n"},
      {"mixed", "a \nb  \r\nc\r  \n d \r x\n"},
      {"no final end", "a\nb   "},
      {"final cr", "a\nb  \r"},
      {"lone crs", "a \r b \r\r\n  \r\r  \n"},
      {"tabs between", " \t \t x \t \t\n\t \t\n"},
      {"only blanks", "      "},
      {"empty lines", "\n\n\r\n \n"},
      {"nul and ctrl-z", std::string("a\0 \n\x1a  \n", 9)},
  };
  for (const Case& c : cases) {
    for (bool tabs : {false, true}) {
      uint64_t want_first = 0;
      const std::string want = Expected(c.text, tabs, &want_first);
      for (size_t piece = 1; piece <= c.text.size() + 1; ++piece) {
        for (size_t room : {size_t{1}, size_t{3}, size_t{4096}}) {
          uint64_t first = 0;
          uint64_t lines = 0;
          EXPECT_EQ(Trimmed(c.text, tabs, piece, room, &first, &lines), want)
              << c.name << " tabs " << tabs << " piece " << piece << " room "
              << room;
          EXPECT_EQ(first, want_first) << c.name << " piece " << piece;
        }
      }
    }
  }
}

TEST(LinuxTextTrimmerTest, RandomTextsMatchTheRule) {
  std::mt19937 random(19);
  const char alphabet[] = {' ', ' ', ' ', '\t', '\n', '\r', 'a', 'b'};
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 64, ' ');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    const bool tabs = round % 2 == 1;
    uint64_t want_first = 0;
    const std::string want = Expected(text, tabs, &want_first);
    uint64_t first = 0;
    uint64_t lines = 0;
    EXPECT_EQ(
        Trimmed(text, tabs, 1 + random() % 9, 1 + random() % 7, &first, &lines),
        want)
        << "round " << round;
    EXPECT_EQ(first, want_first) << "round " << round;
  }
}

TEST(LinuxTextTrimmerTest, LongBlankRunsAcrossPiecesAreHeldAsACount) {
  const std::string text =
      "x" + std::string(1 << 20, ' ') + "y" + std::string(1 << 20, ' ') + "\nz";
  uint64_t first = 0;
  uint64_t lines = 0;
  EXPECT_EQ(Trimmed(text, false, 4096, 4096, &first, &lines),
            "x" + std::string(1 << 20, ' ') + "y\nz");
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(lines, 2u);
}

}  // namespace
}  // namespace spaces
