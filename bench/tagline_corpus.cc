#include "bench/tagline_corpus.h"

#include <algorithm>

namespace corpus {
namespace {

constexpr size_t kRecent = 4096;

}  // namespace

CorpusGenerator::CorpusGenerator(const CorpusOptions& options)
    : options_(options), state_(options.seed == 0 ? 1 : options.seed) {
  options_.max_length = std::max(1, options_.max_length);
  options_.min_length = std::clamp(options_.min_length, 1, options_.max_length);
  recent_.reserve(kRecent);
}

uint64_t CorpusGenerator::Draw() {
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return (state_ * 2685821657736338717ull) >> 32;
}

std::string CorpusGenerator::NewLine() {
  const size_t span = options_.max_length - options_.min_length + 1;
  const size_t length = options_.min_length + Draw() % span;
  std::string line;
  if (!recent_.empty() &&
      Draw() % 100 < static_cast<uint64_t>(options_.prefix_percent)) {
    const std::string& other = recent_[Draw() % recent_.size()];
    line = other.substr(0, std::min(length, Draw() % (other.size() + 1)));
  }
  while (line.size() < length) {
    const bool blank =
        Draw() % 100 < static_cast<uint64_t>(options_.blank_percent);
    line += blank ? ' ' : static_cast<char>(0x21 + Draw() % 94);
  }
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
