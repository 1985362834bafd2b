// spaces: the trailing-space trimmer. Asks for the names of an input and an
// output text file (or takes them from the command line), then copies the
// input line by line without the blanks at the end of each line, showing
// the count of lines read.
//
// The screen is the controlling terminal whenever there is a usable one
// (for keys from standard input, only in the terminal's foreground); the
// keys come from it when standard input is the terminal, and from standard
// input otherwise. Standard output gets the failure report, unless it may
// be the data (see NamedReportFd); then standard error does.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/command_line.h"
#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "platform/standard_descriptors.h"
#include "platform/start_memory.h"
#include "spaces/failure_report.h"
#include "spaces/file_sweep.h"
#include "spaces/run_end.h"
#include "spaces/trimmer.h"
#include "spaces/usage.h"
#include "terminal/console.h"
#include "terminal/null_screen.h"
#include "terminal/terminal_line.h"

namespace {

constexpr int kExitNoTerminal = 1;

// Where the report of the run that gave `result` goes: standard output,
// unless that is the input or the output file.
int ReportFd(const spaces::RunResult& result) {
  return spaces::IsFileOfRun(platform::RealFileSystem(), STDOUT_FILENO, result)
             ? STDERR_FILENO
             : STDOUT_FILENO;
}

// The same for a run of the files named on the command line, where
// standard output may be the data also when the run never got it (the
// output for "-", closed or taken by /dev/null, or a named output it never
// opened, such as `spaces missing.txt out.txt >>out.txt`): the report goes
// to standard output only when that is a terminal, as a command's reports
// go to standard error.
int NamedReportFd(const platform::CommandLine& line, bool output_is_terminal) {
  if (line.output == "-" || !output_is_terminal) return STDERR_FILENO;
  return STDOUT_FILENO;
}

// A descriptor of its own for standard input or output ("-"), or -1 (the
// trimmer's bad file name or number) when it was closed.
int OwnCopy(int fd, bool was_closed) {
  return was_closed ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

// The copy of the files named on the command line: no terminal is used but
// for the progress line on standard error.
int TrimNamed(const platform::CommandLine& line,
              const platform::ClosedStandardStreams& closed,
              bool output_is_terminal) {
  terminal::NullScreen screen;
  spaces::TrimmerEnv env;
  env.screen = &screen;
  env.fs = platform::RealFileSystem();
  env.named = true;
  env.line_ends = line.line_ends;
  env.tabs = line.tabs;
  if (line.input == "-") {
    env.input_fd = OwnCopy(STDIN_FILENO, closed.input);
  } else {
    env.input_name = line.input;
  }
  if (line.output == "-") {
    env.output_fd = OwnCopy(STDOUT_FILENO, closed.output);
  } else {
    env.output_name = line.output;
  }
  spaces::ProgressLine progress(
      [](std::string_view text) {
        terminal::DrawTerminalLine(STDERR_FILENO,
                                   "spaces: " + std::string(text));
      },
      [] { terminal::EraseTerminalLine(STDERR_FILENO); });
  if (!line.quiet && ::isatty(STDERR_FILENO) == 1) {
    env.progress = &progress;
    env.progress_fd = STDERR_FILENO;
  }
  spaces::RunResult result = spaces::RunTrimmer(env);
  const int report_fd = NamedReportFd(line, output_is_terminal);
  return spaces::EndRun(result, /*ask_for_key=*/false, nullptr,
                        [report_fd](std::string_view text) {
                          platform::WriteAllUnlessEnding(report_fd, text);
                        });
}

// -i and --check: the files one after another, each report on standard
// error, the files to trim (of --check) on standard output.
int SweepFiles(const platform::CommandLine& line) {
  spaces::SweepOptions options;
  options.line_ends = line.line_ends;
  options.tabs = line.tabs;
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') {
    options.spare_dir = tmp;
  }
  options.report = [](std::string_view text) {
    platform::WriteAllUnlessEnding(STDERR_FILENO, text);
  };
  options.found = [](std::string_view text) {
    platform::WriteAllUnlessEnding(STDOUT_FILENO, text);
  };
  platform::FileSystem* fs = platform::RealFileSystem();
  return line.in_place ? spaces::TrimInPlace(fs, line.files, options)
                       : spaces::CheckFiles(fs, line.files, options);
}

// The failure report of a process that has no heap to begin with (no
// memory for the buffers and the texts), made and written with no memory.
// It goes to standard output, as every report of a run from the screen,
// but with a command line, which may name standard output as "-" or as the
// file it is, to standard error unless standard output is a terminal
// and no argument is "-".
int ReportNoStartMemory(int argc, char** argv, bool output_is_terminal) {
  int fd = STDOUT_FILENO;
  if (argc > 1 && !output_is_terminal) fd = STDERR_FILENO;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "-") fd = STDERR_FILENO;
  }
  char report[spaces::kFailureReportSize];
  const size_t length = spaces::FormatFailureReport(
      {spaces::kOutOfStringSpace, spaces::Step::kClaimMemory}, report);
  platform::WriteAllUnlessEnding(fd, std::string_view(report, length));
  return spaces::ExitStatusOf(spaces::RunEnd::kFailed);
}

}  // namespace

int main(int argc, char** argv) {
  const platform::ClosedStandardStreams closed =
      platform::ReserveStandardStreams();
  // A closed standard output is /dev/null from here on: no terminal.
  const bool output_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  if (!platform::ReserveStartMemory()) {
    return ReportNoStartMemory(argc, argv, output_is_terminal);
  }
  const platform::CommandLine line =
      platform::ParseCommandLine(argc, argv, /*with_order=*/false);
  switch (line.action) {
    case platform::CommandLine::Action::kHelp:
      platform::WriteAllUnlessEnding(STDOUT_FILENO, spaces::UsageText());
      return 0;
    case platform::CommandLine::Action::kVersion:
      platform::WriteAllUnlessEnding(STDOUT_FILENO,
                                     platform::VersionLine("spaces"));
      return 0;
    case platform::CommandLine::Action::kUsageError:
      platform::WriteAllUnlessEnding(STDERR_FILENO,
                                     "spaces: " + line.error + "\n");
      platform::WriteAllUnlessEnding(STDERR_FILENO, spaces::UsageText());
      return spaces::kExitUsage;
    case platform::CommandLine::Action::kRun:
      platform::InstallInterruptHandlers();
      if (line.in_place || line.check != platform::CommandLine::Check::kNone) {
        return SweepFiles(line);
      }
      return TrimNamed(line, closed, output_is_terminal);
    case platform::CommandLine::Action::kScreen:
      break;
  }
  platform::InstallInterruptHandlers();
  std::string why_not;
  std::unique_ptr<terminal::Console> console =
      terminal::OpenConsole(terminal::ConsoleOptions(), &why_not);
  if (!console) {
    platform::WriteAllUnlessEnding(
        STDERR_FILENO, "spaces: no usable terminal: " + why_not + "\n");
    return kExitNoTerminal;
  }

  spaces::TrimmerEnv env;
  env.screen = console->screen();
  env.keyboard = console->keyboard();
  env.session = console->session();
  env.fs = platform::RealFileSystem();
  spaces::RunResult result = spaces::RunTrimmer(env);
  const int report_fd = ReportFd(result);
  return spaces::EndRun(result,
                        console->keys_from_terminal() && output_is_terminal,
                        console->session(), [report_fd](std::string_view text) {
                          platform::WriteAllUnlessEnding(report_fd, text);
                        });
}
