// The console a program runs with: the screen it draws on, the keyboard it
// reads, and the session that hands the terminal back at the end. Both
// programs open it the same way, by OpenConsole().
#ifndef TERMINAL_CONSOLE_H_
#define TERMINAL_CONSOLE_H_

#include <memory>
#include <string>

#include "terminal/console_session.h"
#include "terminal/curses_terminal.h"
#include "terminal/null_screen.h"
#include "terminal/stream_keyboard.h"
#include "terminal/terminal.h"

namespace terminal {

struct ConsoleOptions {
  // The smallest terminal the program draws on when its keys come from the
  // terminal; a smaller one is no usable screen. Keys from a pipe still draw
  // on it. 0: any size.
  int min_rows = 0;
  int min_cols = 0;
};

// The session of a real console: it drives the curses terminal, when there
// is one (not owned; null for none).
class TerminalSession : public ConsoleSession {
 public:
  explicit TerminalSession(CursesTerminal* terminal) : terminal_(terminal) {}
  void StopReadingKeys() override;
  void LeaveScreen(Echo echo) override;
  void WaitForAnyKey(int pause_ms) override;

 private:
  CursesTerminal* terminal_;
};

class Console {
 public:
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  // Leaves the screen, when that was not done before.
  ~Console();

  // Each lives as long as the console.
  Screen* screen() { return screen_; }
  Keyboard* keyboard() { return keyboard_; }
  ConsoleSession* session() { return &session_; }
  // True when standard input is the terminal; false when the keys are the
  // bytes of a pipe or a file, read as typed.
  bool keys_from_terminal() const { return keys_from_terminal_; }

 private:
  friend std::unique_ptr<Console> OpenConsole(const ConsoleOptions&,
                                              std::string*);
  Console(std::unique_ptr<CursesTerminal> terminal,
          std::unique_ptr<StreamKeyboard> stream_keys);

  std::unique_ptr<CursesTerminal> terminal_;
  std::unique_ptr<StreamKeyboard> stream_keys_;
  NullScreen null_screen_;
  TerminalSession session_;
  Screen* screen_;
  Keyboard* keyboard_;
  bool keys_from_terminal_;
};

// Opens the console of this process. The keys come from the terminal when
// standard input is a terminal, otherwise from the bytes of standard input
// (terminal/stream_keyboard.h). The screen is the controlling terminal when
// it is usable: for keys from standard input only when this process is in
// the terminal's foreground process group (a background job would be
// stopped for taking it), and then with the terminal's interrupt key on.
// Without a usable terminal the screen is a NullScreen of 25 by 80. Null,
// with the reason in *why_not, when the keys are to come from a terminal
// that has no usable screen, or when there is no memory for the console.
// The interrupt handlers (platform/interrupt.h) should be installed before.
std::unique_ptr<Console> OpenConsole(const ConsoleOptions& options,
                                     std::string* why_not);

}  // namespace terminal

#endif  // TERMINAL_CONSOLE_H_
