// The end of a run, after the files are closed: the terminal is given back,
// the failure report is written, and after a failure or a break the
// operator is asked for a key when standard input and standard output are
// both the terminal and no signal from elsewhere than the terminal's
// interrupt key is pending (one that is ends the run at once).
#ifndef SPACES_RUN_END_H_
#define SPACES_RUN_END_H_

#include <functional>
#include <string_view>

#include "spaces/trimmer.h"
#include "terminal/console_session.h"

namespace spaces {

inline constexpr char kKeyPrompt[] = "Hit any key to return to system";
// The short wait before the closing key is read.
inline constexpr int kKeyPauseMs = 100;

// Ends the run that gave `result`; `ask_for_key` says whether standard input
// and standard output are both the terminal. The screen is left through
// `session` (not owned); when the key prompt follows, keys typed from then
// on are not shown, up to the end. `write_output` writes the report and the
// prompt: to standard output, or to standard error when standard output is
// one of the run's files (IsFileOfRun). Returns the exit status.
int EndRun(const RunResult& result, bool ask_for_key,
           terminal::ConsoleSession* session,
           const std::function<void(std::string_view)>& write_output);

}  // namespace spaces

#endif  // SPACES_RUN_END_H_
