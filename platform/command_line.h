// The command line both programs share: bare, a program asks for its files
// on the screen; with two names it works on them with no screen.
//   PROGRAM [-d] [-q] [-S SIZE] INPUT OUTPUT   (-d, -S only where the
//                                              program sorts)
//   PROGRAM [OPTION]... -o OUTPUT [INPUT]...   (the sort alone)
//   PROGRAM -c|-C [OPTION]... [INPUT]           (the sort alone)
//   spaces [-q] [-t] [--line-ends=WORD] (-i | --check) FILE...
//   PROGRAM -h | --help | --version   (no names with these)
// Options are told apart from names as getopt_long does (a long option by
// any unique abbreviation); a wrong one is told as GNU tools tell it.
#ifndef PLATFORM_COMMAND_LINE_H_
#define PLATFORM_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/buffer_size.h"

namespace platform {

inline constexpr int kExitUsage = 2;

// --line-ends=auto|lf|tagline, both programs: which bytes end a line.
enum class LineEnds { kAuto, kLf, kTagline };

struct CommandLine {
  enum class Action {
    kScreen,      // no names, and no options but -S, -T and --parallel
    kRun,         // INPUT OUTPUT given
    kHelp,        // -h, --help
    kVersion,     // --version
    kUsageError,  // a wrong option or a wrong number of names
  };
  Action action = Action::kScreen;
  bool descending = false;  // -d, --descending
  bool quiet = false;       // -q, --quiet: no progress line
  std::string input;        // "-" is standard input
  std::string output;       // "-" is standard output
  std::string error;        // what was wrong, for kUsageError
  // -S SIZE, --buffer-size=SIZE (only `with_order`): the most memory the
  // sort may use.
  std::optional<BufferSize> buffer_size;
  using LineEnds = ::platform::LineEnds;
  LineEnds line_ends = LineEnds::kAuto;  // --line-ends=auto|lf|tagline
  // -c, -C, --check[=...] where the program sorts; --check FILE... where it
  // trims (kDiagnose).
  enum class Check { kNone, kDiagnose, kQuiet };
  Check check = Check::kNone;

  // The options below are only `with_order`.
  bool unique = false;       // -u, --unique
  bool ignore_case = false;  // -f, --ignore-case
  bool merge = false;        // -m, --merge
  // -T DIR, --temporary-directory=DIR.
  std::optional<std::string> temporary_directory;
  int parallel = 0;  // --parallel=N; 0: not given
  // -o FILE, --output=FILE: every name is an input, `output` the file.
  bool output_option = false;
  // Every input in order ("-" at most once): `input` alone without -o,
  // -c or -C, which take any number (none: "-"; -c and -C one).
  std::vector<std::string> inputs;

  // The trimmer's own options (not `with_order`).
  bool tabs = false;  // -t, --tabs
  // -i, --in-place and --check take FILE... (one or more) in place of
  // INPUT OUTPUT: kRun with the names in `files`.
  bool in_place = false;
  std::vector<std::string> files;
};

// Parses the `argc` arguments in `argv` (argv[0] the program); -d is an
// option only `with_order`. getopt_long reorders `argv`; nothing is
// printed. Names after --help or --version are a usage error.
CommandLine ParseCommandLine(int argc, char** argv, bool with_order);

// "NAME (taglines) VERSION\n", the project's version.
std::string VersionLine(const char* name);

}  // namespace platform

#endif  // PLATFORM_COMMAND_LINE_H_
