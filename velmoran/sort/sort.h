// The sort: reads every record of a record source, puts the records in
// order of their key (equal keys keep their input order in both
// directions), and writes them to a record sink, using work files in the
// work directory named by "TMP".
#ifndef VELMORAN_SORT_SORT_H_
#define VELMORAN_SORT_SORT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "velmoran/sort/record_io.h"
#include "velmoran/sort/work_directory.h"

namespace velmoran {

// The direction flag value that means descending; every other is ascending.
inline constexpr uint8_t kDescendingFlag = 0x40;

// One key of one component: `length` bytes from `offset` of the
// space-padded record, compared as plain bytes.
struct KeyDefinition {
  uint16_t offset = 0, length = kSortRecordSize;
  uint8_t direction = 0x00;
  bool descending() const { return direction == kDescendingFlag; }
};

KeyDefinition AscendingKey();
KeyDefinition DescendingKey();

// What one sort works on; the source and the sink are owned by the caller.
struct SortRequest {
  RecordSource* source = nullptr;
  RecordSink* sink = nullptr;
  KeyDefinition key;
};

// Sizes the sort works within. The program uses the defaults; tests shrink
// them to force runs, merges and the record store's work file.
struct SortLimits {
  uint32_t block_size = 65536;  // bytes per block of the ordered trees
  int max_blocks = 20;          // blocks in use at a time
  int max_runs = 20;            // run files before all are merged (2..20)
  // Bytes of records of one generation held in memory before the record
  // store moves records to its work file. A full generation (20 blocks of
  // 32,768 records of up to 80 bytes) fits, so the program only moves
  // records when memory fails. Generations written as runs stay in memory
  // as well, up to this many bytes in all, and their runs carry references
  // instead of the records.
  size_t record_budget = size_t{64} << 20;
  size_t io_buffer = size_t{512} << 10;  // per run file read or written
  // Within a memory budget (sort_budget.h): the records a generation
  // orders always stay in memory. The generation ends, and is written as a
  // run that carries the records themselves, where its records would pass
  // `record_budget` bytes or `most_records`, or where memory runs out
  // first; no record is ever moved to the record store's file.
  bool bounded = false;
  uint64_t most_records = 0;  // per generation; 0: what the blocks hold
  // Threads that may put a generation in order, the sorting thread among
  // them; 0: one for each core the process may use. Only the order of
  // records in memory is ever worked on by another thread.
  int threads = 0;
};

// Where the sort's memory comes from: the blocks of the ordered trees, the
// record store's chunks, the run files' buffers and the large arrays that
// keep the records' order and places. Get and Put never throw.
class BlockMemory {
 public:
  virtual ~BlockMemory();
  // `n` bytes, or null when there is no memory.
  virtual void* Get(size_t n) = 0;
  // Gives back what Get returned.
  virtual void Put(void* p) = 0;
};

// The process's heap. Never null; owned by the process.
BlockMemory* RealBlockMemory();
// The process's heap, each request on its own, with no pages kept between
// requests and none shared among requests of one size: for a sort within
// a small budget, where a huge page for each size of array would be more
// than the budget. Never null; owned by the process.
BlockMemory* PlainBlockMemory();

// What a sort is busy with, for a progress report. Reading is told by the
// source itself (each Next); the sort tells the rest as each begins.
enum class SortPhase { kWritingRun, kMerging, kWritingOutput };

struct SortEnvironment {
  platform::FileSystem* fs = nullptr;
  std::optional<std::string> tmp;  // the value of "TMP", if set
  BlockMemory* memory = nullptr;
  // Where the work files go, when given: in place of what "TMP" names.
  std::optional<WorkDirectory> work_directory = std::nullopt;
};

enum class SortEnd { kCompleted, kFailed, kInterrupted };

struct SortResult {
  SortEnd end;
  int error_number;  // for kFailed: the first failure's number
};

// Runs one sort. Requires the source and the sink closed. The source is
// read and closed before the sink is opened.
// On kFailed everything has been cleaned up: the source and the sink closed
// (both with CloseAfterFailure), work files deleted, memory released; only
// the first failure counts. No memory is a failure like any other (223, 116
// or 1 by its moment, never an exception), and memory is never asked for
// once the sink is open, so a sort without enough of it leaves an old
// output as it was. On kInterrupted (the interrupt flag found set after a
// call of the source or the sink, or when a record was stored) it returns
// at once: the named work files stay, and the source or the sink may be
// left open for the caller to close.
// `phase`, when given, is told as each phase begins; it must not fail or
// throw.
SortResult Sort(const SortRequest& request, const SortEnvironment& env,
                const SortLimits& limits = {},
                const std::function<void(SortPhase)>& phase = {});

}  // namespace velmoran

#endif  // VELMORAN_SORT_SORT_H_
