// Writes a tag-line corpus (bench/tagline_corpus.h) to standard output.
// Usage: gen_corpus [--words] LINES [SEED [MIN MAX REPEAT% PREFIX% BLANK%]]
// Without the last five, lines of 8 to 80 characters, 5% of them repeats,
// 1% blanks among the characters. --words makes word-like text instead of
// random printable bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/tagline_corpus.h"

int main(int argc, char** argv) {
  corpus::CorpusOptions options;
  if (argc > 1 && std::strcmp(argv[1], "--words") == 0) {
    options.words = true;
    --argc;
    ++argv;
  }
  if (argc != 2 && argc != 3 && argc != 8) {
    std::fprintf(
        stderr,
        "usage: gen_corpus [--words] LINES [SEED [MIN MAX REPEAT%% PREFIX%% "
        "BLANK%%]]\n");
    return 2;
  }
  const long lines = std::atol(argv[1]);
  if (argc > 2) options.seed = std::strtoull(argv[2], nullptr, 10);
  if (argc == 8) {
    options.min_length = std::atoi(argv[3]);
    options.max_length = std::atoi(argv[4]);
    options.repeat_percent = std::atoi(argv[5]);
    options.prefix_percent = std::atoi(argv[6]);
    options.blank_percent = std::atoi(argv[7]);
  }
  corpus::CorpusGenerator generator(options);
  std::string out;
  for (long i = 0; i < lines; ++i) {
    generator.Next(&out);
    if (out.size() > (1 << 20) - 100 || i + 1 == lines) {
      if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) {
        return 1;
      }
      out.clear();
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
