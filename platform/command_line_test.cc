#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using Action = CommandLine::Action;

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
    bool descending = false;
    bool quiet = false;
    std::string input = "";
    std::string output = "";
  };
  const Case cases[] = {
      {.args = {}, .action = Action::kScreen},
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
      {.args = {"a", "--help", "b", "c"}, .action = Action::kHelp},
      {.args = {"--version"}, .action = Action::kVersion},
      {.args = {"-x", "a", "b"}, .action = Action::kUsageError},
      {.args = {"--bogus", "a", "b"}, .action = Action::kUsageError},
      {.args = {"--version=1"}, .action = Action::kUsageError},
      {.args = {"a"}, .action = Action::kUsageError},
      {.args = {"-d"}, .action = Action::kUsageError},
      {.args = {"a", "b", "c"}, .action = Action::kUsageError},
      {.args = {"--", "-h"}, .action = Action::kUsageError},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += " " + a;
    SCOPED_TRACE("prog" + what);
    CommandLine line = Parse(c.args);
    EXPECT_EQ(line.action, c.action);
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

TEST(CommandLineTest, OrderOptionOnlyWhereAsked) {
  EXPECT_EQ(Parse({"-d", "a", "b"}, false).action, Action::kUsageError);
  EXPECT_EQ(Parse({"--descending", "a", "b"}, false).action,
            Action::kUsageError);
  CommandLine line = Parse({"-q", "a", "b"}, false);
  EXPECT_EQ(line.action, Action::kRun);
  EXPECT_TRUE(line.quiet);
}

TEST(CommandLineTest, UnknownOptionIsNamed) {
  EXPECT_EQ(Parse({"-dx", "a", "b"}).error, "unknown option '-x'");
  EXPECT_EQ(Parse({"--bogus", "a", "b"}).error, "unknown option '--bogus'");
}

}  // namespace
}  // namespace platform
