// Linux text, trimmed: a line ends at LF; the blanks before its LF, and
// before the CR of a CR LF, are removed; every line keeps its own line end
// and a last line without one gets none. Every other byte is data, a CR
// that no LF follows included. Lines have no length limit: the input comes
// in blocks of any size, and the blanks at the end of one block that may
// yet end a line wait for the next, held as a count while they are one
// byte repeated (always, without tabs).
#ifndef SPACES_LINUX_TEXT_H_
#define SPACES_LINUX_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace spaces {

struct TextStep {
  size_t consumed = 0;    // input bytes used
  size_t produced = 0;    // output bytes written
  uint64_t lines = 0;     // line ends (LF) among the bytes used
  bool out_full = false;  // stopped for room: call again with more
};

// Whether an input that begins with `head` (up to its first LF, or all of
// it) is Linux text: its first LF does not follow a CR (a CR before it that
// no LF follows is data there, as a progress line's), or it has neither LF
// nor CR (a text of one line without an end, which the trimmer's own rules
// would end with a CR LF it never had, or a line longer than they take).
// A text of CRs alone keeps the trimmer's rules.
bool StartsLinuxText(std::string_view head);

class LinuxTextTrimmer {
 public:
  // `tabs`: a TAB is a blank too, as the space always is.
  explicit LinuxTextTrimmer(bool tabs) : tabs_(tabs) {}

  // Trims the next bytes of the text, `in`, into `out` (`room` bytes).
  // Uses all of `in` unless the room runs out first (out_full); then the
  // bytes not used are to be handed again. Fails with ENOMEM only when the
  // blanks waiting cannot be held.
  platform::Status Trim(std::string_view in, char* out, size_t room,
                        TextStep* step);
  // At the end of the text: what is still owed to the output (a CR that
  // ended the text, with the blanks before it). Call again while
  // out_full.
  TextStep Finish(char* out, size_t room);

  // The number (from 1) of the first line that lost blanks; 0 for none so
  // far. A last line without a line end counts as a line.
  uint64_t first_trimmed_line() const { return first_trimmed_; }
  // Whether the text so far has bytes after its last LF.
  bool line_open() const { return line_open_; }

 private:
  bool IsBlank(char c) const { return c == ' ' || (tabs_ && c == '\t'); }
  // Emits the blanks held (and the CR after them, when there is one) as
  // data, as far as the room goes; true once all of them are out.
  bool EmitHeld(char* out, size_t room, size_t* produced);
  // Forgets the blanks held: they ended a line. Keeps a held CR.
  void DropHeldBlanks();
  // Adds in[from, to) (all blanks) to the blanks held.
  platform::Status HoldBlanks(std::string_view blanks);
  bool HoldsAnything() const { return held_count_ > 0 || held_cr_; }
  void NoteTrimmed() {
    if (first_trimmed_ == 0) first_trimmed_ = lines_ + 1;
  }

  const bool tabs_;
  // The blanks held: held_count_ of held_byte_, or, once they differ,
  // held_mixed_ (held_count_ bytes); then a CR, when held_cr_.
  uint64_t held_count_ = 0;
  char held_byte_ = ' ';
  std::string held_mixed_;
  bool mixed_ = false;
  bool held_cr_ = false;
  // The held bytes are being emitted as data: so many are out.
  bool emitting_ = false;
  uint64_t emitted_ = 0;
  uint64_t lines_ = 0;
  uint64_t first_trimmed_ = 0;
  bool line_open_ = false;
};

}  // namespace spaces

#endif  // SPACES_LINUX_TEXT_H_
