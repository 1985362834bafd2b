// Writes a deterministic corpus of tag lines to standard output: printable
// ASCII lines of 8 to 80 characters without trailing blanks, about 5% of
// them repeats of earlier lines, each ended by CR LF.
// Usage: gen_corpus LINES [SEED]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const long lines = std::atol(argv[1]);
  uint64_t state = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 42;
  auto next = [&state] {  // xorshift64*
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return (state * 2685821657736338717ull) >> 32;
  };
  std::vector<std::string> recent(4096);
  std::string out;
  out.reserve(1 << 20);
  for (long i = 0; i < lines; ++i) {
    std::string line;
    if (i > 4096 && next() % 100 < 5) {
      line = recent[next() % recent.size()];
    } else {
      size_t len = 8 + next() % 73;
      line.resize(len);
      for (char& c : line) c = static_cast<char>(0x20 + next() % 95);
      while (line.back() == ' ')
        line.back() = static_cast<char>(0x21 + next() % 94);
      recent[next() % recent.size()] = line;
    }
    out += line;
    out += "\r\n";
    if (out.size() > (1 << 20) - 100) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
