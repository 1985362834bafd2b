#include "spaces/usage.h"

namespace spaces {

const char* UsageText() {
  return "Usage: spaces [-q] INPUT OUTPUT\n"
         "       spaces\n"
         "Copies the text file INPUT to OUTPUT line by line without the\n"
         "blanks at the end of each line. Started with no arguments it asks\n"
         "for the two names. A '-' is standard input or standard output.\n"
         "\n"
         "Options:\n"
         "  -q, --quiet       show no progress line\n"
         "  -h, --help        show this text and exit\n"
         "      --version     show the version and exit\n"
         "  --                end of the options\n"
         "\n"
         "A failure is reported on standard output.\n"
         "Exit status: 0 done, 1 a failure or a break, 2 wrong usage.\n"
         "See spaces(1).\n";
}

}  // namespace spaces
