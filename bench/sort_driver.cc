// Sorts one tag-line file into another with the sort engine alone, without
// the form and the rest of the program around it, for benchmarking.
// Usage: sort_driver IN OUT [d]  (names of at most 12 characters, in the
// current directory; "d" sorts descending). Exit 0, 32 or 64 as the program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file_system.h"
#include "velmoran/fatal_error.h"
#include "velmoran/sort/sort.h"
#include "velmoran/tagline_sort.h"
#include "velmoran/taglines/tagline_file.h"

int main(int argc, char** argv) {
  using namespace velmoran;
  if (argc < 3) return 2;
  char in_name[kNameLength], out_name[kNameLength];
  std::memset(in_name, ' ', kNameLength);
  std::memset(out_name, ' ', kNameLength);
  std::memcpy(in_name, argv[1], std::min<size_t>(std::strlen(argv[1]), 12));
  std::memcpy(out_name, argv[2], std::min<size_t>(std::strlen(argv[2]), 12));
  char in_area[kRecordSize], out_area[kRecordSize];
  platform::FileSystem* fs = platform::RealFileSystem();
  TaglineFile in("TAGLINE-FILE-IN", in_name, in_area, fs);
  TaglineFile out("TAGLINE-FILE-OUT", out_name, out_area, fs);
  const TaglineSort req{&in, &out, argc > 3 ? DescendingKey() : AscendingKey()};
  SortEnvironment env;
  env.fs = fs;
  if (const char* tmp = std::getenv("TMP")) env.tmp = tmp;
  env.memory = RealBlockMemory();
  SortResult r = SortTaglines(req, env);
  if (r.end == SortEnd::kFailed) {
    std::string report = FatalErrorReport(r.error_number);
    std::fwrite(report.data(), 1, report.size(), stderr);
    return 32;
  }
  return r.end == SortEnd::kInterrupted ? 64 : 0;
}
