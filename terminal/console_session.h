// What a program does with its terminal besides drawing on it and reading
// keys: the points of its run where the terminal changes hands.
#ifndef TERMINAL_CONSOLE_SESSION_H_
#define TERMINAL_CONSOLE_SESSION_H_

namespace terminal {

// Whether the terminal shows the keys typed after LeaveScreen().
enum class Echo {
  kRestored,         // the terminal's own modes, echo included
  kOffUntilKeyRead,  // no key shown until WaitForAnyKey() has read its key
};

// What a program does with the terminal besides drawing and reading keys.
// Each call does nothing when there is no terminal.
class ConsoleSession {
 public:
  virtual ~ConsoleSession() = default;
  // No more keys are read: the terminal's interrupt key now raises SIGINT
  // (the quit and suspend keys stay off), so Ctrl-C interrupts the work
  // that follows.
  virtual void StopReadingKeys() = 0;
  // Leaves the screen for the rest of the process: what was drawn stays on
  // the terminal, with the cursor at the place of the last MoveCursor, and
  // the terminal gets its modes back, the echo as `echo` says. Only the
  // first call counts.
  virtual void LeaveScreen(Echo echo) = 0;
  // After LeaveScreen(): waits `pause_ms` milliseconds, throws away the keys
  // typed ahead, then waits for one key on the terminal, not shown. The
  // interrupt flag is cleared when it was set by the terminal's interrupt
  // key alone; with an interrupt from elsewhere pending there is no wait.
  // Every signal that comes during the call ends it early.
  virtual void WaitForAnyKey(int pause_ms) = 0;
};

}  // namespace terminal

#endif  // TERMINAL_CONSOLE_SESSION_H_
