#include "spaces/trimmer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <optional>

#include "platform/interrupt.h"
#include "platform/worker_threads.h"
#include "spaces/teletype.h"
#include "spaces/count_field.h"
#include "spaces/failure_report.h"
#include "spaces/file_names.h"
#include "spaces/line_reader.h"
#include "spaces/linux_text.h"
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

using terminal::CursorShape;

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
      : env_(env), screen_(env.screen), teletype_(env.screen) {}
  ~Run() { CloseAll(); }

  RunResult Go();
  // Notes the files opened in *result.
  void NoteFiles(RunResult* result) const {
    if (input_known_) result->input_file = IdOf(input_stat_);
    if (output_known_) result->output_file = IdOf(output_stat_);
  }

 private:
  static FileId IdOf(const struct stat& st) {
    return FileId{true, st.st_dev, st.st_ino};
  }
  RunResult Fail(const char* message, Step step) {
    ShowCounter();
    screen_->Refresh();
    CloseAll();
    RunResult result;
    result.end = RunEnd::kFailed;
    result.report = FailureReport({message, step});
    result.message = message;
    result.step = step;
    result.lines = lines_;
    return result;
  }
  // A file operation failed: an open, read or write that a signal ended
  // while the interrupt flag was set ends the run as an interrupt; every
  // other failure is reported.
  RunResult FileFailed(const platform::Status& failure, FileRole role,
                       Step step) {
    using platform::FsOp;
    if (role == FileRole::kInput) {
      // The write of lines read before, on the writer thread, that
      // failed came first.
      if (RunResult r; EarlierWriteFailed(&r)) return r;
    }
    const FsOp op = failure.op();
    if (failure.Is(EINTR) &&
        (op == FsOp::kOpen || op == FsOp::kRead || op == FsOp::kWrite)) {
      return Interrupted();
    }
    return Fail(FailureMessage(failure, role), step);
  }
  // A write failed: it is reported with the step and the count of lines
  // read of the piece of the output it failed in, as the program's thread
  // would have met it.
  RunResult WriteFailed(const WriteFailure& failure) {
    lines_ = failure.lines;
    return FileFailed(failure.status, FileRole::kOutput,
                      failure.last ? Step::kClose : Step::kWriteLine);
  }
  // Whether a write on the writer thread failed, of the pieces of the
  // output ended so far (waiting for them to be written); then *result is
  // its report.
  bool EarlierWriteFailed(RunResult* result) {
    if (output_ == nullptr) return false;
    WriteFailure failure = output_->Drain();
    if (failure.status.ok() || failure.status.Is(EINTR)) return false;
    *result = WriteFailed(failure);
    return true;
  }
  // A read of the input failed, or was not made: the write before it
  // failed.
  RunResult ReadFailed(const platform::Status& failure) {
    if (!wait_write_.status.ok()) return WriteFailed(wait_write_);
    return FileFailed(failure, FileRole::kInput, Step::kReadLine);
  }
  RunResult Break() {
    CloseAll();
    screen_->Refresh();
    RunResult result;
    result.end = RunEnd::kBreak;
    result.lines = lines_;
    return result;
  }
  // The copy of the open files: set up, every line, and the end.
  RunResult Copy();
  // Now and then, and after every read of the input: whether an interrupt
  // ends the copy; the counter reaches the terminal at most every
  // kRefreshMs.
  bool Look(const LineReader& reader);
  // Copies every line; nothing at the end of the input, or how the run
  // ended early (a failure or an interrupt).
  std::optional<RunResult> CopyLines(LineReader* reader);
  // As CopyLines, for Linux text.
  std::optional<RunResult> CopyLinuxText(LineReader* reader);
  // Whether the input is read as Linux text (kAuto: by its first bytes).
  platform::Status ChooseLinuxText(LineReader* reader,
                                   bool* linux_text);
  // Writes what is left, closes both files and tells how the run ended.
  RunResult EndCopy();
  // The files named on the command line, opened; then the copy.
  RunResult OpenNamed();
  // The copy ends at an interrupt: the lines so far stay written.
  RunResult Interrupted() {
    if (RunResult r; EarlierWriteFailed(&r)) return r;
    ShowCounter();
    teletype_.Write("*Break*");
    return Break();
  }
  // Draws the counter line for the lines read so far (none: nothing).
  void ShowCounter() {
    if (lines_ == 0 || shown_ == lines_) return;
    screen_->Put(kCounterRow, kCounterCol, CounterLine(lines_));
    teletype_.MoveTo(kCounterRow + 1, 1);
    shown_ = lines_;
  }
  // Whether the output's blocks are written by a thread of their own.
  bool UseWriterThread() const {
    if (!S_ISREG(output_stat_.st_mode)) return false;
    switch (env_.output_writes) {
      case OutputWrites::kAuto:
        return platform::UsableCores() >= 2;
      case OutputWrites::kOneThread:
        return false;
      case OutputWrites::kWriterThread:
        return true;
    }
    return false;
  }
  int64_t Now() const { return env_.now_ms ? env_.now_ms() : SteadyMs(); }
  // Writes out what is buffered and closes both files; errors are not
  // reported here (the run has already failed, or they were looked at).
  // After an interrupt only what the output takes without waiting is
  // written: all of it for a file, for a pipe nobody reads what fits.
  void CloseAll() {
    if (output_ != nullptr) {
      output_->Flush(lines_, /*last=*/true);
      output_->End();
    }
    output_.reset();
    if (out_fd_ >= 0) platform::IgnoreError(env_.fs->Close(out_fd_));
    if (in_fd_ >= 0) platform::IgnoreError(env_.fs->Close(in_fd_));
    out_fd_ = in_fd_ = -1;
  }

  const TrimmerEnv& env_;
  terminal::Screen* screen_;
  Teletype teletype_;
  std::unique_ptr<char[]> memory_;
  std::unique_ptr<OutputBuffer> output_;
  int in_fd_ = -1;
  int out_fd_ = -1;
  // What the two files are, from their opens: a regular file's reads and
  // writes never wait, so they need no wait that an interrupt can end.
  struct stat input_stat_ = {};
  struct stat output_stat_ = {};
  bool input_known_ = false;
  bool output_known_ = false;
  // Where the copy's count goes; none when it would be drawn into the
  // output.
  ProgressLine* progress_ = nullptr;
  uint64_t lines_ = 0;
  uint64_t shown_ = 0;
  // The write of the lines read before the last read that waited.
  WriteFailure wait_write_;
  // The copy's pace: when the terminal was last brought up to date, and
  // the reads and lines at the last look.
  int64_t last_refresh_ = 0;
  int64_t reads_seen_ = 0;
  uint64_t last_look_ = 0;
};

RunResult Run::Go() {
  memory_.reset(new (std::nothrow) char[kMemoryAlignment + kInputBlockBytes +
                                        kOutputBlockBytes + kMaxLineBytes]);
  if (memory_ == nullptr) return Fail(kOutOfStringSpace, Step::kClaimMemory);

  if (env_.named) return OpenNamed();
  screen_->Clear();
  screen_->SetCursorShape(CursorShape::kHidden);
  NameEntry entry(&teletype_, env_.keyboard);
  std::string input_name;
  std::string output_name;
  teletype_.MoveTo(kInputPromptRow, kPromptCol);
  EntryEnd end = entry.Run("File Name for Input: ", &input_name);
  if (end == EntryEnd::kBreak) return Break();
  if (end == EntryEnd::kEndOfInput) {
    return Fail(kInputPastEndOfFile, Step::kInputNameEntry);
  }
  teletype_.MoveTo(kOutputPromptRow, kPromptCol);
  end = entry.Run("File Name for Output: ", &output_name);
  if (end == EntryEnd::kBreak) return Break();
  if (end == EntryEnd::kEndOfInput) {
    return Fail(kInputPastEndOfFile, Step::kOutputNameEntry);
  }
  screen_->Refresh();

  // No keys are read from here on: Ctrl-C now interrupts, also an open that
  // waits for the other end of a FIFO.
  if (env_.session) env_.session->StopReadingKeys();
  platform::Status rc =
      OpenInputFile(env_.fs, input_name, &in_fd_, &input_stat_);
  if (!rc.ok()) return FileFailed(rc, FileRole::kInput, Step::kOpenInput);
  input_known_ = true;
  rc = OpenOutputFile(env_.fs, output_name, input_stat_,
                      NewOutputMode(input_stat_), &out_fd_, &output_stat_);
  if (!rc.ok()) return FileFailed(rc, FileRole::kOutput, Step::kOpenOutput);
  output_known_ = true;
  return Copy();
}

RunResult Run::OpenNamed() {
  // The descriptors handed over are the run's from here on.
  in_fd_ = env_.input_fd;
  out_fd_ = env_.output_fd;
  platform::Status rc;
  const bool standard_input = in_fd_ >= 0;
  if (standard_input) {
    rc = env_.fs->FStat(in_fd_, &input_stat_);
  } else {
    rc = OpenInputFile(env_.fs, env_.input_name, &in_fd_, &input_stat_,
                       NameSource::kGiven);
  }
  if (!rc.ok()) return FileFailed(rc, FileRole::kInput, Step::kOpenInput);
  input_known_ = true;
  if (out_fd_ >= 0) {
    rc = CheckOpenOutput(env_.fs, out_fd_, input_stat_, &output_stat_);
  } else {
    const mode_t new_mode =
        standard_input ? kStandardInputOutputMode : NewOutputMode(input_stat_);
    rc = OpenOutputFile(env_.fs, env_.output_name, input_stat_, new_mode,
                        &out_fd_, &output_stat_, NameSource::kGiven);
  }
  if (!rc.ok()) return FileFailed(rc, FileRole::kOutput, Step::kOpenOutput);
  output_known_ = true;
  return Copy();
}

RunResult Run::Copy() {
  // The blocks start on a page: the kernel copies into and out of them
  // about twice as fast as at an address a few bytes off.
  char* input_block = PageAligned(memory_.get());
  char* output_block = input_block + kInputBlockBytes;
  char* line_store = output_block + kOutputBlockBytes;
  const size_t block = env_.input_block_bytes == 0
                           ? kInputBlockBytes
                           : std::min(env_.input_block_bytes, kInputBlockBytes);
  LineReader reader(env_.fs, in_fd_, input_block, block, line_store,
                    S_ISREG(input_stat_.st_mode));
  output_ = std::make_unique<OutputBuffer>(env_.fs, out_fd_, output_block,
                                           kOutputBlockBytes,
                                           S_ISREG(output_stat_.st_mode));
  if (UseWriterThread()) {
    output_->UseWriterThread(env_.writer_block_bytes == 0
                                 ? kWriterBlockBytes
                                 : env_.writer_block_bytes,
                             env_.writer_in_step);
  }
  last_refresh_ = Now();
  if (env_.progress_fd < 0 ||
      !IsFile(env_.fs, env_.progress_fd, IdOf(output_stat_))) {
    progress_ = env_.progress;
  }
  if (progress_) progress_->Start(last_refresh_);
  // The throttle and the output's blocks only spare refreshes and writes
  // while data keeps coming: before a read that waits, the terminal shows
  // the last line read, and the output holds every line read.
  reader.set_before_wait([this] {
    ShowCounter();
    screen_->Refresh();
    last_refresh_ = Now();
    wait_write_ = output_->WriteOut(lines_);
    return wait_write_.status;
  });
  bool linux_text = false;
  if (platform::Status rc = ChooseLinuxText(&reader, &linux_text);
      !rc.ok()) {
    return ReadFailed(rc);
  }
  std::optional<RunResult> ended =
      linux_text ? CopyLinuxText(&reader) : CopyLines(&reader);
  if (ended) return *ended;
  return EndCopy();
}

platform::Status Run::ChooseLinuxText(LineReader* reader,
                                      bool* linux_text) {
  using platform::LineEnds;
  *linux_text = env_.line_ends == LineEnds::kLf;
  if (env_.line_ends != LineEnds::kAuto) return {};
  std::string_view head;
  if (platform::Status rc = reader->LookAhead(&head); !rc.ok()) return rc;
  *linux_text = StartsLinuxText(head);
  return {};
}

std::optional<RunResult> Run::CopyLinuxText(LineReader* reader) {
  LinuxTextTrimmer text(env_.tabs);
  for (;;) {
    std::string_view in;
    if (platform::Status rc = reader->NextBytes(&in); !rc.ok()) {
      return ReadFailed(rc);
    }
    if (in.empty()) break;
    while (!in.empty()) {
      TextStep step;
      if (!text.Trim(in, output_->room(), output_->room_size(), &step).ok()) {
        return Fail(kOutOfStringSpace, Step::kReadLine);
      }
      reader->Consume(step.consumed);
      in.remove_prefix(step.consumed);
      output_->Commit(step.produced);
      lines_ += step.lines;
      if (step.out_full) {
        WriteFailure wrote = output_->Flush(lines_);
        if (!wrote.status.ok()) return WriteFailed(wrote);
      }
    }
    if (Look(*reader)) return Interrupted();
  }
  for (;;) {
    TextStep step = text.Finish(output_->room(), output_->room_size());
    output_->Commit(step.produced);
    lines_ += step.lines;
    if (!step.out_full) break;
    WriteFailure wrote = output_->Flush(lines_);
    if (!wrote.status.ok()) return WriteFailed(wrote);
  }
  return std::nullopt;
}

bool Run::Look(const LineReader& reader) {
  if (lines_ - last_look_ < kLinesBetweenLooks &&
      reader.reads() == reads_seen_) {
    return false;
  }
  last_look_ = lines_;
  reads_seen_ = reader.reads();
  if (platform::InterruptPending()) return true;
  int64_t now = Now();
  if (now - last_refresh_ >= kRefreshMs) {
    ShowCounter();
    screen_->Refresh();
    last_refresh_ = now;
    if (progress_) progress_->Count(lines_, now);
  }
  return false;
}

std::optional<RunResult> Run::CopyLines(LineReader* reader) {
  for (;;) {
    // Ordinary lines straight from the input block, as many as there are.
    std::string_view pending = reader->Pending();
    if (!pending.empty()) {
      PlainCopy copy =
          CopyPlainLines(pending, output_->room(), output_->room_size(),
                         kLinesBetweenLooks, env_.tabs);
      reader->Consume(copy.consumed);
      output_->Commit(copy.produced);
      lines_ += copy.lines;
      if (copy.out_full) {
        WriteFailure wrote = output_->Flush(lines_);
        if (!wrote.status.ok()) return WriteFailed(wrote);
      }
      if (copy.lines > 0 || copy.out_full) {
        if (Look(*reader)) return Interrupted();
        continue;
      }
    }
    // Anything else: one line by the line rules.
    bool at_end = false;
    platform::Status rc = reader->AtEnd(&at_end);
    if (!rc.ok()) return ReadFailed(rc);
    if (at_end) return std::nullopt;
    std::string_view line;
    rc = reader->ReadLine(&line);
    if (!rc.ok()) return ReadFailed(rc);
    ++lines_;
    WriteFailure wrote = output_->AppendLine(
        line.substr(0, TrimmedLength(line, env_.tabs)), lines_);
    if (!wrote.status.ok()) return WriteFailed(wrote);
    if (Look(*reader)) return Interrupted();
  }
}

RunResult Run::EndCopy() {
  ShowCounter();
  screen_->Refresh();
  WriteFailure wrote = output_->Flush(lines_, /*last=*/true);
  if (wrote.status.ok()) wrote = output_->Drain();
  // The write of an earlier block failed: reported as it would have been
  // when that block was written.
  if (!wrote.status.ok() && !wrote.last) return WriteFailed(wrote);
  platform::Status rc = wrote.status;
  if (rc.Is(EINTR)) return Interrupted();
  output_->End();
  output_.reset();
  platform::Status close_rc = env_.fs->Close(out_fd_);
  out_fd_ = -1;
  if (rc.ok()) rc = close_rc;
  platform::IgnoreError(env_.fs->Close(in_fd_));  // only read
  in_fd_ = -1;
  if (!rc.ok())
    return Fail(FailureMessage(rc, FileRole::kOutput), Step::kClose);
  RunResult result;
  result.lines = lines_;
  return result;
}

}  // namespace

RunResult RunTrimmer(const TrimmerEnv& env) {
  Run run(env);
  RunResult result = run.Go();
  run.NoteFiles(&result);
  if (env.progress) env.progress->End();
  return result;
}

int ExitStatusOf(RunEnd end) { return end == RunEnd::kDone ? 0 : 1; }

bool IsFile(platform::FileSystem* fs, int fd, const FileId& file) {
  struct stat st;
  return file.known && fs->FStat(fd, &st).ok() && st.st_dev == file.dev &&
         st.st_ino == file.ino;
}

bool IsFileOfRun(platform::FileSystem* fs, int fd, const RunResult& result) {
  return IsFile(fs, fd, result.input_file) ||
         IsFile(fs, fd, result.output_file);
}

}  // namespace spaces
