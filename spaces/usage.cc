/*
 * Holds the command's whole help screen as one constant string, with no state and no formatting
 * step, so the text comes out the same on each call.
 */
#include "spaces/usage.h"

namespace spaces {

// The pointer refers to a string literal with static storage: it stays valid for the whole run,
// and the caller must neither free it nor write through it.
const char* UsageText() {
  // The adjacent literals are joined into one string, so each printed line needs its own \n; the
  // last has one too, leaving the output ending on a full line. The "2 wrong usage" in the exit
  // status text is kExitUsage written out by hand, so a change to that constant has to be repeated
  // here.
  return "Usage: spaces [-q] [-t] [--line-ends=WORD] INPUT OUTPUT\n"
         "       spaces [-t] [--line-ends=WORD] -i|--check FILE...\n"
         "       spaces\n"
         "Copies the text file INPUT to OUTPUT line by line without the\n"
         "blanks at the end of each line. Started with no arguments it asks\n"
         "for the two names. A '-' is standard input or standard output.\n"
         "\n"
         "Options:\n"
         "  -q, --quiet       show no progress line\n"
         "  -t, --tabs        remove tabs at the end of a line too\n"
         "      --line-ends=WORD  lf: Linux text (a line ends at LF, each\n"
         "                    keeps its own end); tagline: a line ends at CR,\n"
         "                    output lines end in CR LF; auto (default): lf\n"
         "                    when the first line end is an LF\n"
         "  -i, --in-place    trim each FILE onto itself (binary files and\n"
         "                    files with nothing to trim are left alone)\n"
         "      --check       name each FILE with a line to trim, as\n"
         "                    FILE:LINE; write nothing\n"
         "  -h, --help        show this text and exit\n"
         "      --version     show the version and exit\n"
         "  --                end of the options\n"
         "\n"
         "A failure is reported on standard error, or on standard output\n"
         "when that is a terminal and not the output.\n"
         "Exit status: 0 done, 1 a failure or a break, 2 wrong usage;\n"
         "-i: 1 when a file failed or was left alone; --check: 1 when a\n"
         "file has a line to trim, 2 when one could not be read.\n"
         "\n"
         "Examples:\n"
         "  spaces notes.txt trimmed.txt\n"
         "  spaces -i -t *.c *.h\n"
         "  spaces --check *.txt\n"
         "See spaces(1).\n";
}

}  // namespace spaces
