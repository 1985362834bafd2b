// The output's writes on a thread of their own, for an output that is a
// regular file (whose writes never wait): the program's thread fills a
// block, hands it over and goes on filling the next while this thread
// writes the one before. The blocks are written whole, in the order they
// were handed over, piece by piece as the copy on one thread writes them;
// after a write fails nothing more is written, and the failure reaches the
// program's thread at its next hand-over.
//
// The writer thread has every signal held back and makes no call but the
// output's writes: everything else (reads, the terminal, the interrupt
// flag, the close, the report) stays with the program's thread.
#ifndef SPACES_BLOCK_WRITER_H_
#define SPACES_BLOCK_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file_system.h"
#include "platform/hand_off.h"
#include "platform/worker_threads.h"

namespace spaces {

// The blocks in the ring, and the size of each: few and large, so that the
// two threads seldom have to wake each other.
inline constexpr int kWriterBlocks = 4;
inline constexpr size_t kWriterBlockBytes = 1024 * 1024;

// A write that failed, with the count of lines read when the piece of
// the output that it failed in was complete, and whether that piece was the
// last of the copy.
struct WriteFailure {
  platform::Status status;
  uint64_t lines = 0;
  bool last = false;
};

// A block is handed over as the pieces it was filled in, one after the
// other: each piece's end in the block, with what a failure in it tells.
struct PieceEnd {
  size_t end = 0;
  uint64_t lines = 0;
  bool last = false;
};
inline constexpr int kMaxPieces = 8;

class BlockWriter {
 public:
  BlockWriter() = default;
  // Without End, stops the thread and waits for it to end: a write under
  // way completes, and the blocks it has not begun are not written.
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Claims the blocks (`block_bytes` each) and starts the thread that
  // writes them to `fd` (not owned) through `fs`; both must outlive this
  // object. False, with nothing claimed or started, when the memory or the
  // thread cannot be had: the caller writes on its own thread. `in_step`
  // makes each hand-over wait until its block is written, so that the file
  // calls come in the order one thread makes them (for tests).
  bool Start(platform::FileSystem* fs, int fd, size_t block_bytes,
             bool in_step = false);

  // The block to fill next and its size.
  char* block() const { return Slot(handed_); }
  size_t block_bytes() const { return block_bytes_; }

  // Hands over block() to be written, up to the end of the last of its
  // `count` pieces (1 to kMaxPieces, in order), each piece written as the
  // copy on one thread writes it; a failed write is told with the lines
  // and end of its piece. Waits only while every block is still to be
  // written. Returns the first failed write found so far (its status ok
  // when none failed).
  WriteFailure Hand(const PieceEnd* pieces, int count);
  // Waits until every block handed over is written (or dropped after a
  // failure); the first failed write, as Hand.
  WriteFailure Drain();
  // As Drain, then ends the thread. Nothing may be handed over after it.
  WriteFailure End();

 private:
  // A block handed over: its pieces, filled in by the program's thread,
  // and the failure of its write, by the writer's.
  struct Handed {
    PieceEnd pieces[kMaxPieces];
    int count = 0;
    WriteFailure failure;
  };

  static void Main(void* self);
  void WriteBlocks();
  WriteFailure WritePieces(const char* data, const Handed& block);
  // The first failed write among the first `written` blocks.
  WriteFailure FirstFailure(long written);
  char* Slot(long n) const {
    return blocks_ + (n % kWriterBlocks) * block_bytes_;
  }

  platform::FileSystem* fs_ = nullptr;
  int fd_ = -1;
  size_t block_bytes_ = 0;
  bool in_step_ = false;
  std::unique_ptr<char[]> memory_;
  char* blocks_ = nullptr;
  platform::WorkerThreads thread_;
  // Whether the thread runs: from Start to End or the destructor.
  bool running_ = false;

  // The blocks in the ring pass between the threads through hand_off_;
  // the program's thread stops it to end the writer.
  platform::HandOff hand_off_{kWriterBlocks};
  Handed slots_[kWriterBlocks];
  // The program thread's own: the blocks handed over, those whose failure
  // was looked at, and the first failure found.
  long handed_ = 0;
  long looked_at_ = 0;
  WriteFailure failure_;
};

}  // namespace spaces

#endif  // SPACES_BLOCK_WRITER_H_
