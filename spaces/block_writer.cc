#include "spaces/block_writer.h"

#include <algorithm>
#include <new>

namespace spaces {
namespace {

constexpr size_t kPage = 4096;

}  // namespace

// Writes the pieces of `block` one after the other, each with the calls
// the copy on one thread makes for it: a file system may store less of one
// large write than of the same bytes in smaller ones (ext4 near a full
// disk), so the output holds what it would hold on one thread. The first
// failure is told with its piece's lines.
WriteFailure BlockWriter::WritePieces(const char* data, const Handed& block) {
  size_t start = 0;
  for (int i = 0; i < block.count; ++i) {
    const PieceEnd& piece = block.pieces[i];
    platform::Status rc =
        platform::WriteAll(fs_, fd_, data + start, piece.end - start);
    if (!rc.ok()) return WriteFailure{rc, piece.lines, piece.last};
    start = piece.end;
  }
  return WriteFailure{};
}

BlockWriter::~BlockWriter() {
  if (started_) {
    pthread_mutex_lock(&mutex_);
    done_ = true;
    pthread_cond_broadcast(&changed_);
    pthread_mutex_unlock(&mutex_);
    thread_.Join();
  }
  pthread_cond_destroy(&changed_);
  pthread_mutex_destroy(&mutex_);
}

bool BlockWriter::Start(platform::FileSystem* fs, int fd, size_t block_bytes,
                        bool in_step) {
  fs_ = fs;
  fd_ = fd;
  block_bytes_ = block_bytes;
  in_step_ = in_step;
  memory_.reset(new (std::nothrow) char[kPage + kWriterBlocks * block_bytes]);
  if (memory_ == nullptr) return false;
  // On a page, as the kernel copies out of it faster.
  char* p = memory_.get();
  blocks_ = p + (-reinterpret_cast<uintptr_t>(p) & (kPage - 1));
  started_ = thread_.Start(1, &BlockWriter::Main, this) == 1;
  if (!started_) memory_.reset();
  return started_;
}

WriteFailure BlockWriter::Hand(const PieceEnd* pieces, int count) {
  pthread_mutex_lock(&mutex_);
  Handed& slot = slots_[handed_ % kWriterBlocks];
  std::copy(pieces, pieces + count, slot.pieces);
  slot.count = count;
  ++handed_;
  pthread_cond_broadcast(&changed_);
  // The next block to fill is the oldest one: it must have been written.
  WaitWhile([&] {
    return handed_ - written_ >= kWriterBlocks ||
           (in_step_ && written_ < handed_);
  });
  WriteFailure failure = failure_;
  pthread_mutex_unlock(&mutex_);
  return failure;
}

WriteFailure BlockWriter::Drain() {
  pthread_mutex_lock(&mutex_);
  WaitWhile([&] { return written_ < handed_; });
  WriteFailure failure = failure_;
  pthread_mutex_unlock(&mutex_);
  return failure;
}

void BlockWriter::Main(void* self) {
  static_cast<BlockWriter*>(self)->WriteBlocks();
}

void BlockWriter::WriteBlocks() {
  pthread_mutex_lock(&mutex_);
  for (;;) {
    WaitWhile([&] { return written_ == handed_ && !done_; });
    if (written_ == handed_) break;
    const Handed block = slots_[written_ % kWriterBlocks];
    const bool failed = !failure_.status.ok();
    pthread_mutex_unlock(&mutex_);
    // After a failure the blocks still handed over are dropped, as the
    // copy on one thread would never have written them.
    WriteFailure wrote;
    if (!failed) wrote = WritePieces(Slot(written_), block);
    pthread_mutex_lock(&mutex_);
    if (!wrote.status.ok()) failure_ = wrote;
    ++written_;
    pthread_cond_broadcast(&changed_);
  }
  pthread_mutex_unlock(&mutex_);
}

}  // namespace spaces
