/*
 * Makes seeded pseudo-random tag lines and appends them to a string. Next() either copies a line
 * from a pool of recent ones or has NewLine() build a fresh one, which then joins the pool.
 * Word-like text draws on a vocabulary that the constructor fills once. Every choice takes its
 * number from the same state, so adding, dropping or moving a draw changes the bytes a seed gives.
 */
#include "bench/tagline_corpus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corpus {
namespace {

constexpr size_t kRecent = 4096;
constexpr size_t kVocabulary = 20000;

// The most frequent words of English text, most frequent first; the rest of
// the vocabulary is made from letters of natural frequency.
constexpr const char* kCommonWords[] = {
    "the",   "of",   "and",   "to",   "a",     "in",     "is",      "you",
    "that",  "it",   "he",    "was",  "for",   "on",     "are",     "as",
    "with",  "his",  "they",  "I",    "at",    "be",     "this",    "have",
    "from",  "or",   "one",   "had",  "by",    "word",   "but",     "not",
    "what",  "all",  "were",  "we",   "when",  "your",   "can",     "said",
    "there", "use",  "an",    "each", "which", "she",    "do",      "how",
    "their", "if",   "will",  "up",   "other", "about",  "out",     "many",
    "then",  "them", "these", "so",   "some",  "her",    "would",   "make",
    "like",  "him",  "into",  "time", "has",   "look",   "two",     "more",
    "never", "life", "love",  "man",  "world", "always", "nothing", "good"};

// Openings of tag lines, most frequent first.
constexpr const char* kOpenings[] = {
    "The ",   "I ",    "A ",    "If ",    "You ",  "When ",  "It's ",
    "Never ", "Why ",  "What ", "There ", "Life ", "Don't ", "My ",
    "All ",   "Some ", "In ",   "To ",    "Love ", "Only "};

// Letters by their frequency in English text, in tenths of a percent.
constexpr struct {
  char letter;
  int weight;
} kLetters[] = {{'e', 127}, {'t', 91}, {'a', 82}, {'o', 75}, {'i', 70},
                {'n', 67},  {'s', 63}, {'h', 61}, {'r', 60}, {'d', 43},
                {'l', 40},  {'c', 28}, {'u', 28}, {'m', 24}, {'w', 24},
                {'f', 22},  {'g', 20}, {'y', 20}, {'p', 19}, {'b', 15},
                {'v', 10},  {'k', 8},  {'j', 2},  {'x', 2},  {'q', 1},
                {'z', 1}};
// Must stay the sum of the weights above: with a larger total NewWord() could walk past the last
// row, with a smaller one the last letters would come too seldom.
constexpr int kLetterTotal = 1003;

}  // namespace

// A zero state would stay zero through every shift and xor in Draw(), so seed 0 becomes 1 and
// gives the same corpus as seed 1.
CorpusGenerator::CorpusGenerator(const CorpusOptions& options)
    : options_(options), state_(options.seed == 0 ? 1 : options.seed) {
  // The maximum is settled first because std::clamp needs its bounds in order; a minimum of 90
  // with a maximum of 80 becomes 80.
  options_.max_length = std::max(1, options_.max_length);
  options_.min_length = std::clamp(options_.min_length, 1, options_.max_length);
  recent_.reserve(kRecent);
  if (!options_.words) return;
  vocabulary_.assign(std::begin(kCommonWords), std::end(kCommonWords));
  while (vocabulary_.size() < kVocabulary) vocabulary_.push_back(NewWord());
}

std::string CorpusGenerator::NewWord() {
  // Lengths 2 to 12, mostly 3 to 8.
  const size_t length = 2 + Below(4) + Below(4) + Below(4);
  std::string word;
  while (word.size() < length) {
    int pick = static_cast<int>(Below(kLetterTotal));
    // Takes off weights until the pick falls inside a row: 130 loses 127 for 'e', and the 3 left
    // is below 91, so the letter is 't'.
    size_t i = 0;
    while (pick >= kLetters[i].weight) pick -= kLetters[i++].weight;
    word += kLetters[i].letter;
  }
  return word;
}

const std::string& CorpusGenerator::DrawWord() {
  // Log-uniform ranks: a word's frequency falls as 1 / rank (Zipf).
  const double u = static_cast<double>(Below(1u << 30)) / (1u << 30);
  // With 20000 words, u = 0.5 gives the square root, rank 141, so about half the draws fall on the
  // first 141 words. The rank is at least 1 because u is not negative, and the min below keeps
  // rounding from passing the end.
  const size_t rank = static_cast<size_t>(
      std::exp(u * std::log(static_cast<double>(vocabulary_.size()))));
  return vocabulary_[std::min(rank, vocabulary_.size()) - 1];
}

std::string CorpusGenerator::NewTextLine(size_t length) {
  std::string line;
  if (Below(100) < 60) {
    // A few openings take most of the lines that have one.
    line = kOpenings[std::min(Below(std::size(kOpenings)),
                              Below(std::size(kOpenings)))];
  }
  while (line.size() < length) {
    if (!line.empty() && line.back() != ' ') {
      line += Below(12) == 0 ? ", " : " ";
    }
    line += DrawWord();
  }
  // The last word may overshoot, so the cut can fall inside a word or just after a separator,
  // which the loop below strips.
  line.resize(std::min<size_t>(line.size(), options_.max_length));
  while (!line.empty() && (line.back() == ' ' || line.back() == ',')) {
    line.pop_back();
  }
  if (line.empty()) line = "Yes";
  if (line[0] >= 'a' && line[0] <= 'z') line[0] = line[0] - 'a' + 'A';
  // A line already at the maximum has no room for an end mark. Of the others 8 in 10 get one, a
  // full stop five times in seven.
  if (line.size() < static_cast<size_t>(options_.max_length)) {
    static constexpr char kEnds[] = ".....!?";
    if (Below(10) < 8) line += kEnds[Below(std::strlen(kEnds))];
  }
  return line;
}

uint64_t CorpusGenerator::Draw() {
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return (state_ * 2685821657736338717ull) >> 32;
}

std::string CorpusGenerator::NewLine() {
  // Both ends count: 8 to 80 gives a span of 73, so 0 to 72 is added to 8.
  const size_t span = options_.max_length - options_.min_length + 1;
  const size_t length = options_.min_length + Draw() % span;
  if (options_.words) return NewTextLine(length);
  std::string line;
  if (!recent_.empty() &&
      Draw() % 100 < static_cast<uint64_t>(options_.prefix_percent)) {
    // The copied beginning may be empty or the whole other line, but is never longer than the
    // length drawn for this one.
    const std::string& other = recent_[Draw() % recent_.size()];
    line = other.substr(0, std::min(length, Draw() % (other.size() + 1)));
  }
  while (line.size() < length) {
    const bool blank =
        Draw() % 100 < static_cast<uint64_t>(options_.blank_percent);
    line += blank ? ' ' : static_cast<char>(0x21 + Draw() % 94);
  }
  // The copied beginning can end in a blank too. The length is at least 1, so back() has a
  // character to look at.
  while (line.back() == ' ')
    line.back() = static_cast<char>(0x21 + Draw() % 94);
  return line;
}

void CorpusGenerator::Next(std::string* out) {
  std::string line;
  if (!recent_.empty() &&
      Draw() % 100 < static_cast<uint64_t>(options_.repeat_percent)) {
    line = recent_[Draw() % recent_.size()];
  } else {
    line = NewLine();
    if (recent_.size() < kRecent) {
      recent_.push_back(line);
    } else {
      // A full pool gives up a random slot, not its oldest, so a line may stay for long. Repeats
      // are not stored again.
      recent_[Draw() % kRecent] = line;
    }
  }
  *out += line;
  *out += "\r\n";
}

std::string TaglineCorpus(long lines, const CorpusOptions& options) {
  CorpusGenerator generator(options);
  std::string out;
  for (long i = 0; i < lines; ++i) generator.Next(&out);
  return out;
}

}  // namespace corpus
