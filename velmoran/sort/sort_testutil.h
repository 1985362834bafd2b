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

// Limits that make a few dozen records fill blocks, write runs and merge
// them more than once, and move records to the record store's file: 4
// records a block, 2 blocks, so a run every 8 records, all runs merged at
// the third.
inline SortLimits TinyLimits() {
  SortLimits l;
  l.block_size = 8;
  l.max_blocks = 2;
  l.max_runs = 3;
  l.record_budget = 128;
  l.io_buffer = 300;
  return l;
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
