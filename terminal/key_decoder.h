// Turning the bytes a terminal sends into the keys of terminal/keys.h.
//
// Printable ASCII and control bytes are themselves (0x7F and 0x08 are
// Backspace); a valid UTF-8 sequence is its code page 437 byte (a glyph key
// when that byte is a control byte, kUnknownKey when it has none); any other
// byte 0x80-0xFF is itself, a key of its own (a lead byte that no right
// continuation follows is one, and the bytes after it are keys as they
// come). The xterm escape sequences (ESC [ and ESC O) are the cursor,
// editing and function keys, with their Shift, Alt and Ctrl forms. An ESC
// that begins no sequence is Escape, with the byte after it a key of its
// own, or Alt with the key that follows (see AltKey), as the decoder is made.
#ifndef TERMINAL_KEY_DECODER_H_
#define TERMINAL_KEY_DECODER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

namespace terminal {

class KeyDecoder {
 public:
  // What an ESC that begins no escape sequence gives.
  enum class EscapeMode {
    // Escape, and the byte after it is a key of its own. Keys from a stream
    // are taken byte by byte and have no timing, so nothing there tells Alt
    // with a key from Escape and then the key: ESC x is Escape and x, and a
    // CR after an ESC accepts. ESC [ and ESC O that begin no sequence are
    // Escape and then the bracket or the O.
    kEscape,
    // Alt with the key that follows (see AltKey), as a terminal sends Alt
    // with a key, Alt-Enter, Alt-Tab and Alt-Backspace included; Alt with
    // Escape is a key with no code of its own, and Ctrl-C stays a key of
    // its own.
    kAlt,
  };

  explicit KeyDecoder(EscapeMode mode) : mode_(mode) {}

  // Appends one byte.
  void Feed(uint8_t byte);
  // No more bytes will come: a sequence still waiting for its end is
  // decoded as far as it goes (a lone ESC becomes kEscape).
  void EndOfInput();
  // Takes the next complete key off the front, if there is one. False while
  // the bytes so far could still be the start of a longer key.
  bool Next(int* key);
  // How many bytes were fed and are not yet part of a key taken.
  size_t buffered() const { return pending_.size(); }

 private:
  EscapeMode mode_;
  std::deque<uint8_t> pending_;
  bool ended_ = false;
};

// The key of a character typed as the Unicode code point `cp`: below 0x80
// the byte's own key (control keys included), above it the code page 437
// byte as data (a glyph key for the glyph of a control byte).
int KeyFromCodePoint(char32_t cp);

// What ESC followed at once by `key` gives, the way a terminal sends Alt
// with a key: kAltBase + the byte of a character key (Alt-Enter, Alt-Tab
// and Alt-Backspace included), kUnknownKey for Alt with a glyph key or with
// a character that has no byte. -1 when the ESC is Escape on its own and `key`
// a key of its own: for Escape, for Ctrl-C (the interrupt key is never taken by
// Alt), and for the keys that are not characters.
int AltKey(int key);

// `base` (a cursor, editing or function key) with the xterm modifier number
// `modifier` (1 none, 2 Shift, 3 Alt, 5 Ctrl, 6 Ctrl-Shift, ...). Shift
// alone leaves a cursor key as it is; kUnknownKey for a pair with no code.
int ModifiedKey(int base, int modifier);

}  // namespace terminal

#endif  // TERMINAL_KEY_DECODER_H_
