#include "spaces/plain_lines.h"

#include <cstring>

#include "spaces/line_reader.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace spaces {
namespace {

// The offset of the first byte of p[0, n) that is a carriage return, line
// feed, NUL or 0x1A, or n.
inline size_t FindSpecial(const char* p, size_t n) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8(0x0D);
  const __m128i lf = _mm_set1_epi8(0x0A);
  const __m128i nul = _mm_setzero_si128();
  const __m128i eof = _mm_set1_epi8(0x1A);
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                     _mm_or_si128(_mm_cmpeq_epi8(v, nul),
                                  _mm_cmpeq_epi8(v, eof)));
    int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  for (; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(p[i]);
    if (b == 0x0D || b == 0x0A || b == 0x00 || b == 0x1A) return i;
  }
  return n;
}

// The length of p[0, n) without its trailing blanks.
inline size_t Trimmed(const char* p, size_t n) {
#ifdef __SSE2__
  const __m128i blank = _mm_set1_epi8(' ');
  while (n >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
    unsigned not_blank =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, blank))) &
        0xFFFFu;
    if (not_blank != 0) return n - 16 + (31 - __builtin_clz(not_blank)) + 1;
    n -= 16;
  }
#endif
  while (n > 0 && p[n - 1] == ' ') --n;
  return n;
}

}  // namespace

PlainCopy CopyPlainLines(std::string_view in, char* out, size_t out_room,
                         uint64_t max_lines) {
  PlainCopy copy;
  const char* p = in.data();
  size_t left = in.size();
  while (copy.lines < max_lines) {
    size_t q = FindSpecial(p, left);
    // The carriage return and the byte after it must both be here.
    if (q + 1 >= left || p[q] != '\r' || q > kMaxLineBytes) break;
    size_t n = Trimmed(p, q);
    if (out_room - copy.produced < n + 2) {
      copy.out_full = true;
      break;
    }
    char* o = out + copy.produced;
    std::memcpy(o, p, n);
    o[n] = '\r';
    o[n + 1] = '\n';
    copy.produced += n + 2;
    size_t used = q + 1 + (p[q + 1] == '\n' ? 1 : 0);
    p += used;
    left -= used;
    copy.consumed += used;
    ++copy.lines;
  }
  return copy;
}

}  // namespace spaces
