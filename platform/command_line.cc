#include "platform/command_line.h"

#include <getopt.h>

namespace platform {
namespace {

constexpr int kVersionOption = 256;

constexpr option kLongOptions[] = {
    {"descending", no_argument, nullptr, 'd'},
    {"buffer-size", required_argument, nullptr, 'S'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};
// The same without -d.
constexpr option kLongOptionsNoOrder[] = {
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

CommandLine UsageError(std::string why) {
  CommandLine line;
  line.action = CommandLine::Action::kUsageError;
  line.error = std::move(why);
  return line;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv, bool with_order) {
  CommandLine line;
  if (argc <= 1) return line;
  // A fresh scan each time; messages are ours.
  optind = 0;
  opterr = 0;
  bool help = false;
  bool version = false;
  for (;;) {
    int c = with_order
                ? getopt_long(argc, argv, "dqhS:", kLongOptions, nullptr)
                : getopt_long(argc, argv, "qh", kLongOptionsNoOrder, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'd':
        line.descending = true;
        break;
      case 'q':
        line.quiet = true;
        break;
      case 'S':
        line.buffer_size = ParseBufferSize(optarg);
        if (!line.buffer_size) {
          return UsageError(std::string("invalid -S argument '") + optarg +
                            "'");
        }
        break;
      case 'h':
        help = true;
        break;
      case kVersionOption:
        version = true;
        break;
      default:
        if (optopt != 0 && optopt < 256) {
          return UsageError(std::string("unknown option '-") +
                            static_cast<char>(optopt) + "'");
        }
        return UsageError(std::string("unknown option '") + argv[optind - 1] +
                          "'");
    }
  }
  if (help) {
    line.action = CommandLine::Action::kHelp;
    return line;
  }
  if (version) {
    line.action = CommandLine::Action::kVersion;
    return line;
  }
  if (argc - optind != 2) {
    return UsageError("two file names are needed, INPUT and OUTPUT");
  }
  line.action = CommandLine::Action::kRun;
  line.input = argv[optind];
  line.output = argv[optind + 1];
  return line;
}

std::string VersionLine(const char* name) {
  return std::string(name) + " (taglines) " + TAGLINES_VERSION + "\n";
}

}  // namespace platform
