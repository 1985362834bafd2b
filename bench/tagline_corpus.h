// Deterministic tag-line corpora for the benchmarks, the sort's oracle test
// and the end-to-end tests: printable ASCII lines without trailing blanks,
// some of them repeats of recent lines, some sharing a beginning with one,
// each ended by CR LF. The same options and seed always give the same bytes.
#ifndef BENCH_TAGLINE_CORPUS_H_
#define BENCH_TAGLINE_CORPUS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace corpus {

struct CorpusOptions {
  uint64_t seed = 42;
  int min_length = 8;  // 1 to max_length
  int max_length = 80;
  int repeat_percent = 5;  // lines that repeat one of the last 4096
  int prefix_percent = 0;  // new lines that begin as a recent line does
  int blank_percent = 1;   // blanks among the characters of a new line
};

// Makes the lines one by one; Next() appends the next line with its CR LF.
class CorpusGenerator {
 public:
  explicit CorpusGenerator(const CorpusOptions& options);
  void Next(std::string* out);

 private:
  uint64_t Draw();  // xorshift64*
  std::string NewLine();

  CorpusOptions options_;
  uint64_t state_;
  std::vector<std::string> recent_;
};

// `lines` lines at once.
std::string TaglineCorpus(long lines, const CorpusOptions& options);

}  // namespace corpus

#endif  // BENCH_TAGLINE_CORPUS_H_
