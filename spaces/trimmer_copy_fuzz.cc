// Fuzzes the trimmer's copy on any input bytes: a whole run with two typed
// names on a file system in memory.
//
// The output must be exactly that of a plain byte-by-byte reading of the
// line rules (below) with every line's trailing blanks removed and CR LF
// after it; the lines counted and the counter line on the screen must agree;
// a line longer than 32,766 bytes must stop the run with "Illegal function
// call" after the lines before it were written; the input stays unchanged
// and no file stays open. The first input byte chooses the input block size
// (so that lines cross from one block to the next at every place), whether
// a long line of about the limit comes first, and whether the output is
// written by the writer thread (each block written before the copy goes
// on: the file system in memory serves one thread at a time).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/interrupt.h"
#include "platform/memory_file_system_testutil.h"
#include "spaces/count_field.h"
#include "spaces/line_reader.h"
#include "spaces/trimmer.h"
#include "terminal/fake_terminal_testutil.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
  }
}

struct Expected {
  std::string output;
  uint64_t lines = 0;
  bool too_long = false;
};

// The line rules read plainly: 0x1A or the end ends the file; CR ends a
// line (and takes a LF right after it); LF is data and makes a CR right
// after it data too; NUL is dropped (and ends that after-LF state); a line
// holds at most kMaxLineBytes bytes.
Expected ReferenceCopy(const std::string& in) {
  Expected e;
  size_t pos = 0;
  auto at_end = [&] { return pos >= in.size() || in[pos] == 0x1A; };
  while (!at_end()) {
    std::string line;
    bool after_lf = false;
    while (!at_end()) {
      const char b = in[pos++];
      if (b == '\r' && !after_lf) {
        if (!at_end() && in[pos] == '\n') ++pos;
        break;
      }
      if (b == '\0') {
        after_lf = false;
        continue;
      }
      line.push_back(b);
      after_lf = b == '\n';
    }
    if (line.size() > spaces::kMaxLineBytes) {
      e.too_long = true;
      return e;
    }
    ++e.lines;
    size_t n = line.find_last_not_of(' ');
    e.output.append(line, 0, n == std::string::npos ? 0 : n + 1);
    e.output += "\r\n";
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t layout = data[0];
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  if (layout & 0x80) {
    // A first line of about the longest a line may be.
    input = std::string(spaces::kMaxLineBytes - 4 + (layout & 7), 'L') + input;
  }
  const size_t block_choices[] = {1, 2, 3, 7, 8, 64, 511, 512};
  const size_t block = block_choices[(layout >> 3) % 8];

  platform::ClearInterruptPending();
  platform::MemoryFileSystem fs;
  fs.AddFile("IN.TXT", input);
  terminal::FakeScreen screen;
  terminal::ScriptKeyboard keyboard;
  keyboard.AddText("IN.TXT\rout.txt\r");
  spaces::TrimmerEnv env;
  env.screen = &screen;
  env.keyboard = &keyboard;
  env.fs = &fs;
  env.now_ms = [] { return int64_t{0}; };
  env.input_block_bytes = block;
  if (layout & 0x40) {
    env.output_writes = spaces::OutputWrites::kWriterThread;
    env.writer_block_bytes = 2 * spaces::kOutputBlockBytes;
    env.writer_in_step = true;
  }
  const spaces::RunResult result = spaces::RunTrimmer(env);

  const Expected want = ReferenceCopy(input);
  std::string output;
  Check(fs.ReadWhole("out.txt", &output), "no output file");
  std::string unchanged;
  Check(fs.ReadWhole("IN.TXT", &unchanged) && unchanged == input,
        "the input changed");
  Check(fs.open_count() == 0, "a file left open");
  if (want.too_long) {
    Check(result.end == spaces::RunEnd::kFailed &&
              result.report.find("Illegal function call") != std::string::npos,
          "a line over the limit not refused");
  } else {
    Check(result.end == spaces::RunEnd::kDone, "the run did not end normally");
  }
  Check(output == want.output, "output differs from the line rules");
  Check(result.lines == want.lines, "lines counted");
  const std::string counter = screen.TrimmedRow(8);
  if (want.lines == 0) {
    Check(counter.empty(), "a counter line with no line read");
  } else {
    std::string line = spaces::CounterLine(want.lines);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    Check(counter == std::string(9, ' ') + line, "counter line");
  }
  return 0;
}
