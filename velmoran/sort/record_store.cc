/*
 * Packs records into fixed-size chunks and finds each by a 64-bit reference of chunk number,
 * offset and length, so a chunk can move to the work file while its references stay the same. When
 * a new chunk would pass the limit, the oldest unpinned one is written out. When memory is
 * refused, everything held is written out before one more try, unless the generation must stay in
 * memory. Whatever ends the current chunk sets room_ to 0, which sends the next Add through the
 * slow path. Init() comes before the first Add.
 */
#include "velmoran/sort/record_store.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/room_for_files.h"
#include "platform/try_grow.h"

namespace velmoran {
namespace {

constexpr size_t kMaxChunk = size_t{1} << 20;
constexpr size_t kMinChunk = 128;

}  // namespace

RecordStore::RecordStore(platform::FileSystem* fs, BlockMemory* memory,
                         std::string dir, size_t budget)
    : fs_(fs),
      memory_(memory),
      dir_(std::move(dir)),
      budget_(budget),
      where_(memory) {
  // The lower bound keeps a chunk longer than the longest record, 80 bytes, so an empty chunk can
  // take any record. A budget of 1000 gives one chunk of 1000 bytes; 3 MiB gives three of 1 MiB.
  chunk_size_ = std::clamp(budget, kMinChunk, kMaxChunk);
  max_in_memory_ = std::max<size_t>(1, budget / chunk_size_);
}

// The sort releases the store itself and reports what fails; one still
// held here is let go after an interrupt or a failure already had.
RecordStore::~RecordStore() { platform::IgnoreError(Release()); }

void RecordStore::set_keep_in_memory(bool keep) {
  keep_ = keep;
  // For a budget of 1000 an eighth is 125, raised to 128, and 7 such chunks may be held. Init()
  // already takes a chunk of this size, so a later change would leave it with the wrong length.
  chunk_size_ = std::clamp(keep ? budget_ / 8 : budget_, kMinChunk, kMaxChunk);
  max_in_memory_ = std::max<size_t>(1, budget_ / chunk_size_);
}

bool RecordStore::Init() {
  // Chunks are kept for reuse up to this many, so keeping one never needs
  // memory.
  if (!platform::TryReserve(&free_, max_in_memory_).ok()) return false;
  if (free_.empty()) {
    void* p = memory_->Get(chunk_size_);
    if (p == nullptr) return false;
    free_.push_back(static_cast<uint8_t*>(p));
  }
  return true;
}

size_t RecordStore::chunks_in_memory() const {
  size_t n = free_.size();
  for (const Chunk& c : chunks_) n += c.mem != nullptr;
  return n;
}

platform::Status RecordStore::SpillChunk(Chunk* c) {
  if (c->mem == nullptr) return {};  // already there
  if (fd_ < 0) {
    platform::Result<int> fd =
        platform::WithRoomForFiles(fs_, [&] { return fs_->OpenTmpFile(dir_); });
    if (!fd.ok()) return Failed(kStoreFileFailed);
    fd_ = *fd;
  }
  // Only the used bytes are written. On failure the chunk keeps its memory and file_end_ stays
  // put, so its records remain readable.
  if (!platform::PWriteAll(fs_, fd_, c->mem, c->used,
                           static_cast<off_t>(file_end_))
           .ok()) {
    return Failed(kStoreFileFailed);
  }
  c->file_offset = file_end_;
  file_end_ += c->used;
  memory_->Put(c->mem);
  c->mem = nullptr;
  return {};
}

platform::Status RecordStore::GiveUpSpace() {
  room_ = 0;  // the current chunk goes to the file as well
  // Pinned chunks go first, and each one written raises pinned_file_end_, so that Clear() does not
  // take the file back over them.
  for (size_t i = 0; i < pinned_chunks_; ++i) {
    if (chunks_[i].mem == nullptr) continue;
    if (platform::Status e = SpillChunk(&chunks_[i]); !e.ok()) return e;
    pinned_file_end_ = file_end_;
  }
  while (first_in_memory_ < chunks_.size()) {
    if (platform::Status e = SpillChunk(&chunks_[first_in_memory_]); !e.ok())
      return e;
    ++first_in_memory_;
  }
  for (uint8_t* p : free_) memory_->Put(p);
  free_.clear();
  return {};
}

bool RecordStore::AppendChunk() {
  uint8_t* mem = nullptr;
  if (!free_.empty()) {
    mem = free_.back();
    free_.pop_back();
  } else {
    mem = static_cast<uint8_t*>(memory_->Get(chunk_size_));
  }
  if (mem == nullptr) return false;
  if (!platform::TryPushBack(&chunks_, Chunk{mem, 0, 0}).ok()) {
    memory_->Put(mem);
    return false;
  }
  room_ = chunk_size_;
  current_ref_ = uint64_t{chunks_.size() - 1} << 40;
  return true;
}

platform::Status RecordStore::NewChunk() {
  // Set before anything can fail: the oldest chunk may be the current one, and the inline path of
  // Add must not write to it once its memory is given back.
  room_ = 0;
  if (chunks_.size() - first_in_memory_ >= max_in_memory_) {
    if (keep_ && size() > 0)
      return platform::Status::ProgramError(kStoreNoRoom);
    if (platform::Status e = SpillChunk(&chunks_[first_in_memory_]); !e.ok())
      return e;
    ++first_in_memory_;
  }
  if (AppendChunk()) return {};
  // Out of memory below the budget: move what is held, then ask again.
  if (platform::Status e = OutOfMemory(); !e.ok()) return e;
  if (AppendChunk()) return {};
  return Failed(kStoreNoRoom);
}

platform::Status RecordStore::AddAfterGrowing(const uint8_t* bytes,
                                              size_t len) {
  if (!where_.Grow(most_records_)) {
    if (platform::Status e = OutOfMemory(); !e.ok()) return e;
    if (!where_.Grow(most_records_)) return Failed(kStoreNoRoom);
  }
  // Without a current chunk room_ is 0, and an empty record is not longer than that, so the first
  // test is what gets it a chunk. A record exactly as long as the room left still goes into the
  // current chunk.
  if (chunks_.size() == first_in_memory_ || len > room_) {
    if (platform::Status e = NewChunk(); !e.ok()) return e;
  }
  AddToCurrent(bytes, len);
  return {};
}

const uint8_t* RecordStore::ReadFromFile(uint64_t w, size_t len,
                                         uint8_t* scratch) {
  const Chunk& c = chunks_[w >> 40];
  // The cast drops the chunk number, which lies above the low 32 bits after the shift.
  uint32_t offset = static_cast<uint32_t>(w >> 8);
  size_t done = 0;
  while (done < len) {
    platform::Result<size_t> r =
        fs_->PRead(fd_, scratch + done, len - done,
                   static_cast<off_t>(c.file_offset + offset + done));
    // Reading 0 bytes means the file ends before the record does, which is a failure too. An empty
    // record skips the loop and gets scratch, not null.
    if (!r.ok() || *r == 0) {
      // Kept as error(), which the caller of a null record reports.
      platform::IgnoreError(Failed(kStoreFileFailed));
      return nullptr;
    }
    done += *r;
  }
  return scratch;
}

bool RecordStore::Pin() {
  if (keep_) return false;
  if (first_in_memory_ != pinned_chunks_) return false;  // some in the file
  size_t bytes = 0;
  for (size_t i = pinned_chunks_; i < chunks_.size(); ++i) {
    bytes += chunks_[i].used;
  }
  if (pinned_bytes_ + bytes > budget_) return false;
  pinned_bytes_ += bytes;
  pinned_chunks_ = chunks_.size();
  first_in_memory_ = pinned_chunks_;  // the next record starts a chunk
  room_ = 0;
  return true;
}

void RecordStore::Unpin() {
  pinned_chunks_ = 0;
  pinned_bytes_ = 0;
  pinned_file_end_ = 0;
}

// Pinned chunks keep their places at the front of chunks_, so references to them still hold. The
// capacity test below keeps push_back from allocating, even if Init() reserved nothing.
void RecordStore::Clear() {
  for (size_t i = pinned_chunks_; i < chunks_.size(); ++i) {
    uint8_t* mem = chunks_[i].mem;
    if (mem == nullptr) continue;
    // Init made room for max_in_memory_ kept chunks.
    if (free_.size() < std::min(max_in_memory_, free_.capacity())) {
      free_.push_back(mem);
    } else {
      memory_->Put(mem);
    }
  }
  chunks_.resize(pinned_chunks_);
  first_in_memory_ = pinned_chunks_;
  room_ = 0;
  where_.Clear();
  // The work file is written again from the end of the pinned chunks.
  file_end_ = pinned_file_end_;
}

void RecordStore::ClearAndShrink() {
  Clear();
  for (uint8_t* p : free_) memory_->Put(p);
  free_.clear();
  where_.Free();
}

// Unpin() comes first, or Clear() would keep the pinned chunks. A second call finds nothing held
// and no file, so the destructor may follow an explicit Release().
platform::Status RecordStore::Release() {
  Unpin();
  ClearAndShrink();
  platform::Status rc;
  if (fd_ >= 0) {
    if (!fs_->Close(fd_).ok())
      rc = platform::Status::ProgramError(kStoreFileFailed);
    fd_ = -1;
  }
  return rc;
}

platform::Status RecordStore::OutOfMemory() {
  if (keep_ && size() > 0) return platform::Status::ProgramError(kStoreNoRoom);
  return GiveUpSpace();
}

platform::Status RecordStore::Failed(int number) {
  error_ = platform::Status::ProgramError(number);
  return error_;
}

}  // namespace velmoran
