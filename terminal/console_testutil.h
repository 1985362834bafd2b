// A console session for tests: it writes each call into a log.
#ifndef TERMINAL_CONSOLE_TESTUTIL_H_
#define TERMINAL_CONSOLE_TESTUTIL_H_

#include <functional>
#include <string>

#include "terminal/console_session.h"

namespace terminal {

class FakeConsoleSession : public ConsoleSession {
 public:
  // Writes into `log` (not owned) when given, otherwise into its own.
  explicit FakeConsoleSession(std::string* log = nullptr)
      : log_(log ? log : &own_log_) {}

  // "<stop keys>", then the call of `on_stop_reading_keys`, when set.
  void StopReadingKeys() override;
  // "<leave>", or "<leave hidden>" for Echo::kOffUntilKeyRead.
  void LeaveScreen(Echo echo) override;
  // "<wait N ms><key>".
  void WaitForAnyKey(int pause_ms) override;

  const std::string& log() const { return *log_; }
  int stops() const { return stops_; }
  int leaves() const { return leaves_; }

  std::function<void()> on_stop_reading_keys;
  std::function<void()> on_leave_screen;

 private:
  std::string own_log_;
  std::string* log_;
  int stops_ = 0;
  int leaves_ = 0;
};

}  // namespace terminal

#endif  // TERMINAL_CONSOLE_TESTUTIL_H_
