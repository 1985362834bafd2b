// The real text screen and keyboard: the controlling terminal, through the
// curses library (the only code that talks to the terminal).
//
// The screen is drawn on /dev/tty whatever standard input and output are.
// Screen bytes are code page 437 and are shown as their Unicode characters;
// a copy of the bytes is kept for SaveRow and RestoreRow. The terminal is
// taken to speak UTF-8. Keys come as terminal/keys.h codes: typed non-ASCII
// characters as their code page 437 bytes, a byte that is no UTF-8 as a key
// of its own (that byte), the cursor, editing and function keys with their
// Shift, Ctrl and Alt forms, Alt with a character as ESC and that character.
//
// What is drawn stays on the terminal after Close(): the alternate screen is
// not used.
#ifndef TERMINAL_CURSES_TERMINAL_H_
#define TERMINAL_CURSES_TERMINAL_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/terminal.h"

namespace terminal {

class CursesTerminal : public Screen, public Keyboard {
 public:
  // Where the program takes its keys from.
  enum class Keys {
    kTerminal,   // this terminal
    kElsewhere,  // a pipe or a file: the terminal is only the screen
  };

  // Opens the controlling terminal in curses mode (raw keys, no echo). Null,
  // with a short reason in *why_not ("no terminal", "TERM \"foo\" is
  // unknown", "TERM has no cursor addressing", "not in the foreground"),
  // when there is no usable screen. With Keys::kElsewhere the terminal is
  // left alone when this process is not in its foreground process group (a
  // background job would be stopped for taking it), and its interrupt key
  // stays on, as after EnableSignalKeys(). At most one may be open at a
  // time. The interrupt handlers (platform/interrupt.h) should be installed
  // before, so that a signal while waiting for a key gives kInterrupted.
  static std::unique_ptr<CursesTerminal> Open(std::string* why_not,
                                              Keys keys = Keys::kTerminal);
  ~CursesTerminal() override;  // calls Close()

  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  // Screen.
  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  void Clear() override;
  void Put(int row, int col, std::string_view text) override;
  void MoveCursor(int row, int col) override;
  int cursor_row() const override { return cursor_row_; }
  int cursor_col() const override { return cursor_col_; }
  // Takes effect at the next Refresh(). The shapes are set by the
  // terminal's Ss capability; without it the block is the very visible
  // cursor (cvvis) and the underline the normal one (cnorm).
  void SetCursorShape(CursorShape shape) override;
  void Beep() override;
  std::string SaveRow(int row) const override;
  void RestoreRow(int row, const std::string& saved) override;
  void Refresh() override;
  void NoticeHangUp() override;

  // Keyboard. ReadKey gives kInterrupted when a signal arrives while it
  // waits (or an interrupt is already pending), kResize after the terminal
  // changed its size (rows() and cols() then give the new size; the screen
  // should be drawn again); when the terminal has hung up, kInterrupted
  // with the interrupt flag set (as the hang-up signal sets it); kEndOfInput
  // once the screen was closed.
  int ReadKey() override;
  bool KeyWaiting() override;
  void DiscardTypeAhead() override;

  // Gives the terminal its interrupt key back, so that Ctrl-C raises SIGINT
  // (the quit and suspend keys stay off). Keys are no longer read after it.
  void EnableSignalKeys();
  // Leaves curses mode for the rest of the process: what was drawn is
  // brought up to date and left on the screen, the terminal modes are
  // restored, the cursor shape is reset and the cursor shown at the place
  // of the last MoveCursor. Idempotent; also run at exit().
  void Close();
  // Before Close(): Close() is to give the terminal its modes back without
  // the echo, so that no key typed after it is shown until WaitForAnyKey()
  // has read its key (or the terminal is destroyed).
  void KeepKeysHidden() { keep_keys_hidden_ = true; }
  // After Close(): throws away keys typed ahead, then waits for one key on
  // the terminal, not shown. False when the wait was interrupted by a
  // signal or the terminal is gone. The terminal's modes are then as they
  // were before Open(), echo included.
  bool WaitForAnyKey();

 private:
  struct Curses;  // the library's objects
  CursesTerminal();

  // One key read from the terminal; waits when `wait`, otherwise returns
  // -1 when there is none.
  int ReadOne(bool wait);
  int ReadRest(uint8_t first);
  int AltOfCursesKey(int code);
  void ApplyCursorShape();
  void Resized();
  // Gives the terminal the modes it had before Open(), when Close() left
  // the echo off.
  void ShowKeysAgain();

  std::unique_ptr<Curses> c_;
  int tty_fd_ = -1;
  bool closed_ = false;
  bool drawn_ = false;
  int rows_ = 0;
  int cols_ = 0;
  int cursor_row_ = 1;
  int cursor_col_ = 1;
  CursorShape shape_ = CursorShape::kUnderline;
  bool shape_applied_ = false;
  CursorShape applied_shape_ = CursorShape::kUnderline;
  bool keep_keys_hidden_ = false;
  bool keys_hidden_ = false;         // Close() left the echo off
  std::vector<std::string> shadow_;  // index 0 is row 1
  std::deque<int> pending_keys_;
};

}  // namespace terminal

#endif  // TERMINAL_CURSES_TERMINAL_H_
