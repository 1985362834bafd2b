// The sort of lines of any length: reads the lines of one or more line
// sources as one sequence, puts them in order of their whole bytes (equal
// lines keep their input order in both directions), and writes them to a
// line sink; or merges sources already in order, or checks that one is.
//
// Memory stays within a budget however long a line is: a line keeps at
// most kHeldLineBytes of its start in memory, and a longer one is copied
// whole into an unnamed work file, from which it is compared and written.
// Generations that do not fit the budget are written as runs to unnamed
// work files and merged.
#ifndef VELMORAN_SORT_LINE_SORT_H_
#define VELMORAN_SORT_LINE_SORT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/status.h"
#include "velmoran/sort/sort.h"

namespace velmoran {

// The bytes of a line's start held in memory; a longer line is held in the
// sort's work file as well.
inline constexpr size_t kHeldLineBytes = 4096;

// Error numbers of the line sort's own failures (Status::number()).
inline constexpr int kLineSortNoMemory = 116;
inline constexpr int kLineSortWorkFile = 223;

// Where lines come from. Each call returns a Status; a failure carries the
// error number the sort reports (Status::number(); any other: 223).
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual platform::Status Open(const std::string& work_dir) = 0;
  // The next bytes of the current line into *piece (valid until the next
  // call; no line end among them); *line_end when the line ends after
  // them. *at_end, with no piece, when no line is left. An empty line is
  // one empty piece with *line_end. Requires Open() to have succeeded.
  virtual platform::Status Next(std::string_view* piece, bool* line_end,
                                bool* at_end) = 0;
  virtual platform::Status Close() = 0;
  virtual platform::Status CloseAfterFailure() = 0;
};

// Where the lines go, in order.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual platform::Status Open(const std::string& work_dir) = 0;
  // Appends `bytes` to the line being written, and ends it after them when
  // `line_end`.
  virtual platform::Status Put(std::string_view bytes, bool line_end) = 0;
  // Whether PutLines() may be given many lines at once, each ended by an
  // LF: a sink whose lines hold no LF of their own.
  virtual bool TakesLfLines() const { return false; }
  // Appends `lines` whole lines, `bytes` holding each with its LF after
  // it. Requires TakesLfLines() and no line begun by Put(). By default,
  // each line by Put().
  virtual platform::Status PutLines(std::string_view bytes, uint64_t lines);
  virtual platform::Status Close() = 0;
  virtual platform::Status CloseAfterFailure() = 0;
};

// How two lines compare: their bytes as unsigned bytes, a shorter line
// before a longer one it begins, or (padded) as if both went on with
// spaces for ever; with `fold`, a-z read as A-Z. `descending` turns the
// order of unequal lines round.
struct LineOrder {
  bool descending = false;
  bool fold = false;
  bool padded = false;
};

enum class LineMode {
  kSort,   // every line of every source, in order
  kMerge,  // the sources are each in order already; merged as read
  kCheck,  // one source, no sink: is it in order?
};

struct LineSortRequest {
  std::vector<LineSource*> sources;  // not owned
  LineSink* sink = nullptr;          // not owned; none for kCheck
  LineOrder order;
  // Of lines that compare equal only the first in input order is written;
  // kCheck and kMerge then ask for strictly increasing lines.
  bool unique = false;
  LineMode mode = LineMode::kSort;
};

struct LineSortEnvironment {
  platform::FileSystem* fs = nullptr;
  std::string work_dir;  // where the unnamed work files go ("" current)
  size_t budget = size_t{64} << 20;  // bytes of memory the sort may use
  int threads = 1;                   // threads that may order a generation
  // Told as the sort begins to write a run, to merge runs and to write
  // its output, when set.
  std::function<void(SortPhase)> phase;
};

struct LineSortResult {
  SortEnd end = SortEnd::kCompleted;
  int error_number = 0;  // for kFailed
  // A source out of order (kCheck, kMerge): which, the number of its line
  // (from 1) that comes before the one above it, and that line.
  bool disorder = false;
  size_t source = 0;
  uint64_t line = 0;
  std::string text;
};

// Runs one sort, merge or check. Requires the sources and the sink closed.
// A sort reads and closes the sources before it opens the sink. A merge
// opens them all and then the sink, and writes as it reads, in one pass
// and a line of each source's memory: a source found out of order there
// fails it with lines already put, so a sink that must show nothing then
// keeps what it is given apart until Close(). On kFailed everything is
// closed (with CloseAfterFailure) and the work files are gone. On
// kInterrupted (the interrupt flag seen set) it returns at once, closing
// what is open after failure.
LineSortResult SortLines(const LineSortRequest& request,
                         const LineSortEnvironment& env);

}  // namespace velmoran

#endif  // VELMORAN_SORT_LINE_SORT_H_
