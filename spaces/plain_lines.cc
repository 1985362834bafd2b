#include "spaces/plain_lines.h"

#include <algorithm>
#include <cstring>

#include "spaces/line_reader.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace spaces {
namespace {

// The length of p[0, n) without its trailing blanks (with `tabs`, blanks
// and tabs).
inline size_t Trimmed(const char* p, size_t n, bool tabs) {
#ifdef __SSE2__
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8(tabs ? '\t' : ' ');
  while (n >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
    unsigned not_blank =
        ~static_cast<unsigned>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab)))) &
        0xFFFFu;
    if (not_blank != 0) return n - 16 + (31 - __builtin_clz(not_blank)) + 1;
    n -= 16;
  }
#endif
  while (n > 0 && (p[n - 1] == ' ' || (tabs && p[n - 1] == '\t'))) --n;
  return n;
}

// Copies p[0, n) to o. Short lines are copied in three fixed 16-byte
// pieces, which may write past o + n (inside `o_room`) and read past p + n
// (inside `p_room`): the extra bytes are overwritten or never used.
inline void CopyLine(char* o, const char* p, size_t n, size_t o_room,
                     size_t p_room) {
#ifdef __SSE2__
  if (n <= 48 && o_room >= 48 && p_room >= 48) {
    for (int i = 0; i < 48; i += 16) {
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(o + i),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    }
    return;
  }
#endif
  std::memcpy(o, p, n);
}

#ifdef __SSE2__
// One bit for each of the 16 bytes at p that is a carriage return, line
// feed, NUL or 0x1A.
inline uint64_t SpecialBits16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hit =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(0x0D)),
                                _mm_cmpeq_epi8(v, _mm_set1_epi8(0x0A))),
                   _mm_or_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()),
                                _mm_cmpeq_epi8(v, _mm_set1_epi8(0x1A))));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// One bit for each byte of p[0, n) (n <= 64) that is a carriage return,
// line feed, NUL or 0x1A.
inline uint64_t SpecialMask(const char* p, size_t n) {
  uint64_t mask = 0;
  size_t i = 0;
#ifdef __SSE2__
  if (n == 64) {
    // Unrolled, with fixed shifts: the common case.
    return SpecialBits16(p) | SpecialBits16(p + 16) << 16 |
           SpecialBits16(p + 32) << 32 | SpecialBits16(p + 48) << 48;
  }
  for (; i + 16 <= n; i += 16) mask |= SpecialBits16(p + i) << i;
#endif
  for (; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(p[i]);
    if (b == 0x0D || b == 0x0A || b == 0x00 || b == 0x1A) {
      mask |= uint64_t{1} << i;
    }
  }
  return mask;
}

}  // namespace

PlainCopy CopyPlainLines(std::string_view in, char* out, size_t out_room,
                         uint64_t max_lines, bool tabs) {
  // Locals, not the result's fields: as far as the compiler knows, the
  // stores of the copy could change those, which would then be read back
  // for every line.
  size_t consumed = 0;
  size_t produced = 0;
  uint64_t lines = 0;
  bool out_full = false;
  const char* base = in.data();
  const size_t size = in.size();
  size_t start = 0;  // first byte of the next line
  // The special bytes at or after `start` in the 64 bytes from `chunk`.
  size_t chunk = 0;
  uint64_t special = SpecialMask(base, std::min<size_t>(size, 64));
  while (lines < max_lines) {
    while (special == 0) {
      chunk += 64;
      if (chunk >= size) return {consumed, produced, lines, out_full};
      special = SpecialMask(base + chunk, std::min<size_t>(size - chunk, 64));
    }
    const size_t q = chunk + static_cast<size_t>(__builtin_ctzll(special));
    // The carriage return and the byte after it must both be here.
    if (q + 1 >= size || base[q] != '\r' || q - start > kMaxLineBytes) break;
    const char* p = base + start;
    size_t n = Trimmed(p, q - start, tabs);
    size_t room = out_room - produced;
    if (room < n + 2) {
      out_full = true;
      break;
    }
    char* o = out + produced;
    CopyLine(o, p, n, room, size - start);
    o[n] = '\r';
    o[n + 1] = '\n';
    produced += n + 2;
    ++lines;
    start = q + 1 + (base[q + 1] == '\n' ? 1 : 0);
    consumed = start;
    if (start - chunk < 64) {
      special &= ~uint64_t{0} << (start - chunk);
    } else {
      chunk = start & ~size_t{63};
      special = SpecialMask(base + chunk, std::min<size_t>(size - chunk, 64)) &
                (~uint64_t{0} << (start - chunk));
    }
  }
  return {consumed, produced, lines, out_full};
}

}  // namespace spaces
