#include "spaces/run_end.h"

#include "platform/interrupt.h"

namespace spaces {

int EndRun(const RunResult& result, bool ask_for_key,
           terminal::ConsoleSession* session,
           const std::function<void(std::string_view)>& write_output) {
  // Only the terminal's interrupt key asks for the key: a signal from
  // elsewhere ends the run after the report.
  const bool key_prompt = result.end != RunEnd::kDone && ask_for_key &&
                          !platform::InterruptFromElsewhere();
  // A key typed from the report on is the answer to the prompt, never text
  // beside it.
  if (session != nullptr) {
    session->LeaveScreen(key_prompt ? terminal::Echo::kOffUntilKeyRead
                                    : terminal::Echo::kRestored);
  }
  if (!result.report.empty()) write_output(result.report);
  if (key_prompt) {
    write_output("\r\n");
    write_output(kKeyPrompt);
    session->WaitForAnyKey(kKeyPauseMs);
    write_output("\r\n");
  }
  return ExitStatusOf(result.end);
}

}  // namespace spaces
