#include "terminal/console.h"

#include <time.h>
#include <unistd.h>

#include <new>

#include "platform/interrupt.h"

namespace terminal {
namespace {

void Sleep(int ms) {
  struct timespec pause = {ms / 1000, (ms % 1000) * 1000L * 1000L};
  nanosleep(&pause, nullptr);
}

// The controlling terminal as the screen, or null with *why_not. Keys from
// elsewhere leave a background job's terminal alone and keep the
// terminal's interrupt key.
std::unique_ptr<CursesTerminal> OpenTerminal(const ConsoleOptions& options,
                                             bool keys_from_terminal,
                                             std::string* why_not) {
  std::unique_ptr<CursesTerminal> terminal = CursesTerminal::Open(
      why_not, keys_from_terminal ? CursesTerminal::Keys::kTerminal
                                  : CursesTerminal::Keys::kElsewhere);
  if (terminal && (terminal->rows() < options.min_rows ||
                   terminal->cols() < options.min_cols)) {
    *why_not = "the terminal is smaller than " +
               std::to_string(options.min_cols) + " columns by " +
               std::to_string(options.min_rows) + " rows";
    if (keys_from_terminal) terminal.reset();
  }
  return terminal;
}

}  // namespace

void TerminalSession::StopReadingKeys() {
  if (terminal_) terminal_->EnableSignalKeys();
}

void TerminalSession::LeaveScreen(Echo echo) {
  if (!terminal_) return;
  if (echo == Echo::kOffUntilKeyRead) terminal_->KeepKeysHidden();
  terminal_->Close();
}

void TerminalSession::WaitForAnyKey(int pause_ms) {
  // The interrupt key that led here has been answered by the prompt; one
  // from elsewhere ends the run without a wait, and every signal that comes
  // from now on ends the wait (and the pause, early).
  if (!platform::ClearInterruptUnlessFromElsewhere()) return;
  Sleep(pause_ms);
  if (terminal_ && !platform::InterruptPending()) terminal_->WaitForAnyKey();
}

Console::Console(std::unique_ptr<CursesTerminal> terminal,
                 std::unique_ptr<StreamKeyboard> stream_keys)
    : terminal_(std::move(terminal)),
      stream_keys_(std::move(stream_keys)),
      session_(terminal_.get()),
      screen_(terminal_ ? static_cast<Screen*>(terminal_.get())
                        : &null_screen_),
      keyboard_(stream_keys_ ? static_cast<Keyboard*>(stream_keys_.get())
                             : terminal_.get()),
      keys_from_terminal_(stream_keys_ == nullptr) {}

Console::~Console() { session_.LeaveScreen(Echo::kRestored); }

std::unique_ptr<Console> OpenConsole(const ConsoleOptions& options,
                                     std::string* why_not) {
  const bool keys_from_terminal = ::isatty(STDIN_FILENO) == 1;
  try {
    std::unique_ptr<CursesTerminal> terminal =
        OpenTerminal(options, keys_from_terminal, why_not);
    // Keys typed on a terminal that cannot be driven: no way to edit.
    if (keys_from_terminal && !terminal) return nullptr;
    std::unique_ptr<StreamKeyboard> stream_keys;
    if (!keys_from_terminal) {
      stream_keys = std::make_unique<StreamKeyboard>(STDIN_FILENO);
    }
    return std::unique_ptr<Console>(
        new Console(std::move(terminal), std::move(stream_keys)));
  } catch (const std::bad_alloc&) {
    *why_not = "no memory";
    return nullptr;
  }
}

}  // namespace terminal
