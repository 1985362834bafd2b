// velmoran: the tag-line sort utility. Bare, it shows the entry form, then
// sorts the named input tag-line file into the output file; with the two
// names on the command line it sorts with no form.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/command_line.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "platform/standard_descriptors.h"
#include "platform/terminal_line.h"
#include "terminal/console.h"
#include "velmoran/fatal_error.h"
#include "velmoran/progress.h"
#include "velmoran/run_flow.h"
#include "velmoran/sort/work_directory.h"
#include "velmoran/standard_streams.h"
#include "velmoran/usage.h"

namespace {

constexpr int kExitNoTerminal = 1;
// The row of the progress line in the form: just below the frame.
constexpr int kProgressRow = 17;

void WriteStandardError(std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

void WriteStandardOutput(std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

// The fatal error report of `number` as the run flow makes it; 32.
int ReportStreamFailure(int number) {
  if (number < 0) return velmoran::kExitInterrupt;
  char report[velmoran::kFatalErrorReportSize];
  size_t length = velmoran::FormatFatalErrorReport(number, report);
  WriteStandardError(std::string_view(report, length));
  return velmoran::kExitFatalError;
}

// What a "-" for standard input or output that was closed gives.
constexpr int kClosedInputError = 24;
constexpr int kClosedOutputError = 223;

// The sort of the files named on the command line: no terminal is used.
// A "-" that names a standard stream that was closed fails before any file
// is touched.
int SortNamed(const platform::CommandLine& line,
              const platform::ClosedStandardStreams& closed) {
  if (line.input == "-" && closed.input) {
    return ReportStreamFailure(kClosedInputError);
  }
  if (line.output == "-" && closed.output) {
    return ReportStreamFailure(kClosedOutputError);
  }
  velmoran::RunEnvironment env;
  env.fs = platform::RealFileSystem();
  velmoran::SortEnvironment sort_env;
  sort_env.fs = env.fs;
  if (const char* tmp = ::getenv("TMP")) sort_env.tmp = tmp;
  sort_env.memory = velmoran::RealBlockMemory();
  // The progress line on standard error, when it is a terminal (drawn only
  // while the sort is in its foreground).
  velmoran::SortProgress progress(velmoran::SortProgress::Output{
      .show =
          [](std::string_view text) {
            platform::DrawTerminalLine(STDERR_FILENO,
                                       "velmoran: " + std::string(text));
          },
      .clear = [] { platform::EraseTerminalLine(STDERR_FILENO); },
      .now_ms = {}});
  const bool show_progress = !line.quiet && ::isatty(STDERR_FILENO) == 1;
  env.sort = [&](const velmoran::TaglineSort& files) {
    velmoran::TaglineSort told = files;
    if (show_progress) told.progress = &progress;
    return velmoran::SortTaglines(told, sort_env);
  };
  env.report = WriteStandardError;

  velmoran::WorkDirectory work = velmoran::WorkDirectoryFromTmp(sort_env.tmp);
  velmoran::StandardStreams streams(env.fs, work.usable ? work.prefix : "");
  velmoran::NamedRun run{line.input, line.output, line.descending};
  if (line.input == "-") {
    int number = streams.PrepareInput(STDIN_FILENO, &run.input);
    if (number != 0) return ReportStreamFailure(number);
  }
  if (line.output == "-") {
    int number = streams.PrepareOutput(&run.output);
    if (number != 0) return ReportStreamFailure(number);
  }
  velmoran::ProgramState state;
  int status = velmoran::ControlNamed(&state, run, env);
  if (status == velmoran::kExitNormal && line.output == "-") {
    int number = streams.CopyOutput(STDOUT_FILENO);
    if (number != 0) return ReportStreamFailure(number);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const platform::ClosedStandardStreams closed =
      platform::ReserveStandardStreams();
  const platform::CommandLine line =
      platform::ParseCommandLine(argc, argv, /*with_order=*/true);
  switch (line.action) {
    case platform::CommandLine::Action::kHelp:
      WriteStandardOutput(velmoran::UsageText());
      return 0;
    case platform::CommandLine::Action::kVersion:
      WriteStandardOutput(platform::VersionLine("velmoran"));
      return 0;
    case platform::CommandLine::Action::kUsageError:
      WriteStandardError("velmoran: " + line.error + "\n");
      WriteStandardError(velmoran::UsageText());
      return velmoran::kExitUsage;
    case platform::CommandLine::Action::kRun:
      platform::InstallInterruptHandlers();
      return SortNamed(line, closed);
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
  env.report = WriteStandardError;

  velmoran::ProgramState state;
  return velmoran::Control(&state, env);
}
