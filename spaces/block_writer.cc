#include "spaces/block_writer.h"

#include <algorithm>
#include <new>

namespace spaces {
namespace {

constexpr size_t kPage = 4096;

}  // namespace

// The piece of `block` that the first byte not stored lies in, as the
// write of that piece alone would have failed.
WriteFailure BlockWriter::FailureIn(const Handed& block,
                                    const platform::Status& rc, size_t stored) {
  int i = 0;
  while (i + 1 < block.count && block.pieces[i].end <= stored) ++i;
  return WriteFailure{rc, block.pieces[i].lines, block.pieces[i].last};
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
    platform::Status rc;
    size_t stored = 0;
    if (!failed) {
      rc = platform::WriteAll(fs_, fd_, Slot(written_),
                              block.pieces[block.count - 1].end, &stored);
    }
    pthread_mutex_lock(&mutex_);
    if (!rc.ok()) failure_ = FailureIn(block, rc, stored);
    ++written_;
    pthread_cond_broadcast(&changed_);
  }
  pthread_mutex_unlock(&mutex_);
}

}  // namespace spaces
