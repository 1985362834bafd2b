// spaces: the trailing-space trimmer. Asks for the names of an input and an
// output text file, then copies the input line by line without the blanks
// at the end of each line, showing the count of lines read.
//
// The screen is the controlling terminal whenever there is a usable one
// (for keys from standard input, only in the terminal's foreground); the
// keys come from it when standard input is the terminal, and from standard
// input otherwise. Standard output gets the failure report.
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "spaces/run_end.h"
#include "spaces/trimmer.h"
#include "terminal/curses_terminal.h"
#include "terminal/null_screen.h"
#include "terminal/stream_keyboard.h"

namespace {

constexpr int kExitNoTerminal = 1;

void WriteAllTo(int fd, std::string_view text) {
  platform::WriteAll(platform::RealFileSystem(), fd, text.data(), text.size());
}

// The short wait before the closing key is read.
void Pause() {
  struct timespec pause = {0, 100 * 1000 * 1000};
  nanosleep(&pause, nullptr);
}

}  // namespace

int main() {
  platform::InstallInterruptHandlers();
  const bool input_is_terminal = ::isatty(STDIN_FILENO) == 1;
  const bool output_is_terminal = ::isatty(STDOUT_FILENO) == 1;

  std::string why_not;
  // Keys from a pipe: a background job leaves the terminal alone, and the
  // terminal's Ctrl-C is the interrupt signal.
  std::unique_ptr<platform::CursesTerminal> terminal =
      platform::CursesTerminal::Open(
          &why_not, input_is_terminal
                        ? platform::CursesTerminal::Keys::kTerminal
                        : platform::CursesTerminal::Keys::kElsewhere);
  if (input_is_terminal && !terminal) {
    // Keys typed on a terminal that cannot be driven: no way to edit.
    WriteAllTo(STDERR_FILENO, "spaces: no usable terminal: " + why_not + "\n");
    return kExitNoTerminal;
  }

  platform::NullScreen null_screen;
  std::unique_ptr<platform::StreamKeyboard> stream_keys;
  spaces::TrimmerEnv env;
  env.screen =
      terminal ? static_cast<platform::Screen*>(terminal.get()) : &null_screen;
  if (input_is_terminal) {
    env.keyboard = terminal.get();
  } else {
    stream_keys = std::make_unique<platform::StreamKeyboard>(STDIN_FILENO);
    env.keyboard = stream_keys.get();
  }
  env.fs = platform::RealFileSystem();
  // No keys are read while copying: Ctrl-C then interrupts the copy.
  env.before_copy = [&terminal] {
    if (terminal) terminal->EnableSignalKeys();
  };
  spaces::RunResult result = spaces::RunTrimmer(env);

  spaces::EndActions end;
  end.hide_keys = [&terminal] {
    if (terminal) terminal->KeepKeysHidden();
  };
  end.close_terminal = [&terminal] {
    if (terminal) terminal->Close();
  };
  end.write_output = [](std::string_view text) {
    WriteAllTo(STDOUT_FILENO, text);
  };
  end.pause = Pause;
  end.wait_for_key = [&terminal] {
    if (terminal) terminal->WaitForAnyKey();
  };
  return spaces::EndRun(result, input_is_terminal && output_is_terminal, end);
}
