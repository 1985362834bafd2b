/*
 * Checks ParseName against a table of entries, accepted and rejected, in one loop.
 */
#include "spaces/name_parse.h"

#include <gtest/gtest.h>

namespace spaces {
namespace {

TEST(ParseNameTest, Table) {
  // Rejected rows leave name empty here because the loop expects the string from before the call
  // instead. A comma rejects an entry only outside quotes, and a quote closes a name only when
  // another one opened it: "A"B fails, while A"B" keeps its quotes.
  struct Case {
    const char* entry;
    bool accepted;
    const char* name;
  } cases[] = {
      {"", true, ""},
      {"    ", true, ""},
      {"IN.TXT", true, "IN.TXT"},
      {"   IN.TXT", true, "IN.TXT"},
      {"IN.TXT   ", true, "IN.TXT"},
      {"  my file.txt  ", true, "my file.txt"},
      {"IN.TXT\t", true, "IN.TXT\t"},  // only blanks are trimmed
      {"\tIN", true, "\tIN"},          // only blanks are skipped
      {"A,B", false, ""},
      {"A, ", false, ""},
      {",", false, ""},
      {"\"A,B\"", true, "A,B"},
      {"  \"A,B\"   ", true, "A,B"},
      {"\" lead and trail \"", true, " lead and trail "},
      {"\"open to the end  ", true, "open to the end  "},
      {"\"\"", true, ""},
      {"\"", true, ""},
      {"\"A\"B", false, ""},
      {"\"A\" ,", false, ""},
      {"A\"B\"", true, "A\"B\""},  // a quote inside a plain name is kept
      {"\x82t\xe9", true, "\x82t\xe9"},
  };
  for (const Case& c : cases) {
    std::string name = "unchanged";
    EXPECT_EQ(ParseName(c.entry, &name), c.accepted) << c.entry;
    EXPECT_EQ(name, c.accepted ? c.name : "unchanged") << c.entry;
  }
}

}  // namespace
}  // namespace spaces
