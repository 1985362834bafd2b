#include "velmoran/sort/merge_ahead.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace velmoran {
namespace {

// What the taking thread saw, in order: "v<key>" for a record visited,
// "r<source>" for an advance that needed the source's file.
using Events = std::vector<std::string>;

std::string Event(char kind, const std::string& what) {
  std::string e(1, kind);
  e.append(what);
  return e;
}

// An ordered list of keys as a merge source. Every `file_every`-th advance
// needs the "file": AdvanceInMemory refuses it and Advance notes it (and
// fails there when it is advance number `fail_at`).
class ListSource {
 public:
  ListSource(std::vector<std::string> keys, int number, int file_every,
             int fail_at, const KeyOrder* order, Events* events)
      : keys_(std::move(keys)),
        number_(number),
        file_every_(file_every),
        fail_at_(fail_at),
        order_(order),
        events_(events) {}
  bool done() const { return done_; }
  uint64_t prefix() const { return prefix_; }
  const uint8_t* data() const {
    return reinterpret_cast<const uint8_t*>(keys_[pos_ - 1].data());
  }
  size_t size() const { return keys_[pos_ - 1].size(); }
  bool Advance() {
    if (NeedsFile()) {
      EXPECT_TRUE(pthread_equal(pthread_self(), events_thread_));
      events_->push_back(Event('r', std::to_string(number_)));
      if (advances_ == fail_at_) return false;
    }
    Step();
    return true;
  }
  bool AdvanceInMemory() {
    if (NeedsFile()) return false;
    Step();
    return true;
  }
  static pthread_t events_thread_;

 private:
  bool NeedsFile() const { return advances_ % file_every_ == 0; }
  void Step() {
    ++advances_;
    if (pos_ == keys_.size()) {
      done_ = true;
      return;
    }
    ++pos_;
    prefix_ = order_->Prefix(data(), size());
  }

  std::vector<std::string> keys_;
  int number_;
  int file_every_;
  int fail_at_;
  const KeyOrder* order_;
  Events* events_;
  size_t pos_ = 0;
  int advances_ = 0;
  bool done_ = false;
  uint64_t prefix_ = 0;
};
pthread_t ListSource::events_thread_;

struct Case {
  int sources;
  int records;     // about this many in all
  int file_every;  // advances per read of a source's file
  int fail_at;     // source 0's advance that fails (one that reads), or -1
  int stop_after;  // visits before the visitor stops, or -1
};

// Runs a merge of the case's sources, with the helper or without, and
// returns what the taking thread saw and the merge's result.
Events Merge(const Case& c, bool ahead, bool* result) {
  std::mt19937 rng(c.sources * 7 + c.records);
  KeyOrder order(AscendingKey());
  Events events;
  ListSource::events_thread_ = pthread_self();
  std::vector<ListSource> sources;
  for (int s = 0; s < c.sources; ++s) {
    std::vector<std::string> keys;
    int n = c.records / c.sources + static_cast<int>(rng() % 5);
    for (int i = 0; i < n; ++i) {
      // Shared openings and repeats, so that ties are common.
      static const char* const kOpenings[] = {"", "The ", "The quick brow",
                                              "The quick brown fox "};
      std::string key = kOpenings[rng() % 4];
      key += std::string(1 + rng() % 3, "abc"[rng() % 3]);
      keys.push_back(key.substr(0, 80));
    }
    std::sort(keys.begin(), keys.end());
    sources.emplace_back(std::move(keys), s, c.file_every,
                         s == 0 ? c.fail_at : -1, &order, &events);
  }
  LoserTree<ListSource> tree(&sources, &order);
  EXPECT_EQ(StartMerge(&sources, &tree), MergeStart::kReady);
  events.clear();  // the first heads are loaded alike either way
  int visits = 0;
  *result =
      MergeStartedAhead(&tree, ahead, [&](const uint8_t* data, size_t size) {
        events.push_back(
            Event('v', std::string(reinterpret_cast<const char*>(data), size)));
        return c.stop_after < 0 || ++visits < c.stop_after;
      });
  return events;
}

// With the helper the taking thread visits the same records and reads the
// same files, in the same order, and the merge ends the same way.
TEST(MergeAheadTest, SameEventsAsTheMergeAlone) {
  const Case kCases[] = {
      {1, 10, 3, -1, -1},          {2, 100, 1, -1, -1},
      {5, 3000, 7, -1, -1},        {20, 20000, 50, -1, -1},
      {20, 20000, 100000, -1, -1},  // no reads after the first heads
      {3, 20000, 400, 2400, -1},    // a read fails midway
      {8, 20000, 30, -1, 5000},     // the visitor stops midway
      {8, 20000, 30, -1, 1},
  };
  for (const Case& c : kCases) {
    bool alone_result = false, ahead_result = false;
    Events alone = Merge(c, false, &alone_result);
    Events ahead = Merge(c, true, &ahead_result);
    EXPECT_EQ(alone_result, ahead_result) << c.sources << " " << c.records;
    ASSERT_EQ(alone, ahead) << c.sources << " " << c.records;
    EXPECT_EQ(alone_result, c.fail_at < 0 && c.stop_after < 0);
  }
}

// The merged records are in key order (a check of the events themselves).
TEST(MergeAheadTest, RecordsInOrder) {
  bool result = false;
  Events events = Merge({6, 5000, 9, -1, -1}, true, &result);
  ASSERT_TRUE(result);
  std::vector<std::string> visited;
  for (const std::string& e : events) {
    if (e[0] == 'v') visited.push_back(e.substr(1));
  }
  EXPECT_GT(visited.size(), 4900u);
  EXPECT_TRUE(std::is_sorted(visited.begin(), visited.end()));
}

}  // namespace
}  // namespace velmoran
