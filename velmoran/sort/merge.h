// Merges ordered sources into one order. Of equal keys the lowest-numbered
// source goes first, so numbering the sources in reading order keeps equal
// records in the order they were read.
//
// A Source offers: bool done() const; uint64_t prefix() const (KeyOrder's
// prefix of its head); const uint8_t* data() const; size_t size() const;
// bool Advance() (loads the next head or sets done; false on failure).
#ifndef VELMORAN_SORT_MERGE_H_
#define VELMORAN_SORT_MERGE_H_

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/try_grow.h"
#include "velmoran/sort/sort_key.h"

namespace velmoran {

// A tournament of losers over the sources' heads: each inner node keeps the
// source that lost there, so a new head of the winner replays one path. The
// heads' first 16 key bytes are kept in one array (a done source as the
// largest value), so most matches are decided without a branch on the data
// and without reading the records: neighbours in a merge of text often share
// their first 8 bytes, seldom 16. Equal keys there go to the full
// comparison.
template <typename Source>
class LoserTree {
 public:
  // Neither pointer is owned.
  LoserTree(std::vector<Source>* sources, const KeyOrder* order)
      : sources_(sources), order_(order) {}

  // Builds the tree over the sources' heads (each loaded already). False
  // when there is no memory for it.
  bool Build() {
    int n = static_cast<int>(sources_->size());
    // As many leaves as sources: every inner node 1 to n - 1 then has two
    // children, and no path is longer than it must be.
    leaves_ = n > 0 ? n : 1;
    std::vector<int> winners;
    if (!platform::TryAssign(&keys_, leaves_ + 1, Key{kDone, kDone}).ok() ||
        !platform::TryAssign(&losers_, leaves_, -1).ok() ||
        !platform::TryAssign(&winners, 2 * leaves_, -1).ok()) {
      return false;
    }
    for (int i = 0; i < n; ++i) keys_[i] = KeyOf(i);
    for (int i = 0; i < n; ++i) winners[leaves_ + i] = i;
    for (int node = leaves_ - 1; node >= 1; --node) {
      int a = winners[2 * node], b = winners[2 * node + 1];
      if (Before(b, a)) std::swap(a, b);
      winners[node] = a;
      losers_[node] = b;
    }
    winner_ = winners[1];
    return true;
  }

  Source& source(int i) { return (*sources_)[i]; }

  // The source whose head goes next, or -1 when every source is done.
  int winner() const {
    return winner_ < 0 || (*sources_)[winner_].done() ? -1 : winner_;
  }
  // Call after the winner advanced.
  void Replay() {
    int cur = winner_;
    keys_[cur] = KeyOf(cur);
    Wide cur_key = keys_[cur].wide();
    for (int node = (leaves_ + cur) / 2; node >= 1; node /= 2) {
      int other = losers_[node];
      Wide other_key = keys_[other < 0 ? leaves_ : other].wide();
      bool swap;
      if (__builtin_expect(other_key != cur_key, 1)) {
        swap = other_key < cur_key;
      } else {
        swap = Before(other, cur);
      }
      // Selected by masks: the outcome of a match is as good as random.
      const int mask = -static_cast<int>(swap);
      const Wide key_mask = -static_cast<Wide>(swap);
      losers_[node] = (cur & mask) | (other & ~mask);
      cur = (other & mask) | (cur & ~mask);
      cur_key = (other_key & key_mask) | (cur_key & ~key_mask);
    }
    winner_ = cur;
  }

 private:
  static constexpr uint64_t kDone = ~uint64_t{0};
  using Wide = unsigned __int128;
  // Key bytes 0 to 7 in `high`, 8 to 15 in `low`, each as KeyOrder's
  // big-endian number.
  struct Key {
    uint64_t high;
    uint64_t low;
    Wide wide() const { return static_cast<Wide>(high) << 64 | low; }
  };

  Key KeyOf(int i) const {
    const Source& s = (*sources_)[i];
    if (s.done()) return Key{kDone, kDone};
    return Key{s.prefix(), order_->BytesAt(s.data(), s.size(), 8)};
  }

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
  std::vector<Key> keys_;  // per source; keys_[leaves_] for padding
  std::vector<int> losers_;
  int winner_ = -1;
};

enum class MergeStart { kReady, kSourceFailed, kNoMemory };

// Loads every source's first head and builds `tree` over them.
template <typename Source>
MergeStart StartMerge(std::vector<Source>* sources, LoserTree<Source>* tree) {
  for (Source& s : *sources) {
    if (!s.Advance()) return MergeStart::kSourceFailed;
  }
  return tree->Build() ? MergeStart::kReady : MergeStart::kNoMemory;
}

// Passes each source in turn whose head goes next to `visit(source)` (which
// returns false to stop) and advances it. Requires a started tree. Returns
// false when a source failed or the visitor stopped.
template <typename Source, typename Visit>
bool MergeStarted(LoserTree<Source>* tree, Visit&& visit) {
  for (int w = tree->winner(); w >= 0; w = tree->winner()) {
    Source& s = tree->source(w);
    if (!visit(s)) return false;
    if (!s.Advance()) return false;
    tree->Replay();
  }
  return true;
}

// StartMerge, then MergeStarted. Returns false also when there was no
// memory for the tree.
template <typename Source, typename Visit>
bool MergeSourceHeads(std::vector<Source>* sources, const KeyOrder& order,
                      Visit&& visit) {
  LoserTree<Source> tree(sources, &order);
  if (StartMerge(sources, &tree) != MergeStart::kReady) return false;
  return MergeStarted(&tree, visit);
}

// As MergeSourceHeads, passing each record in merged order to
// `sink(data, size)`.
template <typename Source, typename Sink>
bool MergeSources(std::vector<Source>* sources, const KeyOrder& order,
                  Sink&& sink) {
  return MergeSourceHeads(sources, order, [&sink](const Source& s) {
    return sink(s.data(), s.size());
  });
}

}  // namespace velmoran

#endif  // VELMORAN_SORT_MERGE_H_
