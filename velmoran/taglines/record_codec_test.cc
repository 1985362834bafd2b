/*
 * Checks the line decoder, the in-place finder and the encoder against tables of bytes and against
 * each other. DecodeAll drives the reading tests: it feeds DecodeRecord spans of a chosen size
 * until the data ends, so the same bytes can be tried whole and cut at awkward places. The finder
 * is held to what a fresh decoding of the same bytes gives. The last test closes the circle by
 * decoding what Encode wrote and asking for the text back.
 */
#include "velmoran/taglines/record_codec.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace velmoran {
namespace {

using D = Decoded;

// The explicit length keeps NUL bytes, at which a string made from a bare literal would stop.
std::string S(const char* s, size_t n) { return std::string(s, n); }

struct Decoding {
  std::vector<std::string> records;  // without trailing blanks
  // One entry longer than records when the data was read to its end, as the final kNoRecord has no
  // record beside it.
  std::vector<Decoded> outcomes;     // of every record, the last kNoRecord
};

// Decodes all of `bytes`, handing the decoder `span` bytes at a time.
Decoding DecodeAll(const std::string& bytes, size_t span) {
  Decoding d;
  size_t pos = 0;
  // The bound ends the loop should the decoder keep delivering records without reaching the data's
  // end; outcomes then lacks its kNoRecord and the comparison fails.
  for (int records = 0; records < 1000; ++records) {
    // Left unset on purpose of the check below: the blanks after a short record must come from the
    // decoder.
    char area[kRecordSize];
    DecodeState state;
    DecodeStep step;
    do {
      // The last span is cut to what is left. Once all is consumed it is empty, and the call with
      // no bytes and `last` true is the one that yields kNoRecord.
      const size_t n = std::min(span, bytes.size() - pos);
      step = DecodeRecord({bytes.data() + pos, n}, pos + n == bytes.size(),
                          &state, area);
      pos += step.consumed;
    } while (step.outcome == D::kMore);
    d.outcomes.push_back(step.outcome);
    if (step.outcome == D::kNoRecord) break;
    std::string record(area, kRecordSize);
    // For an all-blank record find_last_not_of gives npos, and npos + 1 wraps to 0, which is the
    // length expected.
    EXPECT_EQ(record.find_last_not_of(' ') + 1, step.length);
    record.resize(step.length);
    d.records.push_back(record);
  }
  return d;
}

struct ReadCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> records;
  std::vector<Decoded> outcomes;
};

// Each case lists the whole sequence of records and outcomes, so an extra empty record or a
// missing one shows as well as wrong text.
TEST(RecordCodecTest, ReaderTable) {
  const std::string x80(80, 'x');
  // A TAB at column 72 moves to 80 and so fills the record with blanks. The empty second record
  // expected there shows that a CR after such a TAB ends a line of its own, whereas a CR after an
  // 80th character is taken along.
  const std::string x72(72, 'x');
  // Two letters make the split visible: the y's fill the first record and the 20 z's must start
  // the next.
  const std::string y100 = std::string(80, 'y') + std::string(20, 'z');
  // From column 79 the next multiple of 8 is 80, so the TAB adds one blank, which the trimming
  // removes again.
  const std::string q79(79, 'q');
  const std::vector<ReadCase> cases = {
      {.what = "empty file",
       .bytes = "",
       .records = {},
       .outcomes = {D::kNoRecord}},
      {.what = "only an end-of-file byte",
       .bytes = "\x1a",
       .records = {},
       .outcomes = {D::kNoRecord}},
      {.what = "CR LF and end-of-file byte",
       .bytes = "\r\n\x1a",
       .records = {""},
       .outcomes = {D::kRecord, D::kNoRecord}},
      {.what = "last line without line end",
       .bytes = "B\r\nA",
       .records = {"B", "A"},
       .outcomes = {D::kRecord, D::kRecord, D::kNoRecord}},
      {.what = "empty line",
       .bytes = "A\r\n\r\nB\r\n",
       .records = {"A", "", "B"},
       .outcomes = {D::kRecord, D::kRecord, D::kRecord, D::kNoRecord}},
      {.what = "trailing blanks",
       .bytes = "ABC   \r\n",
       .records = {"ABC"},
       .outcomes = {D::kRecord, D::kNoRecord}},
      {.what = "exactly 80 characters",
       .bytes = x80 + "\r\n",
       .records = {x80},
       .outcomes = {D::kRecord, D::kNoRecord}},
      {.what = "100 characters",
       .bytes = y100 + "\r\n",
       .records = {y100.substr(0, 80), y100.substr(80)},
       .outcomes = {D::kRecord, D::kRecord, D::kNoRecord}},
      {.what = "LF alone is no line end",
       .bytes = "AB\nCD\n",
       .records = {"ABCD"},
       .outcomes = {D::kRecord, D::kNoRecord}},
      {.what = "lone CR",
       .bytes = "A\rB\r\n",
       .records = {"A", "B"},
       .outcomes = {D::kRecord, D::kRecord, D::kNoRecord}},
      {.what = "tab to column 8",
       .bytes = "A\tB\r\n",
       .records = {"A       B"},
       .outcomes = {D::kRecord, D::kNoRecord}},
      {.what = "tab at column 72 completes the record",
       .bytes = x72 + "\t\r\n",
       .records = {x72, ""},
       .outcomes = {D::kRecord, D::kRecord, D::kNoRecord}},
      {.what = "end-of-file byte mid-file",
       .bytes = "AB\r\nCD\x1a"
                "EF\r\n",
       .records = {"AB", "CD"},
       .outcomes = {D::kRecord, D::kRecord, D::kNoRecord}},
      {.what = "form feed kept",
       .bytes = "A\x0c"
                "B\r\n",
       .records = {"A\x0c"
                   "B"},
       .outcomes = {D::kRecord, D::kNoRecord}},
      {.what = "NUL CR is data",
       .bytes = S("A\0\rB\r\n", 6),
       .records = {"A\rB"},
       .outcomes = {D::kRecord, D::kNoRecord}},
      {.what = "NUL as last byte",
       .bytes = S("AB\0", 3),
       .records = {"AB"},
       .outcomes = {D::kNulAtEnd, D::kNoRecord}},
      {.what = "NUL escapes NUL and end-of-file byte",
       .bytes = S("\0\0\0\x1a\r\n", 6),
       .records = {S("\0\x1a", 2)},
       .outcomes = {D::kRecord, D::kNoRecord}},
      {.what = "high bytes",
       .bytes = "\x80\xff\r\n",
       .records = {"\x80\xff"},
       .outcomes = {D::kRecord, D::kNoRecord}},
      {.what = "tab in column 79 gives one blank",
       .bytes = q79 + "\tR\r\n",
       .records = {q79, "R"},
       .outcomes = {D::kRecord, D::kRecord, D::kNoRecord}},
      {.what = "an LF after 80 characters is dropped",
       .bytes = x80 + "\nA\r\n",
       .records = {x80, "A"},
       .outcomes = {D::kRecord, D::kRecord, D::kNoRecord}},
      {.what = "a CR after an LF after 80 characters ends a line of its own",
       .bytes = x80 + "\n\r\n",
       .records = {x80, ""},
       .outcomes = {D::kRecord, D::kRecord, D::kNoRecord}},
      {.what = "end-of-file byte right after 80 characters",
       .bytes = x80 + "\x1a" + "A\r\n",
       .records = {x80},
       .outcomes = {D::kRecord, D::kNoRecord}},
      {.what = "NUL LF and NUL TAB are data",
       .bytes = S("A\0\nB\0\tC\r\n", 9),
       .records = {"A\nB\tC"},
       .outcomes = {D::kRecord, D::kNoRecord}},
      {.what = "a CR after 80 characters that came through an escape",
       .bytes = x72 + "xxxxxxx" + S("\0\x01\r", 3) + "B\r\n",
       .records = {x72 + "xxxxxxx\x01", "B"},
       .outcomes = {D::kRecord, D::kRecord, D::kNoRecord}},
  };
  // In spans of 1 a NUL and the byte it escapes come in different calls, as do an 80th character
  // and the CR behind it; the results then rest on after_nul and full being carried in the state.
  for (const ReadCase& c : cases) {
    // Whole, and in spans that cut every record somewhere: a record goes
    // on in the next span as if the bytes had come at once.
    for (size_t span : {c.bytes.size() + 1, size_t{1}, size_t{2}, size_t{7}}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", spans of " << span);
      Decoding d = DecodeAll(c.bytes, span);
      EXPECT_EQ(d.records, c.records);
      // Records alone would not do: "AB" cut short by a final NUL reads the same as "AB" ended
      // normally, and just the outcome tells them apart.
      EXPECT_EQ(d.outcomes, c.outcomes);
    }
  }
}

TEST(RecordCodecTest, PlainLinesWithRoomBehindThem) {
  // Enough bytes behind each line for the decoder's whole-line reading,
  // and the same lines byte by byte.
  const std::string a80(80, 'a');
  // The second run of 80 is followed by X, not CR, so X opens a record of its own. Both LFs before
  // C are dropped. The 200 dashes split into 80, 80 and 40, and give the earlier lines more than
  // kPlainLineSpan bytes to lie in.
  const std::string bytes =
      "AB   \r\n" + a80 + "\r\n" + a80 + "X\r\n\nC\r" + std::string(200, '-');
  for (size_t span : {bytes.size(), size_t{1}}) {
    Decoding d = DecodeAll(bytes, span);
    EXPECT_EQ(d.records, (std::vector<std::string>{
                             "AB", a80, a80, "X", "C", std::string(80, '-'),
                             std::string(80, '-'), std::string(40, '-')}));
  }
}

TEST(RecordCodecTest, PlainLinesFoundWhereTheyLie) {
  // Each line with room behind it; found, a line is the record a fresh
  // decoding gives, taken from where it lies.
  const std::string x80(80, 'x');
  struct FindCase {
    const char* what;
    std::string line;
    bool found;
    // 1 when an LF from the previous line end is stepped over, otherwise 0.
    size_t text = 0;
    // For "AB" and three blanks, size is 5 and length is 2.
    uint16_t size = 0, length = 0;
    // Counts a leading LF, the text and the CR, but not the LF after it: 1 + 2 + 1 = 4 for "AB"
    // behind an LF. Without a CR right after 80 characters it is 80.
    size_t consumed = 0;
  } cases[] = {
      {"a line", "AB\r\n", true, 0, 2, 2, 3},
      {"after the LF of the last line end", "\nAB\r\n", true, 1, 2, 2, 4},
      {"trailing blanks", "AB   \r\n", true, 0, 5, 2, 6},
      {"only blanks", "   \r\n", true, 0, 3, 0, 4},
      {"empty", "\r\n", true, 0, 0, 0, 1},
      {"80 characters and a CR", x80 + "\r\n", true, 0, 80, 80, 81},
      {"80 characters and more", x80 + "yz\r\n", true, 0, 80, 80, 80},
      {"80 characters and an LF", x80 + "\nA\r\n", true, 0, 80, 80, 80},
      {"high bytes", "\x80\xff\r\n", true, 0, 2, 2, 3},
      {"two LFs", "\n\nA\r\n", false},
      {"a TAB", "A\tB\r\n", false},
      {"a NUL", S("A\0B\r\n", 5), false},
      {"the end-of-file byte", "A\x1a\r\n", false},
      {"another control byte", "A\x01\r\n", false},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.what);
    // With 100 bytes added, the span is long enough for any line here, so a refusal can come just
    // from what the line holds.
    const std::string bytes = c.line + std::string(100, '-');
    PlainLine line;
    ASSERT_EQ(FindPlainLine(bytes, &line), c.found);
    // Too few bytes behind the start: never found.
    PlainLine short_line;
    // The same bytes cut to 96, one short of the minimum, must be refused even where the full span
    // was accepted.
    EXPECT_FALSE(
        FindPlainLine({bytes.data(), kPlainLineSpan - 1}, &short_line));
    // On false the finder leaves `line` unset, so there is nothing to compare.
    if (!c.found) continue;
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.size, c.size);
    EXPECT_EQ(line.length, c.length);
    EXPECT_EQ(line.consumed, c.consumed);
    char area[kRecordSize];
    DecodeState state;
    const DecodeStep step = DecodeRecord(bytes, true, &state, area);
    EXPECT_EQ(step.outcome, D::kRecord);
    EXPECT_EQ(step.consumed, line.consumed);
    EXPECT_EQ(step.length, line.length);
    // Compared over size rather than length, so blanks before the line end must match too.
    EXPECT_EQ(S(area, line.size), bytes.substr(line.text, line.size));
  }
}

std::string Encode(const std::string& text) {
  // Room for the worst case, 80 escaped bytes and CR LF: 162. A longer text would overrun it.
  char line[kMaxLineBytes];
  return std::string(line, EncodeLine(text, line));
}

TEST(RecordCodecTest, WriterTable) {
  // Leading blanks stay. In the four-byte case 0x1B goes out bare, being just above the escaped
  // range, while its three neighbours each get a NUL: 7 + 2 = 9 bytes.
  struct WriteCase {
    std::string text;
    std::string line;
  } cases[] = {
      {"ABC", "ABC\r\n"},
      {"", "\r\n"},
      {"  x", "  x\r\n"},
      {S("\x0c\x1a\x1b\0", 4), S("\0\x0c\0\x1a\x1b\0\0\r\n", 9)},
      {"\t", S("\0\t\r\n", 4)},
      {std::string(80, '\x01'),
       [] {
         std::string l;
         // Each byte doubles, giving 160 before the line end and filling the buffer of Encode
         // exactly.
         for (int i = 0; i < 80; ++i) l += S("\0\x01", 2);
         return l + "\r\n";
       }()},
  };
  for (const WriteCase& c : cases) EXPECT_EQ(Encode(c.text), c.line);
}

TEST(RecordCodecTest, EveryRecordDecodesAsEncoded) {
  // Every byte value at every column of records of every length.
  for (size_t len = 1; len <= kRecordSize; ++len) {
    for (int b = 0; b < 256; ++b) {
      std::string text(len, 'a');
      // The remainder keeps the index inside the text: length 10 and byte 37 give 107 % 10 = 7.
      text[(len * 7 + static_cast<size_t>(b)) % len] = static_cast<char>(b);
      // A blank in last place would be trimmed by the decoding and not come back, as with length
      // 33 and byte 32.
      if (text.back() == ' ') continue;
      // 1024 is more than the longest line, so each line is decoded in a single call.
      Decoding d = DecodeAll(Encode(text), 1 << 10);
      ASSERT_EQ(d.records, std::vector<std::string>{text}) << len << " " << b;
    }
  }
}

}  // namespace
}  // namespace velmoran
