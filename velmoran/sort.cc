#include "velmoran/sort.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/interrupt.h"
#include "velmoran/fatal_error.h"
#include "velmoran/merge.h"
#include "velmoran/ordered_blocks.h"
#include "velmoran/record_store.h"
#include "velmoran/run_file.h"
#include "velmoran/sort_key.h"
#include "velmoran/work_directory.h"

namespace velmoran {
namespace {

constexpr int kWorkFileFailed = 223;
constexpr int kNoBlockMemory = 116;

// A named work file held open. Destruction closes it and leaves the name:
// that is what an interrupted sort leaves behind.
struct WorkFile {
  std::string path;
  int fd = -1;
  bool refs = false;  // a run of references to pinned records
};

// A buffer from BlockMemory, given back at destruction.
class Buffer {
 public:
  Buffer(BlockMemory* memory, size_t size)
      : memory_(memory),
        size_(size),
        data_(static_cast<uint8_t*>(memory->Get(size))) {}
  ~Buffer() {
    if (data_ != nullptr) memory_->Put(data_);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  BlockMemory* memory_;
  size_t size_;
  uint8_t* data_;
};

class Sorter {
 public:
  Sorter(const SortRequest& request, const SortEnvironment& env,
         const SortLimits& limits)
      : request_(request),
        fs_(env.fs),
        memory_(env.memory),
        block_size_(std::max<uint32_t>(limits.block_size, 2)),
        max_blocks_(std::max(limits.max_blocks, 1)),
        max_runs_(std::clamp(limits.max_runs, 2, 20)),
        io_buffer_(std::max<size_t>(limits.io_buffer, 256)),
        work_(WorkDirectoryFromTmp(env.tmp)),
        order_(request.key, request.collating_table),
        store_(env.fs, env.memory, work_.prefix, limits.record_budget),
        blocks_(env.memory, block_size_, max_blocks_, &store_, &order_) {}

  ~Sorter() {
    // Reached without cleaning up only after an interrupt: the descriptors
    // close, the names stay.
    for (WorkFile* f : AllWorkFiles()) {
      if (f->fd >= 0) fs_->Close(f->fd);
    }
  }

  SortResult Run();

 private:
  std::vector<WorkFile*> AllWorkFiles() {
    std::vector<WorkFile*> files = {&claim_, &spare_, &merged_};
    for (WorkFile& r : runs_) files.push_back(&r);
    return files;
  }
  std::string Name(const std::string& suffix) const {
    return WorkFileName(work_, letter_, suffix);
  }
  void Fail(int number) {
    if (error_ == 0) error_ = number;
  }
  // After a tag-line file operation or a stored record.
  bool CheckInterrupt() {
    if (platform::InterruptPending()) interrupted_ = true;
    return interrupted_;
  }
  bool Create(WorkFile* f, const std::string& path) {
    f->path = path;
    f->fd = CreateWorkFile(fs_, path);
    if (f->fd < 0) {
      Fail(kWorkFileFailed);
      Discard(path);
    }
    return f->fd >= 0;
  }
  // Removes what a failed creation may have left under one of the sort's
  // own names (the claim keeps every other sort off them). A directory or
  // a file of another user stays, as the system refuses it.
  void Discard(const std::string& path) { fs_->Unlink(path); }
  // Deletes the work file, then closes it (the name goes while it is still
  // locked, so it is never taken from another sort that claims it anew).
  bool Remove(WorkFile* f) {
    if (f->fd < 0) return true;
    bool ok = fs_->Unlink(f->path) >= 0;
    ok = fs_->Close(f->fd) >= 0 && ok;
    f->fd = -1;
    if (!ok) Fail(kWorkFileFailed);
    return ok;
  }
  bool ReadInput();
  bool Place(const uint8_t* rec, size_t len);
  bool WriteRun();
  bool MergeAllRuns();
  bool WriteOutput();
  // Both pass each source whose head goes next to `visit`.
  // With `lazy`, which requires the generation in memory, a record's bytes
  // are looked up only when needed.
  template <typename Visit>
  bool MergeGeneration(bool lazy, Visit&& visit);
  template <typename Visit>
  bool MergeRuns(Visit&& visit);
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
  const KeyOrder order_;
  RecordStore store_;
  OrderedBlocks blocks_;

  char letter_ = 0;
  WorkFile claim_;
  WorkFile spare_;
  WorkFile merged_;  // the merge of all runs while it is written
  std::vector<WorkFile> runs_;
  std::unique_ptr<Buffer> writer_buffer_;

  int error_ = 0;
  bool interrupted_ = false;
};

SortResult Sorter::Run() {
  Claim claim = ClaimLetter(fs_, work_);
  if (claim.letter == 0) {
    Fail(kWorkFileFailed);
    return End();
  }
  letter_ = claim.letter;
  claim_.path = claim.path;
  claim_.fd = claim.fd;
  if (!store_.Init()) {
    Fail(kWorkFileFailed);
    return End();
  }
  store_.ReserveRecords(blocks_.most_records());
  if (!ReadInput() || !WriteOutput()) {
    if (interrupted_) return SortResult{SortEnd::kInterrupted, 0};
  }
  return End();
}

bool Sorter::ReadInput() {
  TaglineFile* in = request_.input;
  in->OpenInput();
  if (CheckInterrupt()) return false;
  if (!in->StatusIs("00")) {
    Fail(FileOperationErrorNumber(*in));
    return false;
  }
  const uint8_t* area = reinterpret_cast<const uint8_t*>(request_.input_area);
  for (;;) {
    in->Read();
    if (CheckInterrupt()) return false;
    if (in->StatusIs("10")) break;
    if (!in->StatusIs("00")) {
      Fail(FileOperationErrorNumber(*in));
      return false;
    }
    size_t len = std::min<size_t>(in->record_length(), kRecordSize);
    if (!Place(area, len)) return false;
  }
  in->Close();
  if (CheckInterrupt()) return false;
  if (!in->StatusIs("00")) {
    Fail(FileOperationErrorNumber(*in));
    return false;
  }
  // With runs on disk, what is still in memory becomes one more run.
  if (!runs_.empty() && blocks_.records() > 0) return WriteRun();
  // Otherwise the records in memory are put in order before the output is
  // opened, so a record that cannot be read back leaves it untouched.
  if (int e = blocks_.OrderAll()) {
    Fail(e);
    return false;
  }
  return true;
}

bool Sorter::Place(const uint8_t* rec, size_t len) {
  OrderedBlocks::Slot slot = blocks_.Reserve();
  if (slot == OrderedBlocks::Slot::kFull) {
    if (!WriteRun()) return false;
    blocks_.Release();
    store_.Clear();
    slot = blocks_.Reserve();
  }
  if (slot == OrderedBlocks::Slot::kNoMemory) {
    if (int e = store_.GiveUpSpace()) {
      Fail(e);
      return false;
    }
    slot = blocks_.Reserve();
    if (slot != OrderedBlocks::Slot::kOk) {
      Fail(kNoBlockMemory);
      return false;
    }
  }
  if (int e = store_.Add(rec, len)) {
    Fail(e);
    return false;
  }
  blocks_.Append(rec, len);
  return !CheckInterrupt();
}

bool Sorter::WriterBuffer() {
  if (writer_buffer_ == nullptr) {
    writer_buffer_ = std::make_unique<Buffer>(memory_, io_buffer_);
  }
  if (writer_buffer_->data() == nullptr) {
    writer_buffer_.reset();
    Fail(kNoBlockMemory);
    return false;
  }
  return true;
}

template <typename Visit>
bool Sorter::MergeGeneration(bool lazy, Visit&& visit) {
  if (int e = blocks_.OrderAll()) {
    Fail(e);
    return false;
  }
  GenerationSource source(&blocks_, &store_, lazy);
  for (;;) {
    if (!source.Advance()) break;
    if (source.done()) return true;
    if (!visit(source)) break;
  }
  Fail(store_.error() != 0 ? store_.error() : kWorkFileFailed);
  return false;
}

template <typename Visit>
bool Sorter::MergeRuns(Visit&& visit) {
  std::vector<std::unique_ptr<Buffer>> buffers;
  std::vector<RunReader> sources;
  for (WorkFile& r : runs_) {
    buffers.push_back(std::make_unique<Buffer>(memory_, io_buffer_));
    if (buffers.back()->data() == nullptr) {
      Fail(kNoBlockMemory);
      return false;
    }
    if (fs_->Seek(r.fd, 0) < 0) {
      Fail(kWorkFileFailed);
      return false;
    }
    sources.emplace_back(fs_, r.fd, buffers.back()->data(), io_buffer_, &order_,
                         r.refs ? &store_ : nullptr);
  }
  if (!MergeSourceHeads(&sources, order_, visit)) {
    Fail(store_.error() != 0 ? store_.error() : kWorkFileFailed);
    return false;
  }
  return true;
}

bool Sorter::WriteRun() {
  if (!WriterBuffer()) return false;
  if (runs_.empty() && !Create(&spare_, Name(kSpareSuffix))) return false;
  const int number = static_cast<int>(runs_.size());
  const std::string path = Name(RunSuffix(number));
  WorkFile run;
  run.path = path;
  run.fd = CreateWorkFile(fs_, path);
  bool used_spare = false;
  if (run.fd < 0) {
    if (number == 0 || spare_.fd < 0) {
      Fail(kWorkFileFailed);
      Discard(path);
      return false;
    }
    // The spare takes the run's place. It is renamed while still open and
    // locked, so the name is never free for someone else in between.
    fs_->Unlink(path);  // a file of that name, if any
    if (fs_->Rename(spare_.path, path) < 0) {
      Fail(kWorkFileFailed);
      return false;
    }
    run.fd = spare_.fd;
    spare_ = WorkFile{};
    used_spare = true;
  }
  // While the records fit, the store keeps them and the run carries only
  // references; otherwise it carries the records and the store forgets them.
  run.refs = store_.Pin();
  runs_.push_back(run);
  RunWriter writer(fs_, run.fd, writer_buffer_->data(), io_buffer_);
  bool written;
  if (run.refs) {
    written = MergeGeneration(true, [&](const GenerationSource& s) {
      return writer.AddRef(s.ref());
    });
  } else {
    written = MergeGeneration(false, [&](const GenerationSource& s) {
      return writer.Add(s.data(), s.size());
    });
  }
  if (!written || !writer.Finish()) {
    Fail(kWorkFileFailed);
    return false;
  }
  if (static_cast<int>(runs_.size()) >= max_runs_ || used_spare) {
    return MergeAllRuns();
  }
  return true;
}

bool Sorter::MergeAllRuns() {
  if (!Remove(&spare_)) return false;
  if (!Create(&merged_, Name(kSpareSuffix))) return false;
  RunWriter writer(fs_, merged_.fd, writer_buffer_->data(), io_buffer_);
  bool written = MergeRuns(
      [&](const RunReader& s) { return writer.Add(s.data(), s.size()); });
  if (!written) return false;
  if (!writer.Finish()) {
    Fail(kWorkFileFailed);
    return false;
  }
  // The merged run holds the records: the store may forget them all.
  store_.Unpin();
  for (WorkFile& r : runs_) {
    if (!Remove(&r)) return false;
  }
  runs_.clear();
  WorkFile run0{Name(RunSuffix(0)), merged_.fd};
  if (fs_->Rename(merged_.path, run0.path) < 0) {
    Fail(kWorkFileFailed);
    return false;
  }
  merged_ = WorkFile{};
  runs_.push_back(run0);
  return Create(&spare_, Name(kSpareSuffix));
}

bool Sorter::WriteOutput() {
  TaglineFile* out = request_.output;
  out->OpenOutput(request_.input, work_.prefix);
  if (CheckInterrupt()) return false;
  if (!out->StatusIs("00")) {
    Fail(OutputErrorNumber(*out));
    return false;
  }
  bool write_failed = false;
  auto sink = [&](const auto& source) {
    const uint8_t* data = source.data();
    size_t len = source.size();
    // The held record goes to the writer as it is: the same line as from
    // the output record area filled with it, without the copy.
    out->WriteRecord(reinterpret_cast<const char*>(data), len);
    if (CheckInterrupt()) return false;
    if (out->status()[0] != '0') {
      write_failed = true;
      return false;
    }
    return true;
  };
  bool written = runs_.empty() ? MergeGeneration(false, sink) : MergeRuns(sink);
  if (!written) {
    if (write_failed) Fail(kWorkFileFailed);  // a write to the output
    return false;
  }
  out->Close();
  if (CheckInterrupt()) return false;
  if (!out->StatusIs("00")) {
    Fail(OutputErrorNumber(*out));
    return false;
  }
  return true;
}

void Sorter::CleanUp() {
  TaglineFile* in = request_.input;
  TaglineFile* out = request_.output;
  if (in->is_open()) {
    in->Close();
    if (!in->StatusIs("00")) Fail(OutputErrorNumber(*in));
  }
  if (out->is_open()) {
    out->CloseAfterFailure();
    if (!out->StatusIs("00")) Fail(OutputErrorNumber(*out));
  }
  Remove(&claim_);
  if (int e = store_.Release()) Fail(e);
  for (WorkFile& r : runs_) Remove(&r);
  runs_.clear();
  Remove(&merged_);
  Remove(&spare_);
  blocks_.Release();
  writer_buffer_.reset();
}

SortResult Sorter::End() {
  CleanUp();
  if (error_ != 0) return SortResult{SortEnd::kFailed, error_};
  return SortResult{SortEnd::kCompleted, 0};
}

}  // namespace

SortResult Sort(const SortRequest& request, const SortEnvironment& env,
                const SortLimits& limits) {
  Sorter sorter(request, env, limits);
  return sorter.Run();
}

}  // namespace velmoran
