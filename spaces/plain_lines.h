// The copy's fast path: runs of ordinary lines taken straight from an input
// block, trimmed, into the output block.
#ifndef SPACES_PLAIN_LINES_H_
#define SPACES_PLAIN_LINES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace spaces {

struct PlainCopy {
  size_t consumed = 0;    // input bytes used, line ends included
  size_t produced = 0;    // output bytes written
  uint64_t lines = 0;     // lines copied
  bool out_full = false;  // stopped because the next line did not fit
};

// Copies from the start of `in` the lines that the line rules treat
// plainly: at most kMaxLineBytes bytes with no line feed, NUL or 0x1A, ended
// by a carriage return whose next byte is in `in` too (a line feed there
// goes with it). Each is written to `out` without its trailing blanks and
// followed by CR LF, while it fits in `out_room` bytes. Stops before the
// first other line or after `max_lines` lines. With `tabs`, tabs at the end
// of a line go too.
PlainCopy CopyPlainLines(std::string_view in, char* out, size_t out_room,
                         uint64_t max_lines, bool tabs = false);

}  // namespace spaces

#endif  // SPACES_PLAIN_LINES_H_
