/*
 * Removes blanks before line feeds from text that arrives in blocks, keeping a carriage return
 * that stands before the line feed. Blanks at the end of a block, with a carriage return after
 * them, are held back, since only later bytes tell whether they end the line. The next Trim drops
 * them or writes them out through EmitHeld, which can stop at a full output and go on in a later
 * call. Finish must follow the last block to settle what is still held.
 */
#include "spaces/linux_text.h"

#include <cerrno>
#include <cstring>
#include <exception>

namespace spaces {
namespace {

constexpr platform::Status kNoMemory =
    platform::Status::SystemError(platform::FsOp::kNone, ENOMEM);

}  // namespace

// The first line feed alone decides: "a\nb\r\n" passes and "a\r\nb\n" does not. Without a line
// feed, a carriage return anywhere says no, and an empty head says yes.
bool StartsLinuxText(std::string_view head) {
  const size_t lf = head.find('\n');
  if (lf == std::string_view::npos) {
    return head.find('\r') == std::string_view::npos;
  }
  return lf == 0 || head[lf - 1] != '\r';
}

// Writes the held blanks, then the held carriage return. emitted_ keeps the place between calls:
// with 5 blanks, a return and room for 4, the first call writes 4 blanks and returns false, the
// next writes the rest.
bool LinuxTextTrimmer::EmitHeld(char* out, size_t room, size_t* produced) {
  const uint64_t total = held_count_ + (held_cr_ ? 1 : 0);
  while (emitted_ < total && *produced < room) {
    if (emitted_ < held_count_) {
      uint64_t k = held_count_ - emitted_;
      if (k > room - *produced) k = room - *produced;
      if (mixed_) {
        std::memcpy(out + *produced, held_mixed_.data() + emitted_, k);
      } else {
        std::memset(out + *produced, held_byte_, k);
      }
      *produced += k;
      emitted_ += k;
    } else {
      out[(*produced)++] = '\r';
      ++emitted_;
    }
  }
  if (emitted_ < total) return false;
  emitting_ = false;
  emitted_ = 0;
  DropHeldBlanks();
  held_cr_ = false;
  return true;
}

void LinuxTextTrimmer::DropHeldBlanks() {
  held_count_ = 0;
  mixed_ = false;
  held_mixed_.clear();
}

platform::Status LinuxTextTrimmer::HoldBlanks(std::string_view blanks) {
  if (blanks.empty()) return {};
  // A run of one blank byte is kept as a count, so its length costs no memory; a string is built
  // only when a second kind of blank turns up.
  if (!mixed_) {
    if (held_count_ == 0) held_byte_ = blanks[0];
    size_t same = 0;
    while (same < blanks.size() && blanks[same] == held_byte_) ++same;
    if (same == blanks.size()) {
      held_count_ += same;
      return {};
    }
  }
  try {
    if (!mixed_) {
      // Writes the counted run out as bytes. With 3 spaces held and a space and a tab coming, the
      // string gets 3 bytes here and both new ones below, 5 in all.
      held_mixed_.assign(held_count_, held_byte_);
      mixed_ = true;
    }
    held_mixed_.append(blanks);
  } catch (const std::exception&) {
    return kNoMemory;
  }
  held_count_ = held_mixed_.size();
  return {};
}

platform::Status LinuxTextTrimmer::Trim(std::string_view in, char* out,
                                        size_t room, TextStep* step) {
  *step = TextStep();
  size_t produced = 0;
  // Output left over from an earlier call goes first; until it is out, no byte of the new block is
  // consumed.
  if (emitting_ && !EmitHeld(out, room, &produced)) {
    step->produced = produced;
    step->out_full = true;
    return {};
  }
  const char* base = in.data();
  const size_t n = in.size();
  if (n == 0) {
    step->produced = produced;
    return {};
  }
  if (HoldsAnything()) {
    // The blanks held end this block's first line, or are data before it.
    const void* lf = std::memchr(base, '\n', n);
    const size_t q = lf ? static_cast<const char*>(lf) - base : n;
    size_t e = q;
    if (e > 0 && base[e - 1] == '\r') --e;
    size_t t = e;
    while (t > 0 && IsBlank(base[t - 1])) --t;
    if (lf != nullptr && q == 0) {
      // Blanks, CR and LF: the blanks go, the CR stays.
      if (held_count_ > 0) NoteTrimmed();
      DropHeldBlanks();
      if (held_cr_) {
        if (produced == room) {
          // Nothing is consumed, so the block must be given again; its blanks are already dropped
          // and will not be noted twice.
          step->produced = produced;
          step->out_full = true;
          return {};
        }
        out[produced++] = '\r';
        held_cr_ = false;
      }
    } else if (t > 0 || held_cr_) {
      // Data follows the blanks, or something other than a line feed follows the held return, so
      // all that is held was data.
      emitting_ = true;
      emitted_ = 0;
      if (!EmitHeld(out, room, &produced)) {
        step->produced = produced;
        step->out_full = true;
        return {};
      }
    } else if (lf != nullptr) {
      // The line ends after more blanks; the held ones go here and the loop below trims those in
      // this block.
      NoteTrimmed();
      DropHeldBlanks();
    } else {
      // Nothing but blanks (and a last CR): more blanks held.
      if (platform::Status rc = HoldBlanks(in.substr(0, e)); !rc.ok()) {
        return rc;
      }
      held_cr_ = e < n;
      line_open_ = true;
      step->consumed = n;
      step->produced = produced;
      return {};
    }
  }
  // The bytes of which the trimmed copy fits: it is never longer.
  const size_t m = n < room - produced ? n : room - produced;
  if (m == 0) {
    step->produced = produced;
    step->out_full = true;
    return {};
  }
  char* o = out + produced;
  size_t s = 0;     // start of the current line
  size_t span = 0;  // start of the bytes not copied yet
  uint64_t lines = 0;
  for (;;) {
    const void* f = std::memchr(base + s, '\n', m - s);
    if (f == nullptr) break;
    const size_t q = static_cast<const char*>(f) - base;
    // Lines that need no trim are only passed over; their bytes gather from span and are copied in
    // one piece later.
    ++lines;
    size_t e = q;
    if (e > s && base[e - 1] == '\r') --e;
    if (e > s && IsBlank(base[e - 1])) [[unlikely]] {
      size_t t = e - 1;
      while (t > s && IsBlank(base[t - 1])) --t;
      // Line numbers count from 1: with 10 lines done in earlier calls, the third line here is
      // number 13.
      if (first_trimmed_ == 0) first_trimmed_ = lines_ + lines;
      // For "ab  \r\n" this copies "ab", and the next copy takes the line end from e, so the
      // carriage return survives.
      std::memcpy(o, base + span, t - span);
      o += t - span;
      std::memcpy(o, base + e, q + 1 - e);
      o += q + 1 - e;
      span = q + 1;
    }
    s = q + 1;
  }
  size_t copy_end = m;
  if (s < m) {
    // The last line of the bytes goes on in the next block: its blanks
    // (and a CR after them) wait for what follows.
    size_t e = m;
    const bool cr = base[m - 1] == '\r';
    if (cr) --e;
    size_t t = e;
    while (t > s && IsBlank(base[t - 1])) --t;
    // The copy stops before the held bytes, which still count as consumed.
    copy_end = t;
    if (platform::Status rc = HoldBlanks(in.substr(t, e - t)); !rc.ok()) {
      return rc;
    }
    held_cr_ = cr;
    line_open_ = true;
  } else {
    line_open_ = false;
  }
  std::memcpy(o, base + span, copy_end - span);
  o += copy_end - span;
  lines_ += lines;
  step->consumed = m;
  step->produced = static_cast<size_t>(o - out);
  step->lines = lines;
  step->out_full = m < n;
  return {};
}

TextStep LinuxTextTrimmer::Finish(char* out, size_t room) {
  TextStep step;
  size_t produced = 0;
  // When an earlier call stopped at a full output, emitted_ must not go back to 0, or bytes would
  // be written twice.
  if (!emitting_ && held_cr_) {
    // A CR that ends the text is data, and so are the blanks before it.
    emitting_ = true;
    emitted_ = 0;
  }
  if (emitting_ && !EmitHeld(out, room, &produced)) {
    step.produced = produced;
    step.out_full = true;
    return step;
  }
  if (held_count_ > 0) {
    NoteTrimmed();
    DropHeldBlanks();
  }
  step.produced = produced;
  // A last line without a line feed is counted once, and none is added to it.
  if (line_open_) {
    step.lines = 1;
    ++lines_;
    line_open_ = false;
  }
  return step;
}

}  // namespace spaces
