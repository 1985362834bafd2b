#include "spaces/run_end.h"

namespace spaces {

int EndRun(const RunResult& result, bool ask_for_key,
           const EndActions& actions) {
  const bool key_prompt = result.end != RunEnd::kDone && ask_for_key;
  // A key typed from the report on is the answer to the prompt, never text
  // beside it.
  if (key_prompt && actions.hide_keys) actions.hide_keys();
  if (actions.close_terminal) actions.close_terminal();
  if (!result.report.empty()) actions.write_output(result.report);
  if (key_prompt) {
    actions.write_output("\r\n");
    actions.write_output(kKeyPrompt);
    if (actions.pause) actions.pause();
    if (actions.wait_for_key) actions.wait_for_key();
    actions.write_output("\r\n");
  }
  return ExitStatusOf(result.end);
}

}  // namespace spaces
