/*
 * Holds the help text as a single string constant with static lifetime, so callers must not free
 * or change it.
 */
#include "velmoran/usage.h"

namespace velmoran {

const char* UsageText() {
  // Adjacent literals are joined with nothing between them, so each output line needs its own \n.
  // Print the result as data, not as a printf format, since the % in "N%" would start a
  // conversion. The status 2 listed here must stay equal to kExitUsage.
  return "Usage: velmoran [-d] [-q] [-S SIZE] INPUT OUTPUT\n"
         "       velmoran\n"
         "Sorts the 80-character records of the tag-line file INPUT into\n"
         "OUTPUT in byte order, keeping equal records in their order. Started\n"
         "with no arguments it shows the entry form. A '-' is standard input\n"
         "or standard output.\n"
         "\n"
         "Options:\n"
         "  -d, --descending  sort in descending order\n"
         "  -q, --quiet       show no progress line\n"
         "  -S, --buffer-size=SIZE  use at most SIZE of memory for the sort:\n"
         "                    a number of KiB, or with b, K, M, G, T, or N%\n"
         "                    of the physical memory\n"
         "  -h, --help        show this text and exit\n"
         "      --version     show the version and exit\n"
         "  --                end of the options\n"
         "\n"
         "Work files go in $TMP (else the current directory).\n"
         "Exit status: 0 done (or the form left), 2 wrong usage,\n"
         "32 run time error (its number on standard error), 64 interrupted.\n"
         "See velmoran(1).\n";
}

}  // namespace velmoran
