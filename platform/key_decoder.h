// Turning the bytes a terminal sends into the keys of platform/keys.h.
//
// Printable ASCII and control bytes are themselves (0x7F and 0x08 are
// Backspace); a valid UTF-8 sequence is its code page 437 byte (kUnknownKey
// when it has none); any other byte 0x80-0xFF is itself. The xterm escape
// sequences (ESC [ and ESC O) are the cursor, editing and function keys,
// with their Shift, Alt and Ctrl forms; ESC and a printable byte is Alt with
// that byte; ESC that starts no sequence is Escape.
#ifndef PLATFORM_KEY_DECODER_H_
#define PLATFORM_KEY_DECODER_H_

#include <cstdint>
#include <deque>
#include <string_view>

namespace platform {

class KeyDecoder {
 public:
  // Appends one byte.
  void Feed(uint8_t byte);
  // No more bytes will come: a sequence still waiting for its end is
  // decoded as far as it goes (a lone ESC becomes kEscape).
  void EndOfInput();
  // Takes the next complete key off the front, if there is one. False while
  // the bytes so far could still be the start of a longer key.
  bool Next(int* key);

 private:
  std::deque<uint8_t> pending_;
  bool ended_ = false;
};

// The key of a character typed as the Unicode code point `cp`.
int KeyFromCodePoint(char32_t cp);

// The key of an escape sequence ESC `intro` `params` `final`, where `intro`
// is '[' (CSI) or 'O' (SS3) and `params` the bytes between (say "1;5");
// kUnknownKey for a sequence that names no key.
int DecodeEscapeSequence(char intro, std::string_view params, char final);

// `base` (a cursor, editing or function key) with the xterm modifier number
// `modifier` (1 none, 2 Shift, 3 Alt, 5 Ctrl, 6 Ctrl-Shift, ...). Shift
// alone leaves a cursor key as it is; kUnknownKey for a pair with no code.
int ModifiedKey(int base, int modifier);

}  // namespace platform

#endif  // PLATFORM_KEY_DECODER_H_
