// velmoran: the tag-line sort utility. Shows the entry form, then sorts the
// named input tag-line file into the output file.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "terminal/curses_terminal.h"
#include "terminal/null_screen.h"
#include "terminal/stream_keyboard.h"
#include "velmoran/run_flow.h"

namespace {

constexpr int kExitNoTerminal = 1;

void WriteStandardError(std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

}  // namespace

int main() {
  platform::InstallInterruptHandlers();
  const bool keys_from_terminal = ::isatty(STDIN_FILENO) == 1;

  std::string why_not;
  // Keys from a pipe: a background job leaves the terminal alone, and the
  // terminal's Ctrl-C is the interrupt signal.
  std::unique_ptr<platform::CursesTerminal> terminal =
      platform::CursesTerminal::Open(
          &why_not, keys_from_terminal
                        ? platform::CursesTerminal::Keys::kTerminal
                        : platform::CursesTerminal::Keys::kElsewhere);
  if (terminal && (terminal->rows() < 25 || terminal->cols() < 80)) {
    why_not = "the terminal is smaller than 80 columns by 25 rows";
    if (keys_from_terminal) terminal.reset();
  }
  if (keys_from_terminal && !terminal) {
    WriteStandardError("velmoran: no usable terminal: " + why_not + "\n");
    return kExitNoTerminal;
  }

  platform::NullScreen null_screen;
  std::unique_ptr<platform::StreamKeyboard> stream_keys;
  velmoran::RunEnvironment env;
  env.screen =
      terminal ? static_cast<platform::Screen*>(terminal.get()) : &null_screen;
  if (keys_from_terminal) {
    env.keyboard = terminal.get();
  } else {
    stream_keys = std::make_unique<platform::StreamKeyboard>(STDIN_FILENO);
    env.keyboard = stream_keys.get();
    env.form_options.lf_is_enter = true;
  }
  env.fs = platform::RealFileSystem();
  velmoran::SortEnvironment sort_env;
  sort_env.fs = env.fs;
  if (const char* tmp = ::getenv("TMP")) sort_env.tmp = tmp;
  sort_env.memory = velmoran::RealBlockMemory();
  env.sort = [&sort_env](const velmoran::TaglineSort& files) {
    return velmoran::SortTaglines(files, sort_env);
  };
  env.form_accepted = [&terminal] {
    if (terminal) terminal->EnableSignalKeys();
  };
  env.leave_screen = [&terminal] {
    if (terminal) terminal->Close();
  };
  env.report = WriteStandardError;

  velmoran::ProgramState state;
  int code = velmoran::Control(&state, env);
  if (terminal) terminal->Close();
  return code;
}
