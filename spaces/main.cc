// spaces: the trailing-space trimmer. Asks for the names of an input and an
// output text file, then copies the input line by line without the blanks
// at the end of each line, showing the count of lines read.
//
// The screen is the controlling terminal whenever there is a usable one
// (for keys from standard input, only in the terminal's foreground); the
// keys come from it when standard input is the terminal, and from standard
// input otherwise. Standard output gets the failure report.
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "spaces/run_end.h"
#include "spaces/trimmer.h"
#include "terminal/console.h"

namespace {

constexpr int kExitNoTerminal = 1;

void WriteAllTo(int fd, std::string_view text) {
  platform::WriteAll(platform::RealFileSystem(), fd, text.data(), text.size());
}

}  // namespace

int main() {
  platform::InstallInterruptHandlers();
  std::string why_not;
  std::unique_ptr<platform::Console> console =
      platform::OpenConsole(platform::ConsoleOptions(), &why_not);
  if (!console) {
    WriteAllTo(STDERR_FILENO, "spaces: no usable terminal: " + why_not + "\n");
    return kExitNoTerminal;
  }
  const bool output_is_terminal = ::isatty(STDOUT_FILENO) == 1;

  spaces::TrimmerEnv env;
  env.screen = console->screen();
  env.keyboard = console->keyboard();
  env.session = console->session();
  env.fs = platform::RealFileSystem();
  spaces::RunResult result = spaces::RunTrimmer(env);

  return spaces::EndRun(
      result, console->keys_from_terminal() && output_is_terminal,
      console->session(),
      [](std::string_view text) { WriteAllTo(STDOUT_FILENO, text); });
}
