// Deterministic tag-line corpora for the benchmarks, the sort's oracle test
// and the end-to-end tests: printable ASCII lines without trailing blanks,
// some of them repeats of recent lines, some sharing a beginning with one,
// each ended by CR LF. The same options and seed always give the same bytes.
// Two kinds of new line: random printable bytes (the default), or word-like
// text (words of natural letter frequencies drawn with natural word
// frequencies, a capital at the start, common openings, some punctuation).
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
  // Word-like text instead of random bytes; blank_percent is not used then.
  bool words = false;
};

// Makes the lines one by one; Next() appends the next line with its CR LF.
class CorpusGenerator {
 public:
  explicit CorpusGenerator(const CorpusOptions& options);
  void Next(std::string* out);

 private:
  uint64_t Draw();  // xorshift64*
  std::string NewLine();
  std::string NewTextLine(size_t length);
  std::string NewWord();
  const std::string& DrawWord();  // frequent words far more often
  uint64_t Below(uint64_t n) { return Draw() % n; }

  CorpusOptions options_;
  uint64_t state_;
  std::vector<std::string> recent_;
  std::vector<std::string> vocabulary_;  // most frequent first
};

// `lines` lines at once.
std::string TaglineCorpus(long lines, const CorpusOptions& options);

}  // namespace corpus

#endif  // BENCH_TAGLINE_CORPUS_H_
