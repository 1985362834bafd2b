// A merge whose tree runs on a helper thread, a few stretches of records
// ahead of the thread that takes them. The helper only computes: it picks
// the next heads and lists them in stretches. Whatever a source cannot
// settle from its memory (a read of its file) is left to the taking thread,
// at the point where a merge on that thread alone would have done it: after
// every record before it was taken. So the taking thread sees the same
// records, and does the same reads and the same visits, in the same order,
// with or without the helper. A stretch lists where the records are, not
// their bytes: a source's past heads stay where they are until its next
// Advance(), and that comes on the taking thread after it took them.
//
// Besides the Source of merge.h, a source offers
// bool AdvanceInMemory(): as Advance() when that needs no file, then true;
// otherwise false, the source unchanged.
#ifndef VELMORAN_SORT_MERGE_AHEAD_H_
#define VELMORAN_SORT_MERGE_AHEAD_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/hand_off.h"
#include "platform/worker_threads.h"
#include "velmoran/sort/merge.h"

namespace velmoran {

template <typename Source>
class MergeAhead {
 public:
  // Records in stretches of this many, this many stretches between the
  // threads.
  static constexpr size_t kStretchRecords = 2048;
  static constexpr int kStretches = 4;
  static constexpr size_t kAhead = 8;

  // `tree` (started, not owned) is the helper's until Run returns.
  explicit MergeAhead(LoserTree<Source>* tree) : tree_(tree) {}
  MergeAhead(const MergeAhead&) = delete;
  MergeAhead& operator=(const MergeAhead&) = delete;

  // Passes each record in merged order to `visit(data, size)` (which
  // returns false to stop), as MergeStarted does. Without the memory for
  // the stretches or without a helper it merges on this thread alone.
  // Returns false when a source failed or the visitor stopped.
  template <typename Visit>
  bool Run(Visit&& visit) {
    records_.reset(new (std::nothrow) Record[kStretches * kStretchRecords]);
    if (records_ == nullptr) return Alone(visit);
    platform::WorkerThreads helper;
    if (helper.Start(1, &Helper, this) != 1) return Alone(visit);
    bool ok = Take(visit);
    hand_off_.Stop();
    helper.Join();
    return ok;
  }

 private:
  // Why a stretch ends.
  enum class End {
    kFull,    // no room for another record
    kSource,  // source_ must advance with its file, then the tree replay
    kDone,    // every source is done
  };
  struct Record {
    const uint8_t* data;
    size_t size;
  };
  struct Stretch {
    size_t used = 0;  // records
    End end = End::kFull;
    int source = -1;
  };

  template <typename Visit>
  bool Alone(Visit& visit) {
    return MergeStarted(
        tree_, [&visit](const Source& s) { return visit(s.data(), s.size()); });
  }

  Record* RecordsOf(long stretch) const {
    return records_.get() + (stretch % kStretches) * kStretchRecords;
  }

  // The taking thread's side: the stretches in turn, and what each one
  // leaves for it to do.
  template <typename Visit>
  bool Take(Visit& visit) {
    for (long next = 0;; ++next) {
      hand_off_.WaitFilled(next);
      const Stretch s = stretches_[next % kStretches];
      const Record* r = RecordsOf(next);
      for (size_t i = 0; i < s.used; ++i) {
        // The records are where the helper saw them, often in no cache of
        // this thread's: a few are asked for ahead of their visit.
        if (i + kAhead < s.used) {
          __builtin_prefetch(r[i + kAhead].data);
          __builtin_prefetch(r[i + kAhead].data + r[i + kAhead].size - 1);
        }
        if (!visit(r[i].data, r[i].size)) return false;
      }
      if (s.end == End::kDone) return true;
      // The helper waits until this is done, so the tree is this thread's.
      if (s.end == End::kSource) {
        if (!tree_->source(s.source).Advance()) return false;
        tree_->Replay();
      }
      hand_off_.Taken(next);
    }
  }

  static void Helper(void* self) { static_cast<MergeAhead*>(self)->Produce(); }

  // The helper's side: fills free stretches until the merge is done, or
  // waits at a stretch that leaves a source to the taking thread.
  void Produce() {
    for (long next = 0; hand_off_.WaitRoom(next); ++next) {
      const Stretch s = Fill(RecordsOf(next));
      stretches_[next % kStretches] = s;
      hand_off_.Filled(next);
      if (s.end == End::kDone) return;
      if (s.end == End::kSource && !hand_off_.WaitTaken(next)) return;
    }
  }

  Stretch Fill(Record* out) {
    Stretch s;
    for (;;) {
      int w = tree_->winner();
      if (w < 0) {
        s.end = End::kDone;
        return s;
      }
      if (s.used == kStretchRecords) return s;
      Source& src = tree_->source(w);
      out[s.used++] = Record{src.data(), src.size()};
      if (!src.AdvanceInMemory()) {
        s.end = End::kSource;
        s.source = w;
        return s;
      }
      tree_->Replay();
    }
  }

  LoserTree<Source>* tree_;
  std::unique_ptr<Record[]> records_;
  platform::HandOff hand_off_{kStretches};
  // Why each stretch ended; written by the helper before it hands the
  // stretch over.
  Stretch stretches_[kStretches];
};

// MergeStarted through MergeAhead when `ahead`, else on this thread alone;
// passes each record to `visit(data, size)`.
template <typename Source, typename Visit>
bool MergeStartedAhead(LoserTree<Source>* tree, bool ahead, Visit&& visit) {
  MergeAhead<Source> merge(tree);
  if (ahead) return merge.Run(visit);
  return MergeStarted(
      tree, [&visit](const Source& s) { return visit(s.data(), s.size()); });
}

}  // namespace velmoran

#endif  // VELMORAN_SORT_MERGE_AHEAD_H_
