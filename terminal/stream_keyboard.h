// Keys from a byte stream, such as a standard input that is not a terminal:
// its bytes are decoded as a terminal's would be (terminal/key_decoder.h),
// but for the timing a stream does not have: an ESC that begins no escape
// sequence is Escape, and the byte after it a key of its own.
#ifndef TERMINAL_STREAM_KEYBOARD_H_
#define TERMINAL_STREAM_KEYBOARD_H_

#include "platform/file_system.h"
#include "terminal/key_decoder.h"
#include "terminal/terminal.h"

namespace terminal {

class StreamKeyboard : public Keyboard {
 public:
  // Reads `fd` (not owned, left open) through `fs`.
  explicit StreamKeyboard(
      int fd, platform::FileSystem* fs = platform::RealFileSystem());

  // The next key. A signal during the read (EINTR) gives kInterrupted and
  // the read is not restarted; so does an interrupt already pending when it
  // is called. The end of the stream, or a read error, gives kEndOfInput,
  // and so does every later call.
  int ReadKey() override;
  // True when a key can be read without waiting (false at the end).
  bool KeyWaiting() override;
  // Does nothing: the bytes of a script are all meant to be read.
  void DiscardTypeAhead() override {}

 private:
  // Reads what the stream has (waiting when `wait`); false when nothing
  // could be read (nothing there, a signal, or the end).
  bool Fill(bool wait, bool* interrupted);

  int fd_;
  platform::FileSystem* fs_;
  KeyDecoder decoder_{KeyDecoder::EscapeMode::kEscape};
  bool ended_ = false;
};

}  // namespace terminal

#endif  // TERMINAL_STREAM_KEYBOARD_H_
