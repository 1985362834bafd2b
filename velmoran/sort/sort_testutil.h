// Helpers for the sort's tests: memory that fails chosen requests and counts
// what is not given back, the work files left in a directory, and the
// temporary directory and file helpers of the platform's test utilities.
#ifndef VELMORAN_SORT_SORT_TESTUTIL_H_
#define VELMORAN_SORT_SORT_TESTUTIL_H_

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/temp_dir_testutil.h"
#include "velmoran/sort/sort.h"

namespace velmoran::testing {

using platform::ReadFile;
using platform::ScopedTempDir;
using platform::WriteFile;

// Memory from the heap; `fail(index, size)` decides which requests (counted
// from 0) get none.
class FakeBlockMemory : public BlockMemory {
 public:
  std::function<bool(int index, size_t n)> fail;

  void* Get(size_t n) override {
    int index = requests_++;
    if (fail && fail(index, n)) return nullptr;
    void* p = std::malloc(n);
    live_.insert(p);
    return p;
  }
  void Put(void* p) override {
    if (live_.erase(p) != 1) std::abort();  // not ours, or given back twice
    std::free(p);
  }
  int requests() const { return requests_; }
  size_t outstanding() const { return live_.size(); }

 private:
  int requests_ = 0;
  std::set<void*> live_;
};

// Two blocks of `block_size` bytes a generation, all runs merged at the
// third, the record store's chunks moved to its file beyond `record_budget`
// bytes, run files read and written through 300 bytes.
inline SortLimits TestLimits(uint32_t block_size, size_t record_budget) {
  SortLimits l;
  l.block_size = block_size;
  l.max_blocks = 2;
  l.max_runs = 3;
  l.record_budget = record_budget;
  l.io_buffer = 300;
  return l;
}

// Limits that make a few dozen records fill blocks, write runs and merge
// them more than once, and move records to the record store's file: 4
// records a block, so a run every 8 records.
inline SortLimits TinyLimits() { return TestLimits(8, 128); }

// 33 records a block; no size is a multiple of 8, the size of the entries
// of the sort's arrays.
inline SortLimits SmallLimits() { return TestLimits(66, 130); }

// The tag-line file the writer makes of `lines` (each at most 80 bytes,
// with no trailing blanks): bytes below 0x1B behind a NUL, CR LF after
// each line.
inline std::string TaglineText(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) {
    for (char c : l) {
      if (static_cast<unsigned char>(c) < 0x1B) s += '\0';
      s += c;
    }
    s += "\r\n";
  }
  return s;
}

// The names in `dir` that start with "$SORT", sorted.
inline std::vector<std::string> WorkFiles(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n.rfind("$SORT", 0) == 0) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace velmoran::testing

#endif  // VELMORAN_SORT_SORT_TESTUTIL_H_
