// The end of a run, after the files are closed: the terminal is given back,
// the failure report goes to standard output, and after a failure or a
// break the operator is asked for a key when standard input and standard
// output are both the terminal.
#ifndef SPACES_RUN_END_H_
#define SPACES_RUN_END_H_

#include <functional>
#include <string_view>

#include "spaces/trimmer.h"

namespace spaces {

inline constexpr char kKeyPrompt[] = "Hit any key to return to system";

struct EndActions {
  // Before close_terminal, when the key prompt follows: keys typed from then
  // on are not shown, up to the end.
  std::function<void()> hide_keys;
  // Restores the terminal's modes; the screen and the cursor stay.
  std::function<void()> close_terminal;
  std::function<void(std::string_view)> write_output;  // standard output
  std::function<void()> pause;         // the short wait before the key
  std::function<void()> wait_for_key;  // drops typed-ahead keys, waits for one
};

// Ends the run that gave `result`; `ask_for_key` says whether standard input
// and standard output are both the terminal. Returns the exit status.
int EndRun(const RunResult& result, bool ask_for_key,
           const EndActions& actions);

}  // namespace spaces

#endif  // SPACES_RUN_END_H_
