// Merges ordered sources into one order. Of equal keys the lowest-numbered
// source goes first, so numbering the sources in reading order keeps equal
// records in the order they were read.
//
// A Source offers: bool done() const; uint64_t prefix() const (KeyOrder's
// prefix of its head); const uint8_t* data() const; size_t size() const;
// bool Advance() (loads the next head or sets done; false on failure).
#ifndef VELMORAN_MERGE_H_
#define VELMORAN_MERGE_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "velmoran/sort_key.h"

namespace velmoran {

// A tournament of losers over the sources' heads: each inner node keeps the
// source that lost there, so a new head of the winner replays one path.
template <typename Source>
class LoserTree {
 public:
  LoserTree(std::vector<Source>* sources, const KeyOrder* order)
      : sources_(sources), order_(order) {
    int n = static_cast<int>(sources->size());
    while (leaves_ < n) leaves_ *= 2;
    losers_.assign(leaves_, -1);
    std::vector<int> winners(2 * leaves_, -1);
    for (int i = 0; i < n; ++i) winners[leaves_ + i] = i;
    for (int node = leaves_ - 1; node >= 1; --node) {
      int a = winners[2 * node], b = winners[2 * node + 1];
      if (Before(b, a)) std::swap(a, b);
      winners[node] = a;
      losers_[node] = b;
    }
    winner_ = winners[1];
  }

  // The source whose head goes next, or -1 when every source is done.
  int winner() const {
    return winner_ < 0 || (*sources_)[winner_].done() ? -1 : winner_;
  }
  // Call after the winner advanced.
  void Replay() {
    int cur = winner_;
    for (int node = (leaves_ + cur) / 2; node >= 1; node /= 2) {
      if (Before(losers_[node], cur)) std::swap(losers_[node], cur);
    }
    winner_ = cur;
  }

 private:
  // Whether source a's head goes before source b's; done sources and
  // padding (-1) go last.
  bool Before(int a, int b) const {
    if (a < 0) return false;
    if (b < 0) return true;
    const Source& x = (*sources_)[a];
    const Source& y = (*sources_)[b];
    if (x.done()) return false;
    if (y.done()) return true;
    if (x.prefix() != y.prefix()) return x.prefix() < y.prefix();
    int c = order_->CompareAfterPrefix(x.data(), x.size(), y.data(), y.size());
    if (c != 0) return c < 0;
    return a < b;
  }

  std::vector<Source>* sources_;
  const KeyOrder* order_;
  int leaves_ = 1;
  std::vector<int> losers_;
  int winner_ = -1;
};

// Loads every source's first head, then passes each record in merged order
// to `sink(data, size)` (which returns false to stop). Returns false when a
// source failed or the sink stopped.
template <typename Source, typename Sink>
bool MergeSources(std::vector<Source>* sources, const KeyOrder& order,
                  Sink&& sink) {
  for (Source& s : *sources) {
    if (!s.Advance()) return false;
  }
  LoserTree<Source> tree(sources, &order);
  for (int w = tree.winner(); w >= 0; w = tree.winner()) {
    Source& s = (*sources)[w];
    if (!sink(s.data(), s.size())) return false;
    if (!s.Advance()) return false;
    tree.Replay();
  }
  return true;
}

}  // namespace velmoran

#endif  // VELMORAN_MERGE_H_
