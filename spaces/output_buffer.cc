/*
 * Collects lines in a buffer and writes them when they no longer fit or when asked to. Without a
 * writer thread, Flush writes the buffer itself. With one, UseWriterThread makes buffer_ point
 * into the writer's block: each Flush ends a piece there, and HandBlock passes the pieces on and
 * moves to the block the writer offers next. Appending is the same either way, since it sees only
 * buffer_, capacity_ and used_.
 */
#include "spaces/output_buffer.h"

#include <cstring>
#include <new>

namespace spaces {

OutputBuffer::OutputBuffer(platform::FileSystem* fs, int fd, char* buffer,
                           size_t capacity, bool never_waits)
    : fs_(fs),
      fd_(fd),
      buffer_(buffer),
      capacity_(capacity),
      never_waits_(never_waits) {}

bool OutputBuffer::UseWriterThread(size_t block_bytes, bool in_step) {
  // Bytes already collected would stay behind in the old buffer when buffer_ moves to the block.
  if (!never_waits_ || used_ != 0 || block_bytes < capacity_) return false;
  std::unique_ptr<BlockWriter> writer(new (std::nothrow) BlockWriter);
  if (writer == nullptr || !writer->Start(fs_, fd_, block_bytes, in_step)) {
    return false;
  }
  writer_ = std::move(writer);
  buffer_ = block_ = writer_->block();
  return true;
}

WriteFailure OutputBuffer::EndPiece(uint64_t lines, bool last,
                                    bool hand_now) {
  piece_start_ += used_;
  used_ = 0;
  pieces_[piece_count_++] = PieceEnd{piece_start_, lines, last};
  // The rest of the block must hold a piece of full capacity: with a block of 100 and a capacity
  // of 40, pieces of 30 go on after 30 and 60, and at 90 the block is handed over.
  if (!last && !hand_now && piece_count_ < kMaxPieces &&
      writer_->block_bytes() - piece_start_ >= capacity_) {
    buffer_ = block_ + piece_start_;
    return {};
  }
  return HandBlock();
}

WriteFailure OutputBuffer::HandBlock() {
  WriteFailure rc = writer_->Hand(pieces_, piece_count_);
  buffer_ = block_ = writer_->block();
  piece_start_ = 0;
  piece_count_ = 0;
  return rc;
}

WriteFailure OutputBuffer::AppendLine(std::string_view text, uint64_t lines) {
  if (capacity_ - used_ < text.size() + 2) {
    WriteFailure rc = Flush(lines);
    if (!rc.status.ok()) return rc;
  }
  std::memcpy(buffer_ + used_, text.data(), text.size());
  used_ += text.size();
  buffer_[used_++] = '\r';
  buffer_[used_++] = '\n';
  return {};
}

WriteFailure OutputBuffer::Flush(uint64_t lines, bool last) {
  if (writer_ != nullptr) return EndPiece(lines, last);
  if (used_ == 0) return {};
  platform::Status rc =
      never_waits_ ? platform::WriteAll(fs_, fd_, buffer_, used_)
                   : platform::WriteAllInterruptible(fs_, fd_, buffer_, used_);
  // Emptied after a failure too, so the next lines start a fresh buffer.
  used_ = 0;
  return WriteFailure{rc, lines, last};
}

WriteFailure OutputBuffer::WriteOut(uint64_t lines) {
  if (writer_ == nullptr) return Flush(lines);
  // A piece of nothing is none: the one thread makes no write for it.
  if (used_ > 0) return EndPiece(lines, /*last=*/false, /*hand_now=*/true);
  return piece_count_ > 0 ? HandBlock() : WriteFailure{};
}

WriteFailure OutputBuffer::Drain() {
  if (writer_ == nullptr) return {};
  if (piece_count_ > 0) {
    // The pieces ended so far go now; the piece being filled moves to the
    // start of the next block (the writer only reads the one handed over).
    const char* filling = buffer_;
    writer_->Hand(pieces_, piece_count_);
    buffer_ = block_ = writer_->block();
    std::memcpy(block_, filling, used_);
    piece_start_ = 0;
    piece_count_ = 0;
  }
  return writer_->Drain();
}

WriteFailure OutputBuffer::End() {
  if (writer_ == nullptr) return {};
  return writer_->End();
}

}  // namespace spaces
