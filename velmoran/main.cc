// velmoran: the tag-line sort utility. Bare, it shows the entry form, then
// sorts the named input tag-line file into the output file; with the two
// names on the command line it sorts with no form.
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/command_line.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "platform/standard_descriptors.h"
#include "terminal/console.h"
#include "velmoran/named_sort.h"
#include "velmoran/progress.h"
#include "velmoran/run_flow.h"
#include "velmoran/usage.h"

namespace {

constexpr int kExitNoTerminal = 1;
// The row of the progress line in the form: just below the frame.
constexpr int kProgressRow = 17;

}  // namespace

int main(int argc, char** argv) {
  const platform::ClosedStandardStreams closed =
      platform::ReserveStandardStreams();
  const platform::CommandLine line =
      platform::ParseCommandLine(argc, argv, /*with_order=*/true);
  switch (line.action) {
    case platform::CommandLine::Action::kHelp:
      velmoran::WriteStandardOutput(velmoran::UsageText());
      return 0;
    case platform::CommandLine::Action::kVersion:
      velmoran::WriteStandardOutput(platform::VersionLine("velmoran"));
      return 0;
    case platform::CommandLine::Action::kUsageError:
      velmoran::WriteStandardError("velmoran: " + line.error + "\n");
      velmoran::WriteStandardError(velmoran::UsageText());
      return velmoran::kExitUsage;
    case platform::CommandLine::Action::kRun:
      platform::InstallInterruptHandlers();
      return velmoran::SortNamed(line, closed);
    case platform::CommandLine::Action::kScreen:
      break;
  }
  platform::InstallInterruptHandlers();
  platform::ConsoleOptions options;
  options.min_rows = 25;
  options.min_cols = 80;
  std::string why_not;
  std::unique_ptr<platform::Console> console =
      platform::OpenConsole(options, &why_not);
  if (!console) {
    velmoran::WriteStandardError("velmoran: no usable terminal: " + why_not +
                                 "\n");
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
  // The progress line on the row below the form; what was there comes
  // back at the end.
  platform::Screen* screen = env.screen;
  std::string saved_row;
  velmoran::SortProgress progress(velmoran::SortProgress::Output{
      .show =
          [&](std::string_view text) {
            if (saved_row.empty()) saved_row = screen->SaveRow(kProgressRow);
            std::string row(text);
            row.resize(static_cast<size_t>(screen->cols()), ' ');
            screen->Put(kProgressRow, 1, row);
            screen->Refresh();
          },
      .clear =
          [&] {
            screen->RestoreRow(kProgressRow, saved_row);
            screen->Refresh();
          },
      .now_ms = {}});
  env.sort = [&](const velmoran::TaglineSort& files) {
    velmoran::TaglineSort told = files;
    told.progress = &progress;
    return velmoran::SortTaglines(told, sort_env);
  };
  env.report = velmoran::WriteStandardError;

  velmoran::ProgramState state;
  return velmoran::Control(&state, env);
}
