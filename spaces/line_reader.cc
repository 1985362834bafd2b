/*
 * Cuts the blocks read from a descriptor into lines with a scan of two states. ReadLine calls
 * ScanData, which jumps to the next special byte, or, after a line feed, ScanAfterLineFeed, which
 * judges a single byte by other rules. Both advance pos_, while span_ marks where the bytes not
 * yet saved begin. A line that lies whole in one block is returned as a view into the buffer;
 * otherwise its pieces are gathered in the line store before Ensure overwrites the block.
 */
#include "spaces/line_reader.h"

#include <cerrno>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/interrupt.h"

namespace spaces {
namespace {

constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;
constexpr unsigned char kNul = 0x00;
constexpr unsigned char kEndOfFile = 0x1A;

bool IsSpecial(unsigned char b) {
  return b == kCr || b == kLf || b == kNul || b == kEndOfFile;
}

// The offset of the first carriage return, line feed, NUL or 0x1A in
// p[0, n), or n.
size_t FindSpecial(const char* p, size_t n) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i cr = _mm_set1_epi8(kCr);
  const __m128i lf = _mm_set1_epi8(kLf);
  const __m128i nul = _mm_setzero_si128();
  const __m128i eof = _mm_set1_epi8(kEndOfFile);
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
        _mm_or_si128(_mm_cmpeq_epi8(v, nul), _mm_cmpeq_epi8(v, eof)));
    int mask = _mm_movemask_epi8(hit);
    // Bit k of the mask stands for byte i + k, so the lowest set bit is the first hit. Zero is
    // ruled out first because __builtin_ctz is undefined for it.
    if (mask != 0) return i + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  // Takes the tail the vector loop leaves: of 35 bytes, the last 3. Without SSE2 it scans
  // everything.
  for (; i < n; ++i) {
    if (IsSpecial(static_cast<unsigned char>(p[i]))) return i;
  }
  return n;
}

}  // namespace

LineReader::LineReader(platform::FileSystem* fs, int fd, char* buffer,
                       size_t buffer_size, char* line_store, bool never_waits)
    : fs_(fs),
      fd_(fd),
      buffer_(buffer),
      buffer_size_(buffer_size),
      line_store_(line_store),
      never_waits_(never_waits) {}

platform::Status LineReader::Ensure(bool* have) {
  if (pos_ < end_) {
    *have = true;
    return {};
  }
  // Once a read gave no bytes the descriptor is not read again, so a terminal or pipe cannot bring
  // the data back to life.
  if (data_ended_) {
    *have = false;
    return {};
  }
  size_t n = 0;
  // The new block overwrites the buffer from its start; a caller in the middle of a line must have
  // saved its bytes in the line store before this.
  if (platform::Status rc = ReadAt(0, &n); !rc.ok()) return rc;
  pos_ = 0;
  end_ = n;
  span_ = 0;
  if (n == 0) data_ended_ = true;
  *have = n > 0;
  return {};
}

platform::Status LineReader::ReadAt(size_t at, size_t* got) {
  // Once a block: a run of bytes that makes no line (NUL bytes, a sparse
  // file) cannot hold off an interrupt.
  if (platform::InterruptPending()) {
    return platform::Status::SystemError(platform::FsOp::kRead, EINTR);
  }
  ++reads_;
  platform::Result<size_t> n = 0;
  if (never_waits_) {
    n = fs_->Read(fd_, buffer_ + at, buffer_size_ - at);
  } else {
    if (before_wait_ && fs_->ReadWouldWait(fd_)) {
      if (platform::Status rc = before_wait_(); !rc.ok()) return rc;
    }
    // A read that waits (a pipe, a device) ends at a signal: EINTR goes to
    // the caller when the interrupt flag is set, so the copy can stop.
    do {
      // A signal that did not set the interrupt flag just repeats the read.
      n = fs_->ReadInterruptible(fd_, buffer_ + at, buffer_size_ - at);
    } while (n.status().Is(EINTR) && !platform::InterruptPending());
  }
  if (!n.ok()) return n.status();
  *got = *n;
  return {};
}

platform::Status LineReader::LookAhead(std::string_view* bytes) {
  // The test for room also keeps ReadAt from asking for zero bytes, whose empty result would be
  // taken for the end of the data.
  while (!data_ended_ && end_ < buffer_size_ &&
         std::memchr(buffer_ + pos_, '\n', end_ - pos_) == nullptr) {
    size_t n = 0;
    if (platform::Status rc = ReadAt(end_, &n); !rc.ok()) return rc;
    if (n == 0) data_ended_ = true;
    end_ += n;
  }
  *bytes = std::string_view(buffer_ + pos_, end_ - pos_);
  return {};
}

platform::Status LineReader::NextBytes(std::string_view* bytes) {
  bool have = false;
  if (platform::Status rc = Ensure(&have); !rc.ok()) return rc;
  *bytes = std::string_view(buffer_ + pos_, end_ - pos_);
  return {};
}

platform::Status LineReader::SkipLineFeed() {
  // The line feed is looked for only when the next call comes, so a line ended by a carriage
  // return is handed out without waiting for more input. It may also be the first byte of the next
  // block.
  if (!skip_line_feed_) return {};
  skip_line_feed_ = false;
  bool have = false;
  platform::Status rc = Ensure(&have);
  if (!rc.ok()) return rc;
  if (have && static_cast<unsigned char>(buffer_[pos_]) == kLf) ++pos_;
  return {};
}

platform::Status LineReader::AtEnd(bool* at_end) {
  if (!ended_) {
    platform::Status rc = SkipLineFeed();
    if (!rc.ok()) return rc;
    bool have = false;
    rc = Ensure(&have);
    if (!rc.ok()) return rc;
    // The 0x1A is not consumed; ended_ alone makes the answer final.
    if (!have || static_cast<unsigned char>(buffer_[pos_]) == kEndOfFile) {
      ended_ = true;
    }
  }
  *at_end = ended_;
  return {};
}

std::string_view LineReader::Pending() {
  if (ended_) return std::string_view();
  if (skip_line_feed_) {
    // With the block used up the flag stays set, as the line feed may still open the next block.
    if (pos_ == end_) return std::string_view();
    skip_line_feed_ = false;
    if (static_cast<unsigned char>(buffer_[pos_]) == kLf) ++pos_;
  }
  return std::string_view(buffer_ + pos_, end_ - pos_);
}

bool LineReader::SpanToStore(size_t stop) {
  size_t n = stop - span_;
  // Tested before the copy, so the line store is never written past kMaxLineBytes.
  if (line_len_ + n > kMaxLineBytes) return false;
  std::memcpy(line_store_ + line_len_, buffer_ + span_, n);
  line_len_ += n;
  span_ = stop;
  return true;
}

LineReader::Scan LineReader::ScanData(size_t* stop) {
  size_t q = pos_ + FindSpecial(buffer_ + pos_, end_ - pos_);
  // Counts the saved bytes and those still in the buffer together, so an overlong line fails
  // before it is copied.
  if (line_len_ + (q - span_) > kMaxLineBytes) return Scan::kTooLong;
  pos_ = q;
  if (q == end_) return Scan::kMore;
  switch (static_cast<unsigned char>(buffer_[q])) {
    case kCr:
      *stop = q;
      pos_ = q + 1;
      skip_line_feed_ = true;
      return Scan::kLineEnd;
    case kEndOfFile:
      *stop = q;
      ended_ = true;
      return Scan::kLineEnd;
    case kNul:
      // A dropped byte splits the line: for A NUL B, the A goes to the store and the span starts
      // again at B. The result needs no test, since the length up to q was checked above.
      SpanToStore(q);
      pos_ = span_ = q + 1;
      return Scan::kMore;
  }
  // A line feed: data, and the next byte is read in the other state.
  if (line_len_ + (q + 1 - span_) > kMaxLineBytes) return Scan::kTooLong;
  pos_ = q + 1;
  after_line_feed_ = true;
  return Scan::kMore;
}

LineReader::Scan LineReader::ScanAfterLineFeed(size_t* stop) {
  unsigned char b = static_cast<unsigned char>(buffer_[pos_]);
  if (b == kEndOfFile) {
    *stop = pos_;
    ended_ = true;
    return Scan::kLineEnd;
  }
  if (b == kNul) {
    SpanToStore(pos_);
    span_ = ++pos_;
    // Back in the plain state, a carriage return after the NUL ends the line, though a line feed
    // came before it.
    after_line_feed_ = false;
    return Scan::kMore;
  }
  if (line_len_ + (pos_ + 1 - span_) > kMaxLineBytes) return Scan::kTooLong;
  ++pos_;
  // A run of line feeds keeps this state, so in LF LF CR the carriage return is still data. After
  // that return the plain state is back.
  if (b != kLf) after_line_feed_ = false;
  return Scan::kMore;
}

platform::Status LineReader::ReadLine(std::string_view* line) {
  constexpr platform::Status kTooLong =
      platform::Status::ProgramError(kLineTooLong);
  platform::Status rc = SkipLineFeed();
  if (!rc.ok()) return rc;
  line_len_ = 0;
  span_ = pos_;
  after_line_feed_ = false;
  size_t stop = 0;  // end of the line's bytes in the buffer
  for (;;) {
    if (pos_ == end_) {
      // Must come before Ensure, which may replace the block these bytes lie in.
      if (!SpanToStore()) return kTooLong;
      bool have = false;
      rc = Ensure(&have);
      if (!rc.ok()) return rc;
      if (!have) {
        ended_ = true;
        stop = pos_;
        break;
      }
    }
    const Scan scan =
        after_line_feed_ ? ScanAfterLineFeed(&stop) : ScanData(&stop);
    if (scan == Scan::kTooLong) return kTooLong;
    if (scan == Scan::kLineEnd) break;
  }
  // Nothing was saved, so the line is still whole in the buffer and no copy is made.
  if (line_len_ == 0) {
    *line = std::string_view(buffer_ + span_, stop - span_);
    return {};
  }
  // The last piece ends at stop, not pos_, which may already be past the carriage return.
  if (!SpanToStore(stop)) return kTooLong;
  *line = std::string_view(line_store_, line_len_);
  return {};
}

size_t TrimmedLength(std::string_view line, bool tabs) {
  size_t n = line.size();
  while (n > 0 && (line[n - 1] == ' ' || (tabs && line[n - 1] == '\t'))) --n;
  return n;
}

}  // namespace spaces
