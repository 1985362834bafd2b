// The text screen and the keyboard, in place of the PC's.
//
// Rows and columns count from 1. Screen text is code page 437 bytes; the
// terminal shows each byte as its Unicode character. A Screen draws nothing
// on the real terminal until Refresh().
#ifndef TERMINAL_TERMINAL_H_
#define TERMINAL_TERMINAL_H_

#include <string>
#include <string_view>

namespace terminal {

enum class CursorShape { kHidden, kUnderline, kBlock };

class Screen {
 public:
  virtual ~Screen() = default;
  virtual int rows() const = 0;
  virtual int cols() const = 0;
  // Every cell becomes a blank.
  virtual void Clear() = 0;
  // Puts `text` at `row`, `col`, cut at the right edge of the screen.
  virtual void Put(int row, int col, std::string_view text) = 0;
  virtual void MoveCursor(int row, int col) = 0;
  virtual int cursor_row() const = 0;
  virtual int cursor_col() const = 0;
  virtual void SetCursorShape(CursorShape shape) = 0;
  virtual void Beep() = 0;
  // The whole row as it stands (cols() bytes), and putting it back.
  virtual std::string SaveRow(int row) const = 0;
  virtual void RestoreRow(int row, const std::string& saved) = 0;
  // Brings the terminal up to date with what was drawn, then looks for a
  // hang-up as NoticeHangUp() does.
  virtual void Refresh() = 0;
  // Sets the interrupt flag when the terminal has hung up, as the hang-up
  // signal would (which may have been held back from this process): one
  // look that does not wait. A screen that is no terminal has nothing to
  // notice.
  virtual void NoticeHangUp() {}
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Waits for one key (see keys.h). Returns kInterrupted when a signal
  // arrives while waiting (the read is not restarted), and when a terminal
  // the keys come from has hung up (the interrupt flag is then set, as the
  // hang-up signal would); kEndOfInput when the keys come from a stream
  // that has ended; kResize when the screen changed its size.
  virtual int ReadKey() = 0;
  // True when a key is waiting to be read.
  virtual bool KeyWaiting() = 0;
  // Throws away keys typed ahead.
  virtual void DiscardTypeAhead() = 0;
};

}  // namespace terminal

#endif  // TERMINAL_TERMINAL_H_
