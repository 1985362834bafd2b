// One run of the trailing-space trimmer: the screen cleared, the two name
// entries, the files opened, every line copied without its trailing blanks
// while the record counter is shown, the files closed.
//
// Memory: one block claimed at the start holds the input buffer
// (kInputBlockBytes), the output buffer (kOutputBlockBytes) and the memory
// for texts: kMaxLineBytes for a line that does not lie whole in one input
// block. An output written by a thread of its own takes kWriterBlocks
// blocks of kWriterBlockBytes more, when they can be had. The line, its copy
// and its trimmed copy are the same bytes (the copy is never changed, and the
// trimmed copy is a length), so a line of kMaxLineBytes always fits; "Out of
// string space" is reported only when the block cannot be claimed.
#ifndef SPACES_TRIMMER_H_
#define SPACES_TRIMMER_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/command_line.h"
#include "platform/file_system.h"
#include "spaces/failure_report.h"
#include "spaces/progress_line.h"
#include "terminal/console_session.h"
#include "terminal/terminal.h"

namespace spaces {

inline constexpr size_t kInputBlockBytes = 256 * 1024;
inline constexpr size_t kOutputBlockBytes = 256 * 1024;
// The terminal is brought up to date at most this often while copying.
inline constexpr int64_t kRefreshMs = 50;

// Which thread writes the output.
enum class OutputWrites {
  // A writer thread of its own for an output that is a regular file, when
  // the process may use two cores or more; otherwise the program's thread.
  kAuto,
  kOneThread,  // the program's thread, always
  // The writer thread for a regular file also on one core (for tests).
  kWriterThread,
};

struct TrimmerEnv {
  terminal::Screen* screen = nullptr;      // not owned
  terminal::Keyboard* keyboard = nullptr;  // not owned
  platform::FileSystem* fs = nullptr;      // not owned
  // A monotonic clock in milliseconds; the steady clock when empty.
  std::function<int64_t()> now_ms;
  // The size of the input block (at most kInputBlockBytes); smaller blocks
  // are for tests of lines that cross from one block to the next.
  size_t input_block_bytes = kInputBlockBytes;
  // Told when no more keys are read, just before the files are opened, so
  // that Ctrl-C interrupts an open that waits and the copy. None: no
  // terminal.
  terminal::ConsoleSession* session = nullptr;  // not owned
  // Names given on the command line: no name is asked for, and the screen
  // is only the counter's (a null screen draws nothing). An empty name
  // stands for the descriptor beside it, open already and owned by the run
  // (standard input or output).
  bool named = false;
  std::string input_name;
  std::string output_name;
  int input_fd = -1;
  int output_fd = -1;
  // Told the count of records as the copy goes, and of its end; none:
  // nothing is told.
  ProgressLine* progress = nullptr;  // not owned
  // The descriptor the progress line is drawn on (-1: none named): no line
  // is drawn when it is the output file, a terminal that gets the lines.
  int progress_fd = -1;
  OutputWrites output_writes = OutputWrites::kAuto;
  // The line rules: the trimmer's own (a line ends at CR), Linux text (at
  // LF; see linux_text.h), or, with kAuto, Linux text for an input whose
  // first line end is an LF (or that has none in its first block of a full
  // kInputBlockBytes), the trimmer's for any other.
  platform::LineEnds line_ends = platform::LineEnds::kTagline;
  // A TAB at the end of a line is a blank too.
  bool tabs = false;
  // For tests of the writer thread: the size of its blocks (0:
  // kWriterBlockBytes; more than kMaxLineBytes + 2), and whether each
  // block is written before the copy goes on, so that the file calls come
  // in the order one thread makes them.
  size_t writer_block_bytes = 0;
  bool writer_in_step = false;
};

enum class RunEnd {
  kDone,    // every line copied, both files closed
  kFailed,  // a failure: the report says which
  kBreak,   // Ctrl-C during an entry, or an interrupt
};

// A file by its device and inode; `known` is false for a file not opened.
struct FileId {
  bool known = false;
  dev_t dev = 0;
  ino_t ino = 0;
};

struct RunResult {
  RunEnd end = RunEnd::kDone;
  std::string report;              // the failure report bytes, when kFailed
  const char* message = nullptr;   // its message text, when kFailed
  Step step = Step::kClaimMemory;  // the step that failed, when kFailed
  uint64_t lines = 0;              // lines copied
  // The files the run opened (standard input or output for a "-"), so that
  // no report is written into one of them.
  FileId input_file;
  FileId output_file;
};

// Runs the trimmer once. Every file it opened is closed when it returns, and
// the screen is up to date. Nothing is written to standard output here.
RunResult RunTrimmer(const TrimmerEnv& env);

// The process's exit status for a run that ended so: 0 after a normal end,
// 1 after a failure or a break.
int ExitStatusOf(RunEnd end);

// True when `fd` is open on `file` (a file the run opened).
bool IsFile(platform::FileSystem* fs, int fd, const FileId& file);
// True when `fd` is open on the input or the output file of the run that
// gave `result`: a report written to it would go into the data.
bool IsFileOfRun(platform::FileSystem* fs, int fd, const RunResult& result);

}  // namespace spaces

#endif  // SPACES_TRIMMER_H_
