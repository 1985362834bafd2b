// The output file's buffer: trimmed lines, each followed by CR LF, reach the
// file a block at a time, and whenever the copy is about to wait for more
// input, written on the program's thread or, for a regular file, handed to
// a writer thread (see block_writer.h).
#ifndef SPACES_OUTPUT_BUFFER_H_
#define SPACES_OUTPUT_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/file_system.h"
#include "spaces/block_writer.h"

namespace spaces {

class OutputBuffer {
 public:
  // Writes to `fd` (not owned) through `fs`, collecting up to `capacity`
  // bytes in `buffer` (not owned), which must exceed the longest line + 2.
  // `never_waits` tells that `fd` is a regular file, which takes every
  // write at once: it is written without the wait an interrupt can end.
  OutputBuffer(platform::FileSystem* fs, int fd, char* buffer, size_t capacity,
               bool never_waits = false);
  // Writes nothing: End comes first. Without it a writer thread is
  // stopped, and what it was handed and had not begun to write is dropped.
  ~OutputBuffer() = default;

  // From here on the writes are made by a thread of their own, in blocks
  // of `block_bytes` (at least the capacity). A block is filled in pieces
  // of up to the capacity, each ended where this thread would have
  // written it, so that a failed write is told as the write of that piece
  // would have failed. Only for a file that never waits and before
  // anything is collected; false, and the writes stay on this thread, when
  // the thread or its memory cannot be had. `in_step` as for
  // BlockWriter::Start.
  bool UseWriterThread(size_t block_bytes, bool in_step = false);

  // Appends `text` and CR LF, writing the block out first when it would
  // overflow. Fails as Flush.
  WriteFailure AppendLine(std::string_view text, uint64_t lines);

  // Writes out what is collected; after a failure the bytes not stored
  // are dropped. A write that has to wait (a pipe nobody reads) ends at an
  // interrupt with EINTR: the bytes handed over until then stay written,
  // the rest is dropped; a file that takes the block at once gets all of
  // it, also once the interrupt flag is set. `lines` (the lines read so
  // far) and `last` (the copy's last block) are told again with a failure.
  // With the writer thread the block is only handed over, and the failure
  // returned is the first one of the writes so far, which may be that of a
  // block handed over earlier; the block is handed over only when another
  // piece would not fit in it, or with `last`.
  WriteFailure Flush(uint64_t lines, bool last = false);
  // As Flush, except that the writer thread is handed what is collected at
  // once, however much room its block has left: for a copy about to wait
  // for more input, so that the lines so far reach the file meanwhile.
  WriteFailure WriteOut(uint64_t lines);
  // Every piece that this thread would have written by now written: the
  // first failure of all of them (the writes on this thread were told at
  // once: none). What is collected since stays collected.
  WriteFailure Drain();
  // Ends the writes: as Drain for the blocks handed over so far, then the
  // writer thread, when there is one, ends. What is still collected, and
  // the pieces ended and not handed over, are not written (Flush with
  // `last` hands them over). Nothing may be written after it.
  WriteFailure End();

  // The free part of the buffer, for a caller that fills it directly and
  // then calls Commit with the bytes it put there.
  char* room() const { return buffer_ + used_; }
  size_t room_size() const { return capacity_ - used_; }
  void Commit(size_t n) { used_ += n; }

  size_t buffered() const { return used_; }

 private:
  // Ends the current piece of the writer's block, and hands the block over
  // when no other piece fits in it, or at once with `hand_now`.
  WriteFailure EndPiece(uint64_t lines, bool last, bool hand_now = false);
  // Hands the writer the pieces ended so far; the next block is filled.
  WriteFailure HandBlock();

  platform::FileSystem* fs_;
  int fd_;
  // Where the lines are collected: the buffer given, or with the writer
  // thread the current piece of the block being filled.
  char* buffer_;
  size_t capacity_;
  bool never_waits_;
  size_t used_ = 0;
  // With the writer thread: the block being filled, where its current
  // piece starts (at buffer_) and the pieces it holds before that one.
  std::unique_ptr<BlockWriter> writer_;
  char* block_ = nullptr;
  size_t piece_start_ = 0;
  PieceEnd pieces_[kMaxPieces];
  int piece_count_ = 0;
};

}  // namespace spaces

#endif  // SPACES_OUTPUT_BUFFER_H_
