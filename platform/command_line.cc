#include "platform/command_line.h"

#include <getopt.h>

#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

namespace platform {
namespace {

constexpr int kVersionOption = 256;
constexpr int kParallelOption = 257;
constexpr int kLineEndsOption = 258;
constexpr int kTrimCheckOption = 259;

// Every option of either program, one row each: its long name, whether it
// takes an argument (getopt_long's has_arg), the value getopt_long returns
// for it (the short option's letter where it has one), and whether only a
// program that sorts has it.
struct OptionRow {
  const char* name;
  int has_arg;
  int key;
  bool order_only;
};
constexpr OptionRow kOptionRows[] = {
    {"descending", no_argument, 'd', true},
    {"buffer-size", required_argument, 'S', true},
    {"reverse", no_argument, 'r', true},
    {"unique", no_argument, 'u', true},
    {"ignore-case", no_argument, 'f', true},
    {"merge", no_argument, 'm', true},
    {"check", optional_argument, 'c', true},
    {nullptr, no_argument, 'C', true},
    {"output", required_argument, 'o', true},
    {"temporary-directory", required_argument, 'T', true},
    {"parallel", required_argument, kParallelOption, true},
    {"line-ends", required_argument, kLineEndsOption, false},
    {"quiet", no_argument, 'q', false},
    {"help", no_argument, 'h', false},
    {"version", no_argument, kVersionOption, false},
};
// The options only the program that trims has.
constexpr OptionRow kTrimRows[] = {
    {"tabs", no_argument, 't', false},
    {"in-place", no_argument, 'i', false},
    {"check", no_argument, kTrimCheckOption, false},
};
constexpr size_t kRowCount = std::size(kOptionRows) + std::size(kTrimRows);

// The tables getopt_long takes, built from the rows a program has: the long
// options, ended by a row of zeros, and the short ones after a ':' (so that
// a missing argument is told apart from an unknown option).
struct OptionTables {
  option longs[kRowCount + 1] = {};
  char shorts[1 + 2 * kRowCount + 1] = {};
};

void BuildTables(bool with_order, OptionTables* tables) {
  size_t n = 0;
  size_t s = 0;
  tables->shorts[s++] = ':';
  auto add = [&](const OptionRow& row) {
    if (row.name != nullptr) {
      tables->longs[n++] = option{row.name, row.has_arg, nullptr, row.key};
    }
    if (row.key < 256) {
      tables->shorts[s++] = static_cast<char>(row.key);
      if (row.has_arg == required_argument) tables->shorts[s++] = ':';
    }
  };
  for (const OptionRow& row : kOptionRows) {
    if (row.order_only && !with_order) continue;
    add(row);
  }
  if (!with_order) {
    for (const OptionRow& row : kTrimRows) add(row);
  }
}

// The value of --check, --line-ends or --parallel; false when it is not
// one they take.
bool ReadCheck(const char* arg, CommandLine::Check* check) {
  if (arg == nullptr) {
    *check = CommandLine::Check::kDiagnose;
    return true;
  }
  // A word may be cut short while it names one, as an option's name may.
  static constexpr struct {
    const char* word;
    CommandLine::Check check;
  } kWords[] = {{"diagnose-first", CommandLine::Check::kDiagnose},
                {"quiet", CommandLine::Check::kQuiet},
                {"silent", CommandLine::Check::kQuiet}};
  const std::string_view given(arg);
  if (given.empty()) return false;
  for (const auto& w : kWords) {
    if (std::string_view(w.word).substr(0, given.size()) == given) {
      *check = w.check;
      return true;
    }
  }
  return false;
}

// The word of --line-ends, "auto", "lf" or "tagline" (or a unique
// abbreviation, as a long option's name may be cut short).
bool ReadLineEnds(const char* arg, LineEnds* ends) {
  static constexpr struct {
    const char* word;
    LineEnds ends;
  } kWords[] = {{"auto", LineEnds::kAuto},
                {"lf", LineEnds::kLf},
                {"tagline", LineEnds::kTagline}};
  const std::string_view word(arg);
  int found = -1;
  for (int i = 0; i < static_cast<int>(std::size(kWords)); ++i) {
    const std::string_view w(kWords[i].word);
    if (word.empty() || w.substr(0, word.size()) != word) continue;
    if (word == w) {
      found = i;
      break;
    }
    if (found >= 0) return false;  // ambiguous
    found = i;
  }
  if (found < 0) return false;
  *ends = kWords[found].ends;
  return true;
}

bool ReadParallel(const char* arg, int* n) {
  if (*arg < '0' || *arg > '9') return false;
  long v = 0;
  for (const char* p = arg; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > 1 << 20) v = 1 << 20;
  }
  if (v < 1) return false;
  *n = static_cast<int>(v);
  return true;
}

CommandLine UsageError(std::string why) {
  CommandLine line;
  line.action = CommandLine::Action::kUsageError;
  line.error = std::move(why);
  return line;
}

// The long options `word` (an argument after "--", up to any '=') names:
// the one it spells out, else those it abbreviates. Sets *found to the
// first and returns how many.
size_t LongOptionsNamed(const option* longs, std::string_view word,
                        const option** found) {
  size_t count = 0;
  *found = nullptr;
  for (const option* o = longs; o->name != nullptr; ++o) {
    if (word == o->name) {
      *found = o;
      return 1;
    }
    if (std::string_view(o->name).substr(0, word.size()) == word) {
      if (count++ == 0) *found = o;
    }
  }
  return count;
}

// What was wrong with the long option `arg` ("--" and its name, perhaps
// "=" and a value), told by its full name as GNU tools tell it.
std::string LongOptionError(const option* longs, std::string_view arg) {
  std::string_view word = arg.substr(2, arg.find('=') - 2);
  const option* found;
  const size_t count = LongOptionsNamed(longs, word, &found);
  if (count == 0) {
    return "unrecognized option '" + std::string(arg) + "'";
  }
  if (count > 1) {
    return "option '--" + std::string(word) + "' is ambiguous";
  }
  const std::string name = std::string("'--") + found->name + "'";
  if (found->has_arg == no_argument) {
    return "option " + name + " doesn't allow an argument";
  }
  return "option " + name + " requires an argument";
}

// The error getopt_long returned `c` ('?' or ':') for, the scan standing
// at `optind`. A long option that failed is always the argument before
// optind, and when it names an option getopt_long gives that option's
// value as optopt; a short one is optopt itself.
std::string OptionError(int c, const option* longs, char** argv) {
  const char* before = optind > 1 ? argv[optind - 1] : "";
  if (std::strncmp(before, "--", 2) == 0 && before[2] != '\0') {
    const option* found;
    std::string_view arg(before);
    if (optopt == 0 ||
        (LongOptionsNamed(longs, arg.substr(2, arg.find('=') - 2), &found) ==
             1 &&
         found->val == optopt)) {
      return LongOptionError(longs, arg);
    }
  }
  const std::string letter(1, static_cast<char>(optopt));
  if (c == ':') return "option requires an argument -- '" + letter + "'";
  return "invalid option -- '" + letter + "'";
}

// The names of a trimmer's -i or --check: one or more, none "-".
CommandLine FileList(CommandLine line, int argc, char** argv) {
  const bool check = line.check != CommandLine::Check::kNone;
  const char* mode = line.in_place ? "--in-place" : "--check";
  if (line.in_place && check) {
    return UsageError("--in-place and --check exclude each other");
  }
  if (optind >= argc) {
    return UsageError(std::string(mode) + " needs one FILE or more");
  }
  for (int i = optind; i < argc; ++i) {
    if (std::string_view(argv[i]) == "-") {
      return UsageError(std::string(mode) + " takes files, not '-'");
    }
    line.files.emplace_back(argv[i]);
  }
  line.action = CommandLine::Action::kRun;
  return line;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv, bool with_order) {
  CommandLine line;
  if (argc <= 1) return line;
  OptionTables tables;
  BuildTables(with_order, &tables);
  // A fresh scan each time; messages are ours.
  optind = 0;
  opterr = 0;
  bool help = false;
  bool version = false;
  // Whether every option given is one the form's sort takes too.
  bool form_options = true;
  for (;;) {
    optopt = 0;
    const int c = getopt_long(argc, argv, tables.shorts, tables.longs, nullptr);
    if (c == -1) break;
    if (c != 'S' && c != 'T' && c != kParallelOption) form_options = false;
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
      case 'r':
        line.descending = true;
        break;
      case 'u':
        line.unique = true;
        break;
      case 'f':
        line.ignore_case = true;
        break;
      case 'm':
        line.merge = true;
        break;
      case 'c':
        if (!ReadCheck(optarg, &line.check)) {
          return UsageError(std::string("invalid argument '") + optarg +
                            "' for '--check'");
        }
        break;
      case 'C':
        line.check = CommandLine::Check::kQuiet;
        break;
      case 'o':
        if (line.output_option && line.output != optarg) {
          return UsageError("multiple output files specified");
        }
        line.output_option = true;
        line.output = optarg;
        break;
      case 'T':
        line.temporary_directory = optarg;
        break;
      case kParallelOption:
        if (!ReadParallel(optarg, &line.parallel)) {
          return UsageError(
              std::string("invalid number after '--parallel': '") + optarg +
              "'");
        }
        break;
      case kLineEndsOption:
        if (!ReadLineEnds(optarg, &line.line_ends)) {
          return UsageError(std::string("invalid argument '") + optarg +
                            "' for '--line-ends'");
        }
        break;
      case 'h':
        help = true;
        break;
      case 't':
        line.tabs = true;
        break;
      case 'i':
        line.in_place = true;
        break;
      case kTrimCheckOption:
        line.check = CommandLine::Check::kDiagnose;
        break;
      case kVersionOption:
        version = true;
        break;
      default:  // '?' or ':'
        return UsageError(OptionError(c, tables.longs, argv));
    }
  }
  const int names = argc - optind;
  if (help || version) {
    if (names != 0) {
      return UsageError(std::string("extra operand '") + argv[optind] + "'");
    }
    line.action =
        help ? CommandLine::Action::kHelp : CommandLine::Action::kVersion;
    return line;
  }
  if (with_order && form_options && names == 0) {
    // -S, -T and --parallel alone: the form, its sort with them.
    line.action = CommandLine::Action::kScreen;
    return line;
  }
  if (!with_order &&
      (line.in_place || line.check != CommandLine::Check::kNone)) {
    return FileList(std::move(line), argc, argv);
  }
  if (line.check != CommandLine::Check::kNone) {
    if (line.output_option || line.merge) {
      return UsageError(std::string("options '-c") +
                        (line.output_option ? "o" : "m") +
                        "' are incompatible");
    }
    if (names > 1) {
      return UsageError(std::string("extra operand '") + argv[optind + 1] +
                        "' not allowed with -c");
    }
  } else if (!line.output_option && names != 2) {
    return UsageError("two file names are needed, INPUT and OUTPUT");
  } else if (line.merge && !line.output_option) {
    // Two names would merge the first alone over the second, which the
    // standard sort takes for two inputs to merge.
    return UsageError("-m merges inputs into the -o OUTPUT: every name is "
                      "an input");
  }
  line.action = CommandLine::Action::kRun;
  if (line.check == CommandLine::Check::kNone && !line.output_option) {
    line.input = argv[optind];
    line.output = argv[optind + 1];
    line.inputs.push_back(line.input);
    return line;
  }
  int dashes = 0;
  for (int i = optind; i < argc; ++i) {
    line.inputs.push_back(argv[i]);
    dashes += std::strcmp(argv[i], "-") == 0;
  }
  if (line.inputs.empty()) line.inputs.push_back("-");
  if (dashes > 1) return UsageError("standard input '-' named more than once");
  line.input = line.inputs[0];
  return line;
}

std::string VersionLine(const char* name) {
  return std::string(name) + " (taglines) " + TAGLINES_VERSION + "\n";
}

}  // namespace platform
