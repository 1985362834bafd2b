#include "velmoran/sort/sort.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/interrupt.h"
#include "platform/try_grow.h"
#include "platform/worker_threads.h"
#include "velmoran/sort/fill_ahead.h"
#include "velmoran/sort/merge.h"
#include "velmoran/sort/merge_ahead.h"
#include "velmoran/sort/ordered_blocks.h"
#include "velmoran/sort/record_store.h"
#include "velmoran/sort/run_file.h"
#include "velmoran/sort/sort_key.h"
#include "velmoran/sort/work_directory.h"

namespace velmoran {
namespace {

constexpr int kWorkFileFailed = 223;
constexpr int kNoBlockMemory = 116;

// The number a failure is reported by: the one it carries, or the sort's
// own 223 for one without.
int NumberOf(const platform::Status& failure) {
  return failure.number() != 0 ? failure.number() : kWorkFileFailed;
}

// A buffer from BlockMemory, given back at destruction or by Free().
class Buffer {
 public:
  explicit Buffer(BlockMemory* memory) : memory_(memory) {}
  ~Buffer() { Free(); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  // Gets `size` bytes unless it holds some; false when there is no memory.
  bool Get(size_t size) {
    if (data_ == nullptr) data_ = static_cast<uint8_t*>(memory_->Get(size));
    return data_ != nullptr;
  }
  void Free() {
    if (data_ != nullptr) memory_->Put(data_);
    data_ = nullptr;
  }
  uint8_t* data() const { return data_; }

 private:
  BlockMemory* memory_;
  uint8_t* data_ = nullptr;
};

// The run files read back for a merge, each through a buffer of its own,
// and the tree that picks the next record; the buffers are given back at
// destruction.
struct RunMerge {
  RunMerge(BlockMemory* memory, const KeyOrder* order)
      : memory(memory), tree(&readers, order) {}
  ~RunMerge() {
    for (uint8_t* b : buffers) memory->Put(b);
  }
  RunMerge(const RunMerge&) = delete;
  RunMerge& operator=(const RunMerge&) = delete;

  BlockMemory* memory;
  std::vector<uint8_t*> buffers;
  std::vector<RunReader> readers;
  LoserTree<RunReader> tree;
};

// Fills a buffer with a generation's records in key order as a run holds
// them: their references, or each record as its length and its bytes. A
// record that does not fit waits for the next buffer, so the buffers are
// those a RunWriter would write. Requires an ordered generation whose
// records are all in memory; reads no file.
class RunGather {
 public:
  RunGather(const OrderedBlocks* blocks, RecordStore* store, bool refs)
      : source_(blocks, store, refs), refs_(refs) {}

  size_t operator()(uint8_t* buffer, size_t capacity, bool* last) {
    size_t used = 0;
    for (;; held_ = false) {
      // In memory, the source cannot fail.
      if (!held_ && (!source_.Advance() || source_.done())) {
        *last = true;
        return used;
      }
      const size_t size = source_.size();
      const size_t need = refs_ ? kRunRefBytes : RunRecordBytes(size);
      if (used + need > capacity) {
        held_ = true;
        return used;
      }
      used += refs_ ? PutRunRef(buffer + used, source_.ref())
                    : PutRunRecord(buffer + used, source_.data(), size);
    }
  }

 private:
  GenerationSource source_;
  bool refs_;
  bool held_ = false;  // the source's head is still to be put in a buffer
};

class Sorter {
 public:
  Sorter(const SortRequest& request, const SortEnvironment& env,
         const SortLimits& limits, const std::function<void(SortPhase)>& phase)
      : request_(request),
        fs_(env.fs),
        memory_(env.memory),
        block_size_(std::max<uint32_t>(limits.block_size, 2)),
        max_blocks_(std::max(limits.max_blocks, 1)),
        max_runs_(std::clamp(limits.max_runs, 2, 20)),
        io_buffer_(std::max<size_t>(limits.io_buffer, 256)),
        work_(env.work_directory ? *env.work_directory
                                  : WorkDirectoryFromTmp(env.tmp)),
        files_(env.fs, &work_),
        order_(request.key),
        store_(env.fs, env.memory, work_.directory, limits.record_budget),
        blocks_(env.memory, block_size_, max_blocks_, &store_, &order_,
                limits.most_records),
        bounded_(limits.bounded),
        writer_buffer_(env.memory),
        threads_(limits.threads > 0 ? limits.threads : platform::UsableCores()),
        phase_(phase) {
    blocks_.set_threads(threads_);
    store_.set_keep_in_memory(bounded_);
  }

  ~Sorter() {
    // Reached without cleaning up only after an interrupt: the descriptors
    // close, the names stay.
    ForEachWorkFile([this](WorkFile* f) { files_.Close(f); });
  }

  SortResult Run();

 private:
  template <typename F>
  void ForEachWorkFile(F&& f) {
    f(&claim_);
    f(&spare_);
    f(&merged_);
    for (WorkFile& r : runs_) f(&r);
  }
  void Fail(int number) {
    if (error_ == 0) error_ = number;
  }
  // After a tag-line file operation or a stored record.
  bool CheckInterrupt() {
    if (platform::InterruptPending()) interrupted_ = true;
    return interrupted_;
  }
  // Creates the work file named by `suffix` as *f.
  bool Create(WorkFile* f, const char* suffix) {
    if (files_.Create(suffix, f).ok()) return true;
    Fail(kWorkFileFailed);
    return false;
  }
  // Deletes the work file, then closes it.
  bool Remove(WorkFile* f) {
    if (files_.Remove(f).ok()) return true;
    Fail(kWorkFileFailed);
    return false;
  }
  bool ReadInput();
  bool Place(const uint8_t* rec, size_t len);
  // Writes the generation as a run and starts the next one.
  bool NextGeneration();
  bool WriteRun();
  // Writes the generation into `run` as WriteRun does through a RunWriter,
  // the records gathered on a helper into `second` and the writer's buffer
  // in turn. Requires the records in memory or the run carrying references.
  bool GatherAhead(const WorkFile& run, uint8_t* second);
  // Merges the runs written since the last merge into one, in the place of
  // the first of them; all runs when fewer than two are new or when no
  // further merged run would leave room for a new one.
  bool MergeRuns();
  bool WriteOutput();
  // Both pass each source whose head goes next to `visit`.
  // With `lazy`, which requires the generation in memory, a record's bytes
  // are looked up only when needed.
  template <typename Visit>
  bool MergeGeneration(bool lazy, Visit&& visit);
  // Gets a buffer for each run file from runs_[first] on, reads each run's
  // first record and builds the tree of the merge.
  bool StartRunMerge(RunMerge* merge, size_t first = 0);
  // Gives back what the records in memory no longer need once every record
  // is in a run: the blocks, their arrays, the store's kept chunks and
  // bookkeeping, the buffer runs were written through.
  void ReleaseForFinalMerge();
  bool WriterBuffer();
  void CleanUp();
  SortResult End();

  const SortRequest& request_;
  platform::FileSystem* fs_;
  BlockMemory* memory_;
  const uint32_t block_size_;
  const int max_blocks_;
  const int max_runs_;
  const size_t io_buffer_;
  const WorkDirectory work_;
  WorkFiles files_;
  const KeyOrder order_;
  RecordStore store_;
  OrderedBlocks blocks_;
  const bool bounded_;

  WorkFile claim_;
  WorkFile spare_;
  WorkFile merged_;             // the merge of all runs while it is written
  std::vector<WorkFile> runs_;  // room for max_runs_ made at the start
  size_t merged_runs_ = 0;      // the first runs_, each a merge of runs
  Buffer writer_buffer_;
  // Threads the sort may use; with more than one, a generation in memory is
  // gathered into its run, and the merges of runs pick their records, on a
  // helper.
  const int threads_;

  void Tell(SortPhase phase) const {
    if (phase_) phase_(phase);
  }
  const std::function<void(SortPhase)>& phase_;

  int error_ = 0;
  bool interrupted_ = false;
};

SortResult Sorter::Run() {
  Claim claim;
  if (!ClaimLetter(fs_, work_, &claim).ok()) {
    Fail(kWorkFileFailed);
    return End();
  }
  files_.set_letter(claim.letter);
  claim_.path = std::move(claim.path);
  claim_.fd = claim.fd;
  if (!store_.Init() || !platform::TryReserve(&runs_, max_runs_).ok()) {
    Fail(kWorkFileFailed);
    return End();
  }
  store_.SetMostRecords(blocks_.most_records());
  if (!ReadInput() || !WriteOutput()) {
    if (interrupted_) return SortResult{SortEnd::kInterrupted, 0};
  }
  return End();
}

bool Sorter::ReadInput() {
  RecordSource* in = request_.source;
  platform::Status rc = in->Open(work_.directory);
  if (CheckInterrupt()) return false;
  if (!rc.ok()) {
    Fail(NumberOf(rc));
    return false;
  }
  for (;;) {
    std::string_view record;
    bool at_end = false;
    rc = in->Next(&record, &at_end);
    if (CheckInterrupt()) return false;
    if (!rc.ok()) {
      Fail(NumberOf(rc));
      return false;
    }
    if (at_end) break;
    size_t len = std::min(record.size(), kSortRecordSize);
    if (!Place(reinterpret_cast<const uint8_t*>(record.data()), len)) {
      return false;
    }
  }
  rc = in->Close();
  if (CheckInterrupt()) return false;
  if (!rc.ok()) {
    Fail(NumberOf(rc));
    return false;
  }
  // With runs on disk, what is still in memory becomes one more run.
  if (!runs_.empty() && blocks_.records() > 0) return WriteRun();
  // Otherwise the records in memory are put in order before the output is
  // opened, so a record that cannot be read back leaves it untouched.
  if (platform::Status e = blocks_.OrderAll(); !e.ok()) {
    Fail(NumberOf(e));
    return false;
  }
  return true;
}

bool Sorter::NextGeneration() {
  if (!WriteRun()) return false;
  blocks_.Release();
  store_.Clear();
  return true;
}

bool Sorter::Place(const uint8_t* rec, size_t len) {
  OrderedBlocks::Slot slot = blocks_.Reserve();
  // Within a budget the generation ends where the store would move records
  // to its file.
  if (slot == OrderedBlocks::Slot::kFull ||
      (bounded_ && slot == OrderedBlocks::Slot::kOk && blocks_.records() > 0 &&
       store_.WouldMove(len))) {
    if (!NextGeneration()) return false;
    slot = blocks_.Reserve();
  }
  if (slot == OrderedBlocks::Slot::kNoMemory) {
    if (platform::Status e = store_.GiveUpSpace(); !e.ok()) {
      Fail(NumberOf(e));
      return false;
    }
    slot = blocks_.Reserve();
    if (slot != OrderedBlocks::Slot::kOk) {
      Fail(kNoBlockMemory);
      return false;
    }
  }
  platform::Status e = store_.Add(rec, len);
  if (bounded_ && e.number() == kStoreNoRoom && blocks_.records() > 0) {
    // Memory ran out before the budget did: the records so far are a run.
    if (!NextGeneration()) return false;
    if (blocks_.Reserve() != OrderedBlocks::Slot::kOk) {
      Fail(kNoBlockMemory);
      return false;
    }
    e = store_.Add(rec, len);
  }
  if (!e.ok()) {
    Fail(NumberOf(e));
    return false;
  }
  blocks_.Append(rec, len);
  return !CheckInterrupt();
}

bool Sorter::WriterBuffer() {
  if (writer_buffer_.Get(io_buffer_)) return true;
  Fail(kNoBlockMemory);
  return false;
}

template <typename Visit>
bool Sorter::MergeGeneration(bool lazy, Visit&& visit) {
  if (platform::Status e = blocks_.OrderAll(); !e.ok()) {
    Fail(NumberOf(e));
    return false;
  }
  GenerationSource source(&blocks_, &store_, lazy);
  for (;;) {
    if (!source.Advance()) break;
    if (source.done()) return true;
    if (!visit(source)) break;
  }
  Fail(NumberOf(store_.error()));
  return false;
}

bool Sorter::StartRunMerge(RunMerge* merge, size_t first) {
  if (!platform::TryReserve(&merge->buffers, runs_.size() - first).ok() ||
      !platform::TryReserve(&merge->readers, runs_.size() - first).ok()) {
    Fail(kNoBlockMemory);
    return false;
  }
  for (size_t i = first; i < runs_.size(); ++i) {
    WorkFile& r = runs_[i];
    uint8_t* buffer = static_cast<uint8_t*>(memory_->Get(io_buffer_));
    if (buffer == nullptr) {
      Fail(kNoBlockMemory);
      return false;
    }
    merge->buffers.push_back(buffer);
    if (!fs_->Seek(r.fd, 0).ok()) {
      Fail(kWorkFileFailed);
      return false;
    }
    merge->readers.emplace_back(fs_, r.fd, buffer, io_buffer_, &order_,
                                r.refs ? &store_ : nullptr);
  }
  switch (StartMerge(&merge->readers, &merge->tree)) {
    case MergeStart::kReady:
      return true;
    case MergeStart::kNoMemory:
      Fail(kNoBlockMemory);
      return false;
    case MergeStart::kSourceFailed:
      break;
  }
  Fail(NumberOf(store_.error()));
  return false;
}

void Sorter::ReleaseForFinalMerge() {
  blocks_.ReleaseAll();
  store_.ClearAndShrink();
  writer_buffer_.Free();
}

bool Sorter::WriteRun() {
  Tell(SortPhase::kWritingRun);
  if (!WriterBuffer()) return false;
  if (runs_.empty() && !Create(&spare_, kSpareSuffix)) return false;
  const int number = static_cast<int>(runs_.size());
  WorkFile run;
  bool used_spare = false;
  if (!files_.Create(RunSuffix(number), &run).ok()) {
    // The spare takes the run's place, once there is a run to merge with.
    if (run.path.empty() || number == 0 || spare_.fd < 0 ||
        !files_.MoveTo(&spare_, &run).ok()) {
      Fail(kWorkFileFailed);
      return false;
    }
    used_spare = true;
  }
  // While the records fit, the store keeps them and the run carries only
  // references; otherwise it carries the records and the store forgets them.
  run.refs = store_.Pin();
  runs_.push_back(std::move(run));  // within the room made at the start
  const WorkFile& written_run = runs_.back();
  RunWriter writer(fs_, written_run.fd, writer_buffer_.data(), io_buffer_);
  // A second buffer for a gather on a helper, only while the run is
  // written. It is no buffer of the sort's own: without it the gather is
  // done here, as it would be without a helper.
  std::unique_ptr<uint8_t[]> second;
  if (threads_ > 1 && (written_run.refs || !store_.has_file())) {
    second.reset(new (std::nothrow) uint8_t[io_buffer_]);
  }
  bool written;
  if (second != nullptr) {
    written = GatherAhead(written_run, second.get());
  } else if (written_run.refs) {
    written = MergeGeneration(true, [&](const GenerationSource& s) {
      return writer.AddRef(s.ref()).ok();
    });
  } else {
    written = MergeGeneration(false, [&](const GenerationSource& s) {
      return writer.Add(s.data(), s.size()).ok();
    });
  }
  second.reset();
  if (!written || !writer.Finish().ok()) {
    Fail(kWorkFileFailed);
    return false;
  }
  if (static_cast<int>(runs_.size()) >= max_runs_ || used_spare) {
    return MergeRuns();
  }
  return true;
}

bool Sorter::GatherAhead(const WorkFile& run, uint8_t* second) {
  if (platform::Status e = blocks_.OrderAll(); !e.ok()) {
    Fail(NumberOf(e));
    return false;
  }
  RunGather gather(&blocks_, &store_, run.refs);
  FillAhead<RunGather> fill(&gather, writer_buffer_.data(), second, io_buffer_);
  // A failed write fails the run as the writer's would.
  return fill.Run([&](const uint8_t* data, size_t size) {
    return size == 0 || platform::WriteAll(fs_, run.fd, data, size).ok();
  });
}

bool Sorter::MergeRuns() {
  Tell(SortPhase::kMerging);
  // Each run is then merged about once before the final merge, instead of
  // all runs so far at every merge.
  size_t first = merged_runs_;
  if (runs_.size() - first < 2 || static_cast<int>(first) + 1 >= max_runs_) {
    first = 0;
  }
  if (!Remove(&spare_)) return false;
  if (!Create(&merged_, kSpareSuffix)) return false;
  RunWriter writer(fs_, merged_.fd, writer_buffer_.data(), io_buffer_);
  {
    RunMerge merge(memory_, &order_);
    if (!StartRunMerge(&merge, first)) return false;
    if (!MergeStartedAhead(&merge.tree, threads_ > 1,
                           [&](const uint8_t* data, size_t size) {
                             return writer.Add(data, size).ok();
                           })) {
      Fail(NumberOf(store_.error()));
      return false;
    }
  }
  if (!writer.Finish().ok()) {
    Fail(kWorkFileFailed);
    return false;
  }
  // The merged run holds the records: the store may forget them all (the
  // generations it keeps came after the last merge).
  store_.Unpin();
  for (size_t i = first; i < runs_.size(); ++i) {
    if (!Remove(&runs_[i])) return false;
  }
  runs_.erase(runs_.begin() + static_cast<ptrdiff_t>(first), runs_.end());
  WorkFile merged_run;
  if (!files_.Name(RunSuffix(static_cast<int>(first)), &merged_run.path).ok() ||
      !files_.MoveTo(&merged_, &merged_run).ok()) {
    Fail(kWorkFileFailed);
    return false;
  }
  runs_.push_back(std::move(merged_run));
  merged_runs_ = first + 1;
  return Create(&spare_, kSpareSuffix);
}

bool Sorter::WriteOutput() {
  Tell(SortPhase::kWritingOutput);
  RecordSink* out = request_.sink;
  // Whatever the merge of the runs needs is had before the output is
  // opened, so a sort that cannot merge leaves an old output as it was.
  RunMerge merge(memory_, &order_);
  if (!runs_.empty()) {
    ReleaseForFinalMerge();
    if (!StartRunMerge(&merge)) return false;
  }
  platform::Status rc = out->Open(work_.directory);
  if (CheckInterrupt()) return false;
  if (!rc.ok()) {
    Fail(NumberOf(rc));
    return false;
  }
  bool write_failed = false;
  auto put = [&](const uint8_t* data, size_t size) {
    // The held record goes to the sink as it is, without a copy.
    rc = out->Put(std::string_view(reinterpret_cast<const char*>(data), size));
    if (CheckInterrupt()) return false;
    if (!rc.ok()) {
      Fail(NumberOf(rc));
      write_failed = true;
      return false;
    }
    return true;
  };
  bool written;
  if (runs_.empty()) {
    written = MergeGeneration(false, [&](const GenerationSource& s) {
      return put(s.data(), s.size());
    });
  } else {
    written = MergeStartedAhead(&merge.tree, threads_ > 1, put);
    if (!written && !write_failed && !interrupted_) {
      Fail(NumberOf(store_.error()));
    }
  }
  if (!written) return false;
  rc = out->Close();
  if (CheckInterrupt()) return false;
  if (!rc.ok()) {
    Fail(NumberOf(rc));
    return false;
  }
  return true;
}

void Sorter::CleanUp() {
  if (platform::Status rc = request_.source->CloseAfterFailure(); !rc.ok()) {
    Fail(NumberOf(rc));
  }
  if (platform::Status rc = request_.sink->CloseAfterFailure(); !rc.ok()) {
    Fail(NumberOf(rc));
  }
  if (platform::Status e = store_.Release(); !e.ok()) Fail(NumberOf(e));
  for (WorkFile& r : runs_) Remove(&r);
  runs_.clear();
  Remove(&merged_);
  Remove(&spare_);
  blocks_.ReleaseAll();
  writer_buffer_.Free();
  // The claim goes last: while it is there no other sort takes this letter,
  // so none meets a run file or spare of this one still held open.
  Remove(&claim_);
}

SortResult Sorter::End() {
  CleanUp();
  if (error_ != 0) return SortResult{SortEnd::kFailed, error_};
  return SortResult{SortEnd::kCompleted, 0};
}

}  // namespace

SortResult Sort(const SortRequest& request, const SortEnvironment& env,
                const SortLimits& limits,
                const std::function<void(SortPhase)>& phase) {
  // Without the memory for the sort's own state (the work directory's name
  // among it) nothing has been claimed or opened yet.
  std::optional<Sorter> sorter;
  const platform::Status made =
      platform::TryGrow([&] { sorter.emplace(request, env, limits, phase); });
  if (!made.ok()) {
    return SortResult{SortEnd::kFailed, kWorkFileFailed};
  }
  return sorter->Run();
}

}  // namespace velmoran
