#include "velmoran/named_sort.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "platform/terminal_line.h"
#include "velmoran/fatal_error.h"
#include "velmoran/progress.h"
#include "velmoran/run_flow.h"
#include "velmoran/sort/work_directory.h"
#include "velmoran/sort_memory.h"
#include "velmoran/standard_streams.h"

namespace velmoran {
namespace {

// The fatal error report of `number` as the run flow makes it; 32.
int ReportStreamFailure(int number) {
  if (number < 0) return kExitInterrupt;
  char report[kFatalErrorReportSize];
  size_t length = FormatFatalErrorReport(number, report);
  WriteStandardError(std::string_view(report, length));
  return kExitFatalError;
}

// What a "-" for standard input or output that was closed gives.
constexpr int kClosedInputError = 24;
constexpr int kClosedOutputError = 223;

}  // namespace

void WriteStandardError(std::string_view text) {
  platform::WriteAllUnlessEnding(STDERR_FILENO, text);
}

void WriteStandardOutput(std::string_view text) {
  platform::WriteAllUnlessEnding(STDOUT_FILENO, text);
}

int SortNamed(const platform::CommandLine& line,
              const platform::ClosedStandardStreams& closed) {
  if (line.input == "-" && closed.input) {
    return ReportStreamFailure(kClosedInputError);
  }
  if (line.output == "-" && closed.output) {
    return ReportStreamFailure(kClosedOutputError);
  }
  RunEnvironment env;
  env.fs = platform::RealFileSystem();
  SortEnvironment sort_env;
  sort_env.fs = env.fs;
  if (const char* tmp = ::getenv("TMP")) sort_env.tmp = tmp;
  sort_env.memory = RealBlockMemory();
  // The progress line on standard error, when it is a terminal (drawn only
  // while the sort is in its foreground).
  SortProgress progress(SortProgress::Output{
      .show =
          [](std::string_view text) {
            platform::DrawTerminalLine(STDERR_FILENO,
                                       "velmoran: " + std::string(text));
          },
      .clear = [] { platform::EraseTerminalLine(STDERR_FILENO); },
      .now_ms = {},
      .look_around = {}});
  const bool show_progress = !line.quiet && ::isatty(STDERR_FILENO) == 1;
  env.sort = [&](const TaglineSort& files) {
    TaglineSort told = files;
    if (show_progress) told.progress = &progress;
    // The budget is read as the sort starts, from what is mapped then.
    const SortLimits limits = ProcessSortLimits(line.buffer_size);
    SortEnvironment within = sort_env;
    if (limits.bounded) within.memory = PlainBlockMemory();
    return SortTaglines(told, within, limits);
  };
  env.report = WriteStandardError;

  WorkDirectory work = WorkDirectoryFromTmp(sort_env.tmp);
  StandardStreams streams(env.fs, work.directory);
  NamedRun run{line.input, line.output, line.descending,
               /*standard_input=*/line.input == "-"};
  if (line.input == "-") {
    int number = streams.PrepareInput(STDIN_FILENO, &run.input);
    if (number != 0) return ReportStreamFailure(number);
  }
  if (line.output == "-") {
    int number = streams.PrepareOutput(&run.output);
    if (number != 0) return ReportStreamFailure(number);
  }
  ProgramState state;
  int status = ControlNamed(&state, run, env);
  if (status == kExitNormal && line.output == "-") {
    int number = streams.CopyOutput(STDOUT_FILENO);
    if (number != 0) return ReportStreamFailure(number);
  }
  return status;
}

}  // namespace velmoran
