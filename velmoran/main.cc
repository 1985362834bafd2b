// velmoran: the tag-line sort utility. Bare, it shows the entry form, then
// sorts the named input tag-line file into the output file; with the two
// names on the command line it sorts with no form.
#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/command_line.h"
#include "platform/interrupt.h"
#include "platform/standard_descriptors.h"
#include "platform/start_memory.h"
#include "terminal/console.h"
#include "velmoran/control.h"
#include "velmoran/fatal_error.h"
#include "velmoran/named_sort.h"
#include "velmoran/screen_sort.h"
#include "velmoran/usage.h"

namespace {

constexpr int kExitNoTerminal = 1;
// The fatal error of memory for the sort that cannot be set up.
constexpr int kNoMemoryToSetUp = 223;

// The fatal report of a process that has no heap to begin with, made and
// written with no memory.
int ReportFatal(int number) {
  char report[velmoran::kFatalErrorReportSize];
  const size_t length = velmoran::FormatFatalErrorReport(number, report);
  velmoran::WriteStandardError(std::string_view(report, length));
  return velmoran::kExitFatalError;
}
int ReportNoStartMemory() { return ReportFatal(kNoMemoryToSetUp); }

// The work directory of -T names no directory: as on the command line.
constexpr int kNoWorkDirectory = 223;

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  const platform::ClosedStandardStreams closed =
      platform::ReserveStandardStreams();
  if (!platform::ReserveStartMemory()) return ReportNoStartMemory();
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
  if (line.temporary_directory && !IsDirectory(*line.temporary_directory)) {
    return ReportFatal(kNoWorkDirectory);
  }
  platform::InstallInterruptHandlers();
  terminal::ConsoleOptions options;
  options.min_rows = 25;
  options.min_cols = 80;
  std::string why_not;
  std::unique_ptr<terminal::Console> console =
      terminal::OpenConsole(options, &why_not);
  if (!console) {
    velmoran::WriteStandardError("velmoran: no usable terminal: " + why_not +
                                 "\n");
    return kExitNoTerminal;
  }

  return velmoran::SortOnScreen(
      console.get(),
      velmoran::ScreenSortOptions{line.buffer_size, line.parallel,
                                  line.temporary_directory});
}
