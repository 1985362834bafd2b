/*
 * Checks how argument lists become a CommandLine: which action they lead to, which fields they set
 * and how a mistake is worded. The tests go through Parse(), which builds the argument array that
 * ParseCommandLine() expects. Most cases sit in tables, and a trace names the failing one.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using Action = CommandLine::Action;

// Takes the arguments by value because getopt_long wants writable, reorderable pointers. The
// program name goes in before the pointers are taken, as inserting moves the strings. The closing
// null is not counted in argc.
CommandLine Parse(std::vector<std::string> args, bool with_order = true) {
  args.insert(args.begin(), "prog");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(args.size()), argv.data(),
                          with_order);
}

TEST(CommandLineTest, FormsOfTheCommand) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    // Fields a case leaves out keep these defaults and are still compared, so a case without
    // .descending also checks that the flag stays off.
    bool descending = false;
    bool quiet = false;
    std::string input = "";
    std::string output = "";
  };
  // After "--" everything is a name: {"--", "-S1M"} holds one name and fails, while {"--", "-d",
  // "-h"} holds two and runs. "--vers" works because no other long option begins that way.
  const Case cases[] = {
      {.args = {}, .action = Action::kScreen},
      // Options of the form's sort start the form with them; any other
      // option with no names stays a usage error.
      {.args = {"-S", "1M"}, .action = Action::kScreen},
      {.args = {"-T", "/tmp", "--parallel=2", "-S50%"},
       .action = Action::kScreen},
      {.args = {"-S", "1M", "-q"}, .action = Action::kUsageError},
      {.args = {"-T", "/tmp", "-d"}, .action = Action::kUsageError},
      {.args = {"--", "-S1M"}, .action = Action::kUsageError},
      {.args = {"a", "b"}, .action = Action::kRun, .input = "a", .output = "b"},
      {.args = {"-d", "a", "b"},
       .action = Action::kRun,
       .descending = true,
       .input = "a",
       .output = "b"},
      {.args = {"a", "--descending", "b", "-q"},
       .action = Action::kRun,
       .descending = true,
       .quiet = true,
       .input = "a",
       .output = "b"},
      {.args = {"-dq", "-", "-"},
       .action = Action::kRun,
       .descending = true,
       .quiet = true,
       .input = "-",
       .output = "-"},
      {.args = {"--", "-d", "-h"},
       .action = Action::kRun,
       .input = "-d",
       .output = "-h"},
      {.args = {"-h"}, .action = Action::kHelp},
      {.args = {"-q", "--help"}, .action = Action::kHelp, .quiet = true},
      {.args = {"--version"}, .action = Action::kVersion},
      {.args = {"--vers"}, .action = Action::kVersion},
      {.args = {"a", "--help", "b", "c"}, .action = Action::kUsageError},
      {.args = {"--version", "a"}, .action = Action::kUsageError},
      {.args = {"-x", "a", "b"}, .action = Action::kUsageError},
      {.args = {"--bogus", "a", "b"}, .action = Action::kUsageError},
      {.args = {"--version=1"}, .action = Action::kUsageError},
      {.args = {"a"}, .action = Action::kUsageError},
      {.args = {"-d"}, .action = Action::kUsageError},
      {.args = {"a", "b", "c"}, .action = Action::kUsageError},
      // -m with two names and no -o would merge the first over the second.
      {.args = {"-m", "a", "b"}, .action = Action::kUsageError},
      {.args = {"-m", "-o", "c", "a", "b"},
       .action = Action::kRun,
       .input = "a",
       .output = "c"},
      // A --check word may be cut short.
      {.args = {"--check=q", "a"}, .action = Action::kRun, .input = "a"},
      {.args = {"--check=d", "a"}, .action = Action::kRun, .input = "a"},
      {.args = {"--check=x", "a"}, .action = Action::kUsageError},
      {.args = {"--", "-h"}, .action = Action::kUsageError},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += " " + a;
    SCOPED_TRACE("prog" + what);
    CommandLine line = Parse(c.args);
    EXPECT_EQ(line.action, c.action);
    // A usage error comes back in a fresh CommandLine, so the options read before it are gone and
    // only the message is worth checking. Its wording is tested further down.
    if (c.action == Action::kUsageError) {
      EXPECT_FALSE(line.error.empty());
      continue;
    }
    EXPECT_EQ(line.descending, c.descending);
    EXPECT_EQ(line.quiet, c.quiet);
    EXPECT_EQ(line.input, c.input);
    EXPECT_EQ(line.output, c.output);
  }
}

// Without with_order the sorting options are left out of the tables given to getopt_long, so -d is
// unknown there, while -q belongs to both programs.
TEST(CommandLineTest, OrderOptionOnlyWhereAsked) {
  EXPECT_EQ(Parse({"-d", "a", "b"}, false).action, Action::kUsageError);
  EXPECT_EQ(Parse({"--descending", "a", "b"}, false).action,
            Action::kUsageError);
  CommandLine line = Parse({"-q", "a", "b"}, false);
  EXPECT_EQ(line.action, Action::kRun);
  EXPECT_TRUE(line.quiet);
}

TEST(CommandLineTest, WrongOptionIsToldAsGnuToolsTellIt) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // In "-xq" the scan has not left the argument when 'x' fails, so the one before optind is still
  // "--quiet"; the message must name 'x' and not that valid option. "--desc=" shows that an
  // abbreviation is reported by its full name and that an empty value after '=' counts as an
  // argument. The "--help" case fails later, in the check for leftover names.
  const Case cases[] = {
      {{"-dx", "a", "b"}, "invalid option -- 'x'"},
      {{"--quiet", "-xq", "a", "b"}, "invalid option -- 'x'"},
      {{"--bogus", "a", "b"}, "unrecognized option '--bogus'"},
      {{"--quiet=1", "a", "b"}, "option '--quiet' doesn't allow an argument"},
      {{"a", "--desc=", "b"},
       "option '--descending' doesn't allow an argument"},
      {{"--version=x"}, "option '--version' doesn't allow an argument"},
      {{"--help", "x"}, "extra operand 'x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(Parse(c.args).error, c.error);
  }
  // A program that does not sort must treat the name as unknown, with no hint that the other
  // program takes it.
  EXPECT_EQ(Parse({"--descending", "a", "b"}, false).error,
            "unrecognized option '--descending'");
}

}  // namespace
}  // namespace platform
