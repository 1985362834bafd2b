// The tag-line line format, both ways, over bytes in memory.
//
// Reading: a CR ends a line, an LF is dropped, a TAB moves to the next
// multiple of 8 columns, a NUL makes the next byte data, 0x1A ends the data
// (and stays, so every later read meets it again), and a record ends at 80
// characters, taking a CR right after it along. Writing: the text without
// its trailing blanks, each byte up to 0x1A behind a NUL, then CR LF.
#ifndef VELMORAN_TAGLINES_RECORD_CODEC_H_
#define VELMORAN_TAGLINES_RECORD_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace velmoran {

inline constexpr int kRecordSize = 80;
// The longest line one record is written as.
inline constexpr size_t kMaxLineBytes = 2 * kRecordSize + 2;

// Where the decoding of one record stands between two spans of bytes. A
// fresh state starts each record.
struct DecodeState {
  int column = 0;          // bytes of the record area filled
  bool after_nul = false;  // the last byte taken was a NUL: the next is data
  bool full = false;       // all 80 filled: a CR right after goes along
};

enum class Decoded {
  kMore,      // every byte was taken and the record goes on
  kRecord,    // a record is complete
  kNulAtEnd,  // a record cut short by a NUL as the data's last byte
  kNoRecord,  // the data ended (or 0x1A came) before any byte of a record
};

struct DecodeStep {
  Decoded outcome;
  size_t consumed;      // bytes of the span taken
  uint16_t length = 0;  // once ended: the record without trailing blanks
};

// Decodes the bytes of `bytes` into `area` (kRecordSize bytes) as far as
// the record goes. `last` says that the data ends with the span. On kMore
// the next call takes the bytes that follow, with the same `state`; on any
// other outcome `area` holds the record padded with blanks.
DecodeStep DecodeRecord(std::span<const char> bytes, bool last,
                        DecodeState* state, char* area);

// A record that lies in the bytes as it stands: no byte of it needs
// decoding, so it can be taken from where it lies.
struct PlainLine {
  size_t text;      // where the record's bytes start in the span
  uint16_t size;    // bytes of text up to the line end
  uint16_t length;  // the record without trailing blanks
  size_t consumed;  // bytes the record takes, its line end included
};

// The bytes a span must hold beyond its start for FindPlainLine.
inline constexpr size_t kPlainLineSpan = 97;

// Whether `bytes` begins with such a record, as a fresh DecodeRecord would
// read it: an LF left from the last line end, then at most 80 bytes that
// are not control bytes ended by a CR, or 80 such bytes (with a CR right
// after them taken along). False for any other record, and for a span of
// fewer than kPlainLineSpan bytes; *line is set only on true.
bool FindPlainLine(std::span<const char> bytes, PlainLine* line);

// Encodes `text` (at most kRecordSize bytes; trailing blanks already cut)
// as one line into `out`, which has room for 2 * text.size() + 2 bytes.
// Returns the bytes written.
size_t EncodeLine(std::span<const char> text, char* out);

}  // namespace velmoran

#endif  // VELMORAN_TAGLINES_RECORD_CODEC_H_
