// The line rules as a byte-level table: an input file and the output the
// trimmer makes of it. For tests only.
#ifndef SPACES_LINE_RULE_CASES_TESTUTIL_H_
#define SPACES_LINE_RULE_CASES_TESTUTIL_H_

#include <string>
#include <vector>

namespace spaces {

// One case: the bytes of a file and the bytes expected after its lines are read, trimmed and each
// written with CR LF.
struct LineRuleCase {
  // Shown in the failure message to tell which case broke.
  const char* what;
  // A std::string rather than a C string, as the input may hold NUL bytes.
  std::string input;
  std::string output;
};

// Cases with a NUL need the s suffix, or the string would stop at the first one. Literals are
// split after \x1a because a hex escape would take in a following A, B or C as another digit.
inline std::vector<LineRuleCase> LineRuleCases() {
  using namespace std::string_literals;
  // In A CR CR LF B the first return ends A, the second ends an empty line and takes the line feed
  // with it, which gives three lines.
  return {

      {"empty file", "", ""},
      {"0x1A first",
       "\x1a"
       "AB\r\n",
       ""},
      {"last line without line end", "A\r\nB", "A\r\nB\r\n"},
      {"ends in CR LF: no extra line", "A\r\nB\r\n", "A\r\nB\r\n"},
      {"lone CR ends a line", "A\rB\r", "A\r\nB\r\n"},
      {"A CR CR LF B", "A\r\r\nB", "A\r\n\r\nB\r\n"},
      {"line feeds only are one line", "A\nB\n", "A\nB\n\r\n"},
      {"CR after LF is data", "A\n\rB\r\n", "A\n\rB\r\n"},
      {"LF LF CR stays data", "A\n\n\rB\r", "A\n\n\rB\r\n"},
      {"NUL after LF drops and returns to plain", "A\n\0\rB"s, "A\n\r\nB\r\n"},
      {"tab at the end stops trimming", "AB  \t\r\n", "AB  \t\r\n"},
      {"trailing blanks go", "AB   \r\n", "AB\r\n"},
      {"leading and inner blanks stay", "  A  B  \r\n", "  A  B\r\n"},
      {"blanks only", "     \r\n", "\r\n"},
      {"LF at the end is kept", "AB \n", "AB \n\r\n"},
      {"CR LF after a line feed is data then a line feed", "AB \n\r\nC",
       "AB \n\r\nC\r\n"},
      {"NUL bytes are dropped", "A\0B\0\0C\r\n\0"s, "ABC\r\n\r\n"},
      {"NUL-only line is an empty line", "\0\0\r\nX"s, "\r\nX\r\n"},
      {"bytes after 0x1A never copied",
       "A\r\nB\x1a"
       "C\r\nD\r\n",
       "A\r\nB\r\n"},
      {"0x1A after CR",
       "A\r\x1a"
       "B",
       "A\r\n"},
      {"0x1A after CR LF", "A\r\n\x1a\r\n", "A\r\n"},
      {"0x1A after LF", "A\n\x1a", "A\n\r\n"},
      {"high and control bytes kept", "\x82\xff\x01\x1b\x7f \r\n",
       "\x82\xff\x01\x1b\x7f\r\n"},
      {"only a CR", "\r", "\r\n"},
      {"LF after CR LF starts a line", "A\r\n\nB\r\n", "A\r\n\nB\r\n"},
  };
}

}  // namespace spaces

#endif  // SPACES_LINE_RULE_CASES_TESTUTIL_H_
