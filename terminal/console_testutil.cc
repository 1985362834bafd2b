/*
 * Each call is counted and logged before its hook runs, so a hook that reads the log or the
 * counters finds its own call there.
 */
#include "terminal/console_testutil.h"

namespace terminal {

void FakeConsoleSession::StopReadingKeys() {
  ++stops_;
  *log_ += "<stop keys>";
  if (on_stop_reading_keys) on_stop_reading_keys();
}

void FakeConsoleSession::LeaveScreen(Echo echo) {
  ++leaves_;
  *log_ += echo == Echo::kOffUntilKeyRead ? "<leave hidden>" : "<leave>";
  if (on_leave_screen) on_leave_screen();
}

void FakeConsoleSession::WaitForAnyKey(int pause_ms) {
  *log_ += "<wait " + std::to_string(pause_ms) + " ms><key>";
}

}  // namespace terminal
