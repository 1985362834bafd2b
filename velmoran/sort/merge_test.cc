/*
 * Merges randomly filled, sorted lists and compares the resulting order with one found by a plain
 * scan over the list heads. Each record carries a unique tag outside its key, so the comparison
 * also shows which of several equal records came first. Both key directions are run with 1 to 20
 * sources, and a list may be empty.
 */
#include "velmoran/sort/merge.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace velmoran {
namespace {

// An ordered list of (key, tag) as a merge source; the tag is not part of
// the key.
class ListSource {
 public:
  ListSource(std::vector<std::pair<std::string, int>> items,
             const KeyOrder* order)
      : items_(std::move(items)), order_(order) {}
  bool done() const { return done_; }
  uint64_t prefix() const { return prefix_; }
  // Valid only after an Advance that loaded an item: pos_ is one past the head, and 0 before the
  // first load.
  const uint8_t* data() const {
    return reinterpret_cast<const uint8_t*>(items_[pos_ - 1].first.data());
  }
  size_t size() const { return items_[pos_ - 1].first.size(); }
  int tag() const { return items_[pos_ - 1].second; }
  bool Advance() {
    // Running out is a success with done_ set, so this source never reports a failure. An empty
    // list is done at its first Advance.
    if (pos_ == items_.size()) {
      done_ = true;
      return true;
    }
    ++pos_;
    prefix_ = order_->Prefix(data(), size());
    return true;
  }

 private:
  std::vector<std::pair<std::string, int>> items_;
  const KeyOrder* order_;
  size_t pos_ = 0;
  bool done_ = false;
  uint64_t prefix_ = 0;
};

// Against a linear scan that takes, of equal keys, the lowest source.
TEST(MergeTest, EqualsLinearScanWithLowestSourceFirst) {
  std::mt19937 rng(11);
  for (bool descending : {false, true}) {
    KeyOrder order(descending ? DescendingKey() : AscendingKey());
    for (int sources = 1; sources <= 20; ++sources) {
      std::vector<std::vector<std::pair<std::string, int>>> lists(sources);
      int tag = 0;
      for (auto& list : lists) {
        int n = static_cast<int>(rng() % 30);
        for (int i = 0; i < n; ++i) {
          // The tail is x or y after nothing, A or AB. With three openings that makes only 18
          // different keys, so ties are frequent within a list and between lists.
          std::string key = std::string("ABCDEFGH").substr(0, rng() % 3) +
                            std::string(1, "xy"[rng() % 2]);
          // Openings shared past the first 8 and past the first 16 bytes.
          static const char* const kOpenings[] = {"", "ABCDEFGHIJ",
                                                  "ABCDEFGHIJKLMNOPQ"};
          // Two keys with the 17-byte opening agree in their first 16 bytes, so the tree has to
          // settle them by its full comparison.
          key = kOpenings[rng() % 3] + key;
          list.push_back({key, tag++});
        }
        std::stable_sort(list.begin(), list.end(), [&](auto& a, auto& b) {
          return order.Compare(reinterpret_cast<const uint8_t*>(a.first.data()),
                               a.first.size(),
                               reinterpret_cast<const uint8_t*>(b.first.data()),
                               b.first.size()) < 0;
        });
      }
      std::vector<int> expected;
      {
        std::vector<size_t> pos(sources, 0);
        for (;;) {
          int best = -1;
          for (int s = 0; s < sources; ++s) {
            if (pos[s] == lists[s].size()) continue;
            const auto& k = lists[s][pos[s]].first;
            // Strictly less, so a later source with an equal head does not replace the earlier
            // one.
            if (best < 0 ||
                order.Compare(reinterpret_cast<const uint8_t*>(k.data()),
                              k.size(),
                              reinterpret_cast<const uint8_t*>(
                                  lists[best][pos[best]].first.data()),
                              lists[best][pos[best]].first.size()) < 0) {
              best = s;
            }
          }
          if (best < 0) break;
          expected.push_back(lists[best][pos[best]++].second);
        }
      }
      std::vector<ListSource> srcs;
      for (auto& list : lists) srcs.emplace_back(list, &order);
      std::vector<int> got;
      ASSERT_TRUE(MergeSources(&srcs, order, [&](const uint8_t* d, size_t n) {
        std::string key(reinterpret_cast<const char*>(d), n);
        for (auto& s : srcs) {
          // Equal keys can head several sources at once, so the visited one is found by the
          // address of its bytes, not their content.
          if (!s.done() && s.data() == d) got.push_back(s.tag());
        }
        return true;
      }));
      ASSERT_EQ(got, expected) << sources << " sources";
    }
  }
}

}  // namespace
}  // namespace velmoran
