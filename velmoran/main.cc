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
#include "terminal/console.h"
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
  platform::ConsoleOptions options;
  options.min_rows = 25;
  options.min_cols = 80;
  std::string why_not;
  std::unique_ptr<platform::Console> console =
      platform::OpenConsole(options, &why_not);
  if (!console) {
    WriteStandardError("velmoran: no usable terminal: " + why_not + "\n");
    return kExitNoTerminal;
  }

  velmoran::RunEnvironment env;
  env.screen = console->screen();
  env.keyboard = console->keyboard();
  env.session = console->session();
  // Keys from a pipe: a line feed ends the form as Enter does.
  env.form_options.lf_is_enter = !console->keys_from_terminal();
  env.fs = platform::RealFileSystem();
  velmoran::SortEnvironment sort_env;
  sort_env.fs = env.fs;
  if (const char* tmp = ::getenv("TMP")) sort_env.tmp = tmp;
  sort_env.memory = velmoran::RealBlockMemory();
  env.sort = [&sort_env](const velmoran::TaglineSort& files) {
    return velmoran::SortTaglines(files, sort_env);
  };
  env.report = WriteStandardError;

  velmoran::ProgramState state;
  return velmoran::Control(&state, env);
}
