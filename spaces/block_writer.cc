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
  if (!running_) return;
  hand_off_.Stop();
  thread_.Join();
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
  running_ = thread_.Start(1, &BlockWriter::Main, this) == 1;
  if (!running_) memory_.reset();
  return running_;
}

WriteFailure BlockWriter::Hand(const PieceEnd* pieces, int count) {
  Handed& slot = slots_[handed_ % kWriterBlocks];
  std::copy(pieces, pieces + count, slot.pieces);
  slot.count = count;
  slot.failure = WriteFailure{};
  hand_off_.Filled(handed_);
  ++handed_;
  // The next block to fill is the oldest one: it must have been written.
  hand_off_.WaitRoom(handed_);
  if (in_step_) hand_off_.WaitTaken(handed_ - 1);
  return FirstFailure(hand_off_.TakenCount());
}

WriteFailure BlockWriter::Drain() {
  if (handed_ > 0) hand_off_.WaitTaken(handed_ - 1);
  return FirstFailure(handed_);
}

WriteFailure BlockWriter::End() {
  WriteFailure failure = Drain();
  hand_off_.Stop();
  thread_.Join();
  running_ = false;
  return failure;
}

WriteFailure BlockWriter::FirstFailure(long written) {
  for (; looked_at_ < written; ++looked_at_) {
    const WriteFailure& f = slots_[looked_at_ % kWriterBlocks].failure;
    if (failure_.status.ok()) failure_ = f;
  }
  return failure_;
}

void BlockWriter::Main(void* self) {
  static_cast<BlockWriter*>(self)->WriteBlocks();
}

void BlockWriter::WriteBlocks() {
  bool failed = false;
  for (long n = 0; hand_off_.WaitFilled(n); ++n) {
    Handed& block = slots_[n % kWriterBlocks];
    // After a failure the blocks still handed over are dropped, as the
    // copy on one thread would never have written them.
    if (!failed) {
      block.failure = WritePieces(Slot(n), block);
      failed = !block.failure.status.ok();
    }
    hand_off_.Taken(n);
  }
}

}  // namespace spaces
