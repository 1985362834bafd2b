#include "velmoran/taglines/record_codec.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace velmoran {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kTab = '\t';
constexpr char kNul = '\0';
constexpr char kEndOfData = '\x1a';

// Bytes at or below this value are control bytes to the reader and take a
// NUL escape in the writer.
constexpr unsigned char kLastControl = 0x1A;

// Mask of the bytes of p[0..16) that are control bytes.
inline unsigned ControlMask16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i low = _mm_min_epu8(v, _mm_set1_epi8(kLastControl));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, v)));
}

// The number of leading bytes of p[0..n) that are not control bytes.
// `readable` (>= n) bytes from p may be loaded.
inline size_t PlainPrefix(const char* p, size_t n, size_t readable) {
  size_t k = 0;
  while (k + 16 <= readable && k < n) {
    if (unsigned m = ControlMask16(p + k)) {
      k += static_cast<size_t>(__builtin_ctz(m));
      return k < n ? k : n;
    }
    k += 16;
  }
  if (k >= n) return n;
  while (k<n&& static_cast<unsigned char>(p[k])> kLastControl) ++k;
  return k;
}

// Whether p[0..n) holds a control byte; n < 16.
inline bool HasControlShort(const char* p, size_t n) {
  char buf[16];
  std::memset(buf, ' ', sizeof buf);
  std::memcpy(buf, p, n);
  return ControlMask16(buf) != 0;
}

// Copies p[0..n) to `out` when none of it is a control byte; n is 16 to
// 80. Five 16-byte pieces, the later ones moved back to end at n where the
// text is shorter, so that no branch depends on the length. False, with
// some of the bytes copied, at a control byte.
inline bool CopyPlain(const char* p, size_t n, char* out) {
  const size_t last = n - 16;
  const size_t at[5] = {0, std::min<size_t>(16, last),
                        std::min<size_t>(32, last), std::min<size_t>(48, last),
                        last};
  __m128i v[5];
  __m128i control = _mm_setzero_si128();
  for (int i = 0; i < 5; ++i) {
    v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at[i]));
    const __m128i low = _mm_min_epu8(v[i], _mm_set1_epi8(kLastControl));
    control = _mm_or_si128(control, _mm_cmpeq_epi8(low, v[i]));
  }
  if (_mm_movemask_epi8(control) != 0) return false;
  for (int i = 0; i < 5; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at[i]), v[i]);
  }
  return true;
}

// The common record at once (see FindPlainLine), into the whole area
// (blanks after the text). Nothing for any other record; then nothing is
// changed.
std::optional<DecodeStep> DecodePlainLine(const char* p, size_t n, char* area) {
  PlainLine line;
  if (!FindPlainLine({p, n}, &line)) return std::nullopt;
  p += line.text;
  // The record area: the text, then blanks.
  const __m128i spaces = _mm_set1_epi8(' ');
  const __m128i count = _mm_set1_epi8(static_cast<char>(line.size));
  __m128i column =
      _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  for (int i = 0; i < kRecordSize; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i keep = _mm_cmpgt_epi8(count, column);
    const __m128i out =
        _mm_or_si128(_mm_and_si128(keep, v), _mm_andnot_si128(keep, spaces));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(area + i), out);
    column = _mm_add_epi8(column, _mm_set1_epi8(16));
  }
  return DecodeStep{Decoded::kRecord, line.consumed, line.length};
}

// The end of a record: the columns from `column` on are blanks, so the text
// ends before it.
DecodeStep Finish(Decoded outcome, size_t consumed, int column, char* area) {
  std::memset(area + column, ' ', kRecordSize - column);
  int length = column;
  while (length > 0 && area[length - 1] == ' ') --length;
  return DecodeStep{outcome, consumed, static_cast<uint16_t>(length)};
}

// Where the byte-by-byte decoding of a span stands.
struct Cursor {
  const char* p;
  size_t n;
  size_t i = 0;
  bool at_end() const { return i == n; }
};

// The record a control byte `b` at the cursor ends, if any; else takes it
// into the record. Requires a column left in the area.
std::optional<Decoded> TakeControl(Cursor* at, DecodeState* s, char* area) {
  const char b = at->p[at->i];
  if (b == kEndOfData) {
    // Left where it is: the data ends here for every later read too.
    return s->column > 0 ? Decoded::kRecord : Decoded::kNoRecord;
  }
  ++at->i;
  switch (b) {
    case kCr:  // the line end
      return Decoded::kRecord;
    case kNul:  // the next byte is data, whatever it is
      s->after_nul = true;
      return std::nullopt;
    case kLf:  // dropped wherever it stands
      return std::nullopt;
    case kTab:  // blanks up to the next multiple of 8
      do {
        area[s->column++] = ' ';
      } while (s->column % 8 != 0 && s->column < kRecordSize);
      // A record a TAB fills ends at once.
      if (s->column == kRecordSize) return Decoded::kRecord;
      return std::nullopt;
    default:  // any other control byte is data
      area[s->column++] = b;
      s->full = s->column == kRecordSize;
      return std::nullopt;
  }
}

}  // namespace

bool FindPlainLine(std::span<const char> bytes, PlainLine* line) {
  // Whole 16-byte loads reach past column 80.
  static_assert(kPlainLineSpan >= 1 + kRecordSize + 16);
  if (bytes.size() < kPlainLineSpan) return false;
  const char* p = bytes.data();
  const size_t lf = *p == kLf;
  p += lf;
  // The first control byte, if among the first 80 (else 80): all five
  // masks at once, as line lengths vary too much for a branch per mask to
  // be foreseen.
  const uint64_t low = uint64_t{ControlMask16(p)} |
                       uint64_t{ControlMask16(p + 16)} << 16 |
                       uint64_t{ControlMask16(p + 32)} << 32 |
                       uint64_t{ControlMask16(p + 48)} << 48;
  const unsigned high = ControlMask16(p + 64) | 1u << 16;
  const int c = low != 0 ? __builtin_ctzll(low) : 64 + __builtin_ctz(high);
  size_t consumed;
  if (c < kRecordSize) {
    if (p[c] != kCr) return false;  // for the byte-by-byte rules
    consumed = static_cast<size_t>(c) + 1;
  } else {
    consumed = kRecordSize + (p[kRecordSize] == kCr);
  }
  int length = c;
  while (length > 0 && p[length - 1] == ' ') --length;
  *line = PlainLine{lf, static_cast<uint16_t>(c), static_cast<uint16_t>(length),
                    lf + consumed};
  return true;
}

DecodeStep DecodeRecord(std::span<const char> bytes, bool last, DecodeState* s,
                        char* area) {
  if (s->column == 0 && !s->after_nul) {
    if (auto plain = DecodePlainLine(bytes.data(), bytes.size(), area)) {
      return *plain;
    }
  }
  Cursor at{bytes.data(), bytes.size()};
  auto more = [&] { return DecodeStep{Decoded::kMore, at.i}; };
  for (;;) {
    if (s->full) {
      // 80 bytes: a CR right after them is the record's line end.
      if (at.at_end() && !last) return more();
      if (!at.at_end() && at.p[at.i] == kCr) ++at.i;
      return Finish(Decoded::kRecord, at.i, s->column, area);
    }
    if (at.at_end()) {
      if (!last) return more();
      const Decoded end = s->after_nul    ? Decoded::kNulAtEnd
                          : s->column > 0 ? Decoded::kRecord
                                          : Decoded::kNoRecord;
      return Finish(end, at.i, s->column, area);
    }
    if (s->after_nul) {
      area[s->column++] = at.p[at.i++];
      s->after_nul = false;
      s->full = s->column == kRecordSize;
      continue;
    }
    // The bytes up to the next control byte, all at once.
    const size_t room = static_cast<size_t>(kRecordSize - s->column);
    const size_t k =
        PlainPrefix(at.p + at.i, std::min(at.n - at.i, room), at.n - at.i);
    std::memcpy(area + s->column, at.p + at.i, k);
    s->column += static_cast<int>(k);
    at.i += k;
    if (s->column == kRecordSize) {
      s->full = true;
      continue;
    }
    if (at.at_end()) continue;
    if (std::optional<Decoded> end = TakeControl(&at, s, area)) {
      return Finish(*end, at.i, s->column, area);
    }
  }
}

size_t EncodeLine(std::span<const char> text, char* out) {
  const size_t length = text.size();
  const bool plain = length >= 16 ? CopyPlain(text.data(), length, out)
                                  : !HasControlShort(text.data(), length);
  if (plain) {
    // The common line: its bytes as they are.
    if (length < 16) std::memcpy(out, text.data(), length);
    out[length] = kCr;
    out[length + 1] = kLf;
    return length + 2;
  }
  size_t n = 0;
  for (char c : text) {
    if (static_cast<unsigned char>(c) <= kLastControl) out[n++] = kNul;
    out[n++] = c;
  }
  out[n++] = kCr;
  out[n++] = kLf;
  return n;
}

}  // namespace velmoran
