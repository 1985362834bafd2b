// Key codes shared by the terminal, the key decoder and both programs.
//
// A key is an int. 0 to 255 is a character key: the byte in code page 437,
// control keys as their control bytes (Ctrl-A is 1, Backspace and Ctrl-H 8,
// Tab 9, Ctrl-J 10, Enter 13, Esc 27). A character typed as the PC's glyph
// of a control byte is a glyph key, which is data and never that control
// key. The extended keys have the codes below, all at or above
// kFirstExtended.
#ifndef TERMINAL_KEYS_H_
#define TERMINAL_KEYS_H_

namespace terminal {

enum Key : int {
  kCtrlA = 0x01,
  kCtrlB = 0x02,
  kCtrlC = 0x03,
  kBackspace = 0x08,
  kTab = 0x09,
  kLineFeed = 0x0A,
  kEnter = 0x0D,
  kEscape = 0x1B,

  kFirstExtended = 0x100,
  kUp = kFirstExtended,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kShiftTab,
  kCtrlLeft,
  kCtrlRight,
  kCtrlUp,
  kCtrlDown,
  kCtrlHome,
  kCtrlEnd,
  kCtrlPageUp,
  kCtrlPageDown,
  kCtrlInsert,
  kCtrlDelete,
  kCtrlBreak,
  // F1 is kF1, F12 is kF1 + 11; with Shift kShiftF1 + n, and so on.
  kF1 = 0x140,
  kShiftF1 = kF1 + 12,
  kCtrlF1 = kF1 + 24,
  kAltF1 = kF1 + 36,
  // A character typed as the glyph of a control byte (U+266A, the note, is
  // the glyph of 0x0D): kGlyphBase + the byte, 0x01 to 0x1F.
  kGlyphBase = 0x1E0,
  // Alt with a character key: kAltBase + the key's byte (Alt-x is
  // kAltBase + 'x', Alt-Enter kAltBase + kEnter; Alt with a glyph key is
  // kUnknownKey). No meaning anywhere.
  kAltBase = 0x200,
  // Any other special key the terminal reports (also a typed character that
  // has no code page 437 byte): a key with no meaning.
  kUnknownKey = 0x300,

  // Not keys: what a read returns instead of one.
  kResize = 0x400,       // the terminal changed its size
  kInterrupted = 0x401,  // a signal arrived while waiting (read saw EINTR)
  kEndOfInput = 0x402,   // keys come from a stream that has ended
};

// The control byte of Ctrl with `letter` ('A' to 'Z', and @ [ \ ] ^ _).
constexpr int Ctrl(char letter) { return letter & 0x1F; }

inline bool IsCharacterKey(int key) { return key >= 0 && key <= 0xFF; }
inline bool IsGlyphKey(int key) {
  return key > kGlyphBase && key < kGlyphBase + 0x20;
}
// True for a key that types its byte as data: a character key 0x20 to 0xFF,
// or a glyph key. Control keys (0x00 to 0x1F) are not data.
inline bool IsDataKey(int key) {
  return (key >= 0x20 && key <= 0xFF) || IsGlyphKey(key);
}
// The byte a character key or a glyph key stands for.
inline char KeyByte(int key) {
  return static_cast<char>(IsGlyphKey(key) ? key - kGlyphBase : key);
}
inline bool IsFunctionKey(int key) { return key >= kF1 && key < kF1 + 48; }

}  // namespace terminal

#endif  // TERMINAL_KEYS_H_
