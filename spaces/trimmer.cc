#include "spaces/trimmer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/interrupt.h"
#include "platform/worker_threads.h"
#include "spaces/console.h"
#include "spaces/copy_helper.h"
#include "spaces/count_field.h"
#include "spaces/failure_report.h"
#include "spaces/file_names.h"
#include "spaces/line_reader.h"
#include "spaces/name_entry.h"
#include "spaces/output_buffer.h"
#include "spaces/plain_lines.h"

namespace spaces {
namespace {

constexpr uintptr_t kMemoryAlignment = 4096;

// The first address at or after `p` on a kMemoryAlignment boundary.
char* PageAligned(char* p) {
  return p + (-reinterpret_cast<uintptr_t>(p) & (kMemoryAlignment - 1));
}

using platform::CursorShape;

constexpr int kCounterRow = 8;
constexpr int kCounterCol = 10;
constexpr int kInputPromptRow = 10;
constexpr int kOutputPromptRow = 12;
constexpr int kPromptCol = 15;
// Lines between two looks at the clock and the interrupt flag, besides the
// look after every read of the input.
constexpr uint64_t kLinesBetweenLooks = 1024;

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class Run {
 public:
  explicit Run(const TrimmerEnv& env)
      : env_(env), screen_(env.screen), console_(env.screen) {}
  ~Run() { CloseAll(); }

  RunResult Go();

 private:
  RunResult Fail(const char* message, Step step) {
    ShowCounter();
    screen_->Refresh();
    CloseAll();
    RunResult result;
    result.end = RunEnd::kFailed;
    result.report = FailureReport({message, step});
    result.lines = lines_;
    return result;
  }
  // A file operation failed: an open, read or write that a signal ended
  // while the interrupt flag was set ends the run as an interrupt; every
  // other failure is reported.
  RunResult FileFailed(const platform::Status& failure, FileRole role,
                       Step step) {
    using platform::FsOp;
    const FsOp op = failure.op();
    if (failure.Is(EINTR) &&
        (op == FsOp::kOpen || op == FsOp::kRead || op == FsOp::kWrite)) {
      return Interrupted();
    }
    return Fail(FailureMessage(failure, role), step);
  }
  RunResult Break() {
    CloseAll();
    screen_->Refresh();
    RunResult result;
    result.end = RunEnd::kBreak;
    result.lines = lines_;
    return result;
  }
  RunResult Copy(const struct stat& input_stat);
  // Starts the helper for the copy when the process may use two cores and
  // the input is a file (a pipe or a device is read only when its data is
  // needed), and gives the reader and the output their second buffers.
  // False: the copy runs on this thread alone.
  bool StartHelper(const struct stat& input_stat, LineReader* reader);
  // What the copy of plain lines leaves to do.
  enum class Next {
    kMore,       // copied, or the output was full: look for more
    kLineRules,  // the next line is one the line rules must take
  };
  // The plain lines at the start of `pending`, copied on this thread, or on
  // the helper while this thread writes the output block put aside last
  // and reads the next input block. Each piece of at most
  // kLinesBetweenLooks lines is taken in turn, with a `look` after it, as
  // the copy on this thread does. *end is set when the run ends here.
  template <typename Look>
  Next CopyPlain(LineReader* reader, std::string_view pending, Look& look,
                 std::optional<RunResult>* end);
  template <typename Look>
  Next CopyPlainWithHelper(LineReader* reader, std::string_view pending,
                           Look& look, std::optional<RunResult>* end);
  // The files named on the command line, opened; then the copy.
  RunResult OpenNamed();
  // The copy ends at an interrupt: the lines so far stay written.
  RunResult Interrupted() {
    ShowCounter();
    console_.Write("*Break*");
    return Break();
  }
  // Draws the counter line for the lines read so far (none: nothing).
  void ShowCounter() {
    if (lines_ == 0 || shown_ == lines_) return;
    screen_->Put(kCounterRow, kCounterCol, CounterLine(lines_));
    console_.MoveTo(kCounterRow + 1, 1);
    shown_ = lines_;
  }
  int64_t Now() const { return env_.now_ms ? env_.now_ms() : SteadyMs(); }
  // Writes out what is buffered and closes both files; errors are not
  // reported here (the run has already failed, or they were looked at).
  // After an interrupt only what the output takes without waiting is
  // written: all of it for a file, for a pipe nobody reads what fits.
  void CloseAll() {
    if (output_ != nullptr) output_->Flush();
    output_.reset();
    if (out_fd_ >= 0) env_.fs->Close(out_fd_);
    if (in_fd_ >= 0) env_.fs->Close(in_fd_);
    out_fd_ = in_fd_ = -1;
  }

  const TrimmerEnv& env_;
  platform::Screen* screen_;
  Console console_;
  std::unique_ptr<char[]> memory_;
  // The second input and output blocks, while the helper runs.
  std::unique_ptr<char[]> spare_memory_;
  std::unique_ptr<OutputBuffer> output_;
  CopyHelper helper_;
  bool helped_ = false;
  // Enough pieces for the most lines one input block can hold.
  static constexpr size_t kMaxPieces =
      kInputBlockBytes / kLinesBetweenLooks + 2;
  PlainCopy pieces_[kMaxPieces];
  int in_fd_ = -1;
  int out_fd_ = -1;
  uint64_t lines_ = 0;
  uint64_t shown_ = 0;
};

RunResult Run::Go() {
  memory_.reset(new (std::nothrow) char[kMemoryAlignment + kInputBlockBytes +
                                        kOutputBlockBytes + kMaxLineBytes]);
  if (memory_ == nullptr) return Fail(kOutOfStringSpace, Step::kClaimMemory);

  if (env_.named) return OpenNamed();
  screen_->Clear();
  screen_->SetCursorShape(CursorShape::kHidden);
  NameEntry entry(&console_, env_.keyboard);
  std::string input_name;
  std::string output_name;
  console_.MoveTo(kInputPromptRow, kPromptCol);
  EntryEnd end = entry.Run("File Name for Input: ", &input_name);
  if (end == EntryEnd::kBreak) return Break();
  if (end == EntryEnd::kEndOfInput) {
    return Fail(kInputPastEndOfFile, Step::kInputNameEntry);
  }
  console_.MoveTo(kOutputPromptRow, kPromptCol);
  end = entry.Run("File Name for Output: ", &output_name);
  if (end == EntryEnd::kBreak) return Break();
  if (end == EntryEnd::kEndOfInput) {
    return Fail(kInputPastEndOfFile, Step::kOutputNameEntry);
  }
  screen_->Refresh();

  // No keys are read from here on: Ctrl-C now interrupts, also an open that
  // waits for the other end of a FIFO.
  if (env_.session) env_.session->StopReadingKeys();
  struct stat input_stat;
  platform::Status rc =
      OpenInputFile(env_.fs, input_name, &in_fd_, &input_stat);
  if (!rc.ok()) return FileFailed(rc, FileRole::kInput, Step::kOpenInput);
  rc = OpenOutputFile(env_.fs, output_name, input_stat, &out_fd_);
  if (!rc.ok()) return FileFailed(rc, FileRole::kOutput, Step::kOpenOutput);
  return Copy(input_stat);
}

RunResult Run::OpenNamed() {
  // The descriptors handed over are the run's from here on.
  in_fd_ = env_.input_fd;
  out_fd_ = env_.output_fd;
  struct stat input_stat;
  platform::Status rc;
  if (in_fd_ >= 0) {
    rc = env_.fs->FStat(in_fd_, &input_stat);
  } else {
    rc = OpenInputFile(env_.fs, env_.input_name, &in_fd_, &input_stat,
                       NameSource::kGiven);
  }
  if (!rc.ok()) return FileFailed(rc, FileRole::kInput, Step::kOpenInput);
  if (out_fd_ >= 0) {
    rc = CheckOpenOutput(env_.fs, out_fd_, input_stat);
  } else {
    rc = OpenOutputFile(env_.fs, env_.output_name, input_stat, &out_fd_,
                        NameSource::kGiven);
  }
  if (!rc.ok()) return FileFailed(rc, FileRole::kOutput, Step::kOpenOutput);
  return Copy(input_stat);
}

RunResult Run::Copy(const struct stat& input_stat) {
  // The blocks start on a page: the kernel copies into and out of them
  // about twice as fast as at an address a few bytes off.
  char* input_block = PageAligned(memory_.get());
  char* output_block = input_block + kInputBlockBytes;
  char* line_store = output_block + kOutputBlockBytes;
  const size_t block = env_.input_block_bytes == 0
                           ? kInputBlockBytes
                           : std::min(env_.input_block_bytes, kInputBlockBytes);
  LineReader reader(env_.fs, in_fd_, input_block, block, line_store);
  output_ = std::make_unique<OutputBuffer>(env_.fs, out_fd_, output_block,
                                           kOutputBlockBytes);
  int64_t last_refresh = Now();
  if (env_.progress) env_.progress->Start(last_refresh);
  // The throttle only spares refreshes while data keeps coming: before a
  // read that waits, the terminal shows the last line read.
  reader.set_before_wait([&] {
    ShowCounter();
    screen_->Refresh();
    last_refresh = Now();
  });
  int64_t reads_seen = 0;
  uint64_t last_look = 0;
  // Now and then, and after every read of the input: an interrupt ends the
  // copy, and the counter reaches the terminal at most every kRefreshMs.
  auto look = [&] {
    if (lines_ - last_look < kLinesBetweenLooks &&
        reader.reads() == reads_seen) {
      return false;
    }
    last_look = lines_;
    reads_seen = reader.reads();
    if (platform::InterruptPending()) return true;
    int64_t now = Now();
    if (now - last_refresh >= kRefreshMs) {
      ShowCounter();
      screen_->Refresh();
      last_refresh = now;
      if (env_.progress) env_.progress->Count(lines_, now);
    }
    return false;
  };
  helped_ = StartHelper(input_stat, &reader);
  for (;;) {
    // Ordinary lines straight from the input block, as many as there are.
    std::string_view pending = reader.Pending();
    if (!pending.empty()) {
      std::optional<RunResult> end;
      const Next next = helped_
                            ? CopyPlainWithHelper(&reader, pending, look, &end)
                            : CopyPlain(&reader, pending, look, &end);
      if (end) return *std::move(end);
      if (next == Next::kMore) continue;
    }
    // The block put aside is written before any other line or read.
    platform::Status rc = output_->WriteAside();
    if (!rc.ok()) return FileFailed(rc, FileRole::kOutput, Step::kWriteLine);
    // Anything else: one line by the line rules.
    bool at_end = false;
    rc = reader.AtEnd(&at_end);
    if (!rc.ok()) return FileFailed(rc, FileRole::kInput, Step::kReadLine);
    if (at_end) break;
    std::string_view line;
    rc = reader.ReadLine(&line);
    if (!rc.ok()) return FileFailed(rc, FileRole::kInput, Step::kReadLine);
    ++lines_;
    rc = output_->AppendLine(line.substr(0, TrimmedLength(line)));
    if (!rc.ok()) return FileFailed(rc, FileRole::kOutput, Step::kWriteLine);
    if (look()) return Interrupted();
  }
  ShowCounter();
  screen_->Refresh();
  platform::Status rc = output_->Flush();
  if (rc.Is(EINTR)) return Interrupted();
  output_.reset();
  platform::Status close_rc = env_.fs->Close(out_fd_);
  out_fd_ = -1;
  if (rc.ok()) rc = close_rc;
  env_.fs->Close(in_fd_);
  in_fd_ = -1;
  if (!rc.ok())
    return Fail(FailureMessage(rc, FileRole::kOutput), Step::kClose);
  RunResult result;
  result.lines = lines_;
  return result;
}

bool Run::StartHelper(const struct stat& input_stat, LineReader* reader) {
  if (platform::UsableCores() < 2 || !S_ISREG(input_stat.st_mode)) {
    return false;
  }
  spare_memory_.reset(
      new (std::nothrow) char[kMemoryAlignment + kInputBlockBytes +
                              kOutputBlockBytes]);
  if (spare_memory_ == nullptr || !helper_.Start()) return false;
  char* spare_input = PageAligned(spare_memory_.get());
  reader->set_spare(spare_input);
  output_->set_spare(spare_input + kInputBlockBytes);
  return true;
}

template <typename Look>
Run::Next Run::CopyPlain(LineReader* reader, std::string_view pending,
                         Look& look, std::optional<RunResult>* end) {
  PlainCopy copy = CopyPlainLines(pending, output_->room(),
                                  output_->room_size(), kLinesBetweenLooks);
  reader->Consume(copy.consumed);
  output_->Commit(copy.produced);
  lines_ += copy.lines;
  if (copy.out_full) {
    platform::Status rc = output_->Flush();
    if (!rc.ok()) {
      *end = FileFailed(rc, FileRole::kOutput, Step::kWriteLine);
      return Next::kMore;
    }
  }
  if (copy.lines == 0 && !copy.out_full) return Next::kLineRules;
  if (look()) *end = Interrupted();
  return Next::kMore;
}

template <typename Look>
Run::Next Run::CopyPlainWithHelper(LineReader* reader, std::string_view pending,
                                   Look& look, std::optional<RunResult>* end) {
  helper_.Begin({pending, output_->room(), output_->room_size(),
                 kLinesBetweenLooks, pieces_, kMaxPieces});
  // The file calls, in the order of the file's data: the output before it
  // is read on. A failed read waits for the call that needs its block, so
  // that the lines before it are all written, as without the helper.
  platform::Status rc = output_->WriteAside();
  if (rc.ok()) reader->ReadAhead();
  const size_t count = helper_.Wait();
  if (!rc.ok()) {
    // The lines the helper copied after the block that failed are dropped.
    *end = FileFailed(rc, FileRole::kOutput, Step::kWriteLine);
    return Next::kMore;
  }
  for (size_t i = 0; i < count; ++i) {
    const PlainCopy& copy = pieces_[i];
    reader->Consume(copy.consumed);
    output_->Commit(copy.produced);
    lines_ += copy.lines;
    if (copy.out_full) output_->PutAside();
    if (copy.lines == 0 && !copy.out_full) {
      return Next::kLineRules;
    }
    if (look()) {
      *end = Interrupted();
      return Next::kMore;
    }
    // A piece that stopped short stopped at a line the line rules must
    // take: another copy there would copy nothing.
    if (copy.lines < kLinesBetweenLooks && !copy.out_full) {
      return Next::kLineRules;
    }
  }
  return Next::kMore;
}

}  // namespace

RunResult RunTrimmer(const TrimmerEnv& env) {
  Run run(env);
  RunResult result = run.Go();
  if (env.progress) env.progress->End();
  return result;
}

int ExitStatusOf(RunEnd end) { return end == RunEnd::kDone ? 0 : 1; }

}  // namespace spaces
