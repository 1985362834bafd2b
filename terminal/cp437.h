// Code page 437, the character set of the screen and of typed keys, and its
// mapping to Unicode.
#ifndef TERMINAL_CP437_H_
#define TERMINAL_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace terminal {

// The character that shows `byte` on a Unicode terminal. 0x00 shows as a
// blank; 0x01-0x1F and 0x7F as the PC's glyphs for them (0x01 is U+263A).
char32_t Cp437ToUnicode(uint8_t byte);

// The code page 437 byte for `cp`, or -1 when it has none. Code points below
// 0x80 are their own bytes (control characters included); the glyphs of
// 0x01-0x1F and 0x7F give those bytes too. A few look-alikes that the PC
// showed with the same glyph (U+03B2 beta as 0xE1, U+03BC micro as 0xE6,
// U+2126 ohm as 0xEA) are accepted as well.
int UnicodeToCp437(char32_t cp);

// Appends the UTF-8 form of `cp` (a valid scalar value) to `out`.
void AppendUtf8(char32_t cp, std::string* out);

// `bytes` in UTF-8, for names handed to the file system: bytes 0x80-0xFF
// become their Unicode characters; bytes below 0x80 stay as they are (a
// control byte in a name is that byte, not its glyph).
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace terminal

#endif  // TERMINAL_CP437_H_
