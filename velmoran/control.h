// The single pass of a sort utility run: set-up, the entry form, the
// blank-name ends, the order routines, and the one end of run that every way
// out goes through.
#ifndef VELMORAN_CONTROL_H_
#define VELMORAN_CONTROL_H_

#include <functional>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "terminal/console_session.h"
#include "terminal/terminal.h"
#include "velmoran/form/form.h"
#include "velmoran/program_state.h"
#include "velmoran/sort/sort.h"
#include "velmoran/tagline_sort.h"

namespace velmoran {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitFatalError = 32;
inline constexpr int kExitInterrupt = 64;

// What Control and ControlNamed need from the process around them.
// Nothing is owned.
struct RunEnvironment {
  terminal::Screen* screen = nullptr;
  terminal::Keyboard* keyboard = nullptr;
  EntryForm::Options form_options;
  platform::FileSystem* fs = nullptr;
  // Starts a sort; the program passes the real one, tests a stand-in.
  std::function<SortResult(const TaglineSort&)> sort;
  // Told once the form has been accepted (keys are no longer read), and
  // when the screen is to be left for the rest of the process (before the
  // fatal error report and at the end of the run). None: no terminal.
  terminal::ConsoleSession* session = nullptr;
  // Receives the fatal error report (standard error in the program).
  std::function<void(std::string_view)> report;
};

// `0000-CONTROL`: runs the whole pass on `state` and returns the exit
// status the process is to end with (0, 32 or 64). The accept step's
// confirmed abort and every interrupt end it through the same end of run.
int Control(ProgramState* state, const RunEnvironment& env);

// The names of a run from the command line, paths used as given.
struct NamedRun {
  std::string input;
  std::string output;
  bool descending = false;
  // `input` leads to what standard input was ("-").
  bool standard_input = false;
};

// The same pass as Control, with the files named by `run` instead of the
// form: nothing is drawn (env.screen, env.keyboard and env.session may be
// null); the sort, the fatal error report and the exit statuses are the
// form's.
int ControlNamed(ProgramState* state, const NamedRun& run,
                 const RunEnvironment& env);

}  // namespace velmoran

#endif  // VELMORAN_CONTROL_H_
