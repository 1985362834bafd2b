#include "velmoran/named_sort.h"

#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "terminal/terminal_line.h"
#include "velmoran/control.h"
#include "velmoran/fatal_error.h"
#include "velmoran/progress.h"
#include "velmoran/sort/line_sort.h"
#include "velmoran/sort/work_directory.h"
#include "velmoran/sort_memory.h"
#include "velmoran/standard_streams.h"
#include "velmoran/taglines/error_number.h"
#include "velmoran/text_sort.h"

namespace velmoran {
namespace {

// The fatal error report of `number` as Control makes it; 32.
int ReportStreamFailure(int number) {
  char report[kFatalErrorReportSize];
  size_t length = FormatFatalErrorReport(number, report);
  WriteStandardError(std::string_view(report, length));
  return kExitFatalError;
}

// What a "-" for standard input or output that was closed gives.
constexpr int kClosedInputError = 24;
constexpr int kClosedOutputError = 223;

}  // namespace

void WriteStandardError(std::string_view text) {
  platform::WriteAllUnlessEnding(STDERR_FILENO, text);
}

void WriteStandardOutput(std::string_view text) {
  platform::WriteAllUnlessEnding(STDOUT_FILENO, text);
}

namespace {

// Where the work files go: -T, else "TMP" as the form reads it, else
// "TMPDIR", else the current directory. *given is set for -T and "TMPDIR",
// which must name a directory.
WorkDirectory ChooseWorkDirectory(const platform::CommandLine& line,
                                  const std::optional<std::string>& tmp,
                                  bool* given) {
  std::optional<std::string> dir = line.temporary_directory;
  if (!dir && !tmp) {
    // An empty TMPDIR is as none, as the shell's tools take it.
    const char* tmpdir = ::getenv("TMPDIR");
    if (tmpdir != nullptr && *tmpdir != '\0') dir = tmpdir;
  }
  *given = dir.has_value();
  if (!dir) return WorkDirectoryFromTmp(tmp);
  // An empty -T names no directory: it fails as a missing one.
  std::string path = *dir;
  if (!path.empty() && path.back() != '/') path += '/';
  return WorkDirectory{path, path};
}

bool IsDirectory(platform::FileSystem* fs, const std::string& path) {
  platform::Result<int> fd = fs->Open(path, O_PATH | O_DIRECTORY, 0);
  if (!fd.ok()) return false;
  platform::IgnoreError(fs->Close(*fd));  // opened only to be looked at
  return true;
}

// The lines of a run from the command line: its files and its options.
class NamedLines {
 public:
  explicit NamedLines(platform::FileSystem* fs) : fs_(fs) {}

  // A description for input `path` (`standard_input`: what "-" was),
  // read a piece of at most `piece_size` bytes at a time.
  TaglineFile* AddInput(const std::string& path, bool standard_input,
                        uint32_t piece_size = kFilePieceSize) {
    auto slot = std::make_unique<Slot>();
    std::memset(slot->name, ' ', sizeof slot->name);
    slot->file = std::make_unique<TaglineFile>("TAGLINE-FILE-IN", slot->name,
                                               slot->area, fs_, piece_size);
    slot->file->UseGivenPath(path, standard_input);
    files_.push_back(slot->file.get());
    slots_.push_back(std::move(slot));
    return files_.back();
  }
  // An input described elsewhere (not owned).
  void AddOpened(TaglineFile* file) { files_.push_back(file); }

  // The input that the output `path` is, by its name or else as the same
  // file; null when none is.
  TaglineFile* SameAsOutput(const std::string& path) {
    for (TaglineFile* file : files_) {
      if (file->path() == path) return file;
    }
    struct stat st;
    if (!fs_->Stat(path, &st).ok()) return nullptr;
    for (TaglineFile* file : files_) {
      const FileIdentity& id = file->identity();
      if (id.valid && id.dev == st.st_dev && id.ino == st.st_ino) return file;
    }
    return nullptr;
  }

 private:
  struct Slot {
    char name[kNameLength];
    char area[kRecordSize];
    std::unique_ptr<TaglineFile> file;
  };
  platform::FileSystem* fs_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<TaglineFile*> files_;  // every input, in order
};

// The sink of the line sort: the output opened over the input it is, found
// once every input has been read.
class NamedSink : public LineSink {
 public:
  NamedSink(TaglineFile* file, NamedLines* inputs, std::string path, bool lf,
            SortProgress* progress = nullptr)
      : file_(file),
        inputs_(inputs),
        path_(std::move(path)),
        lf_(lf),
        progress_(progress) {}
  platform::Status Open(const std::string& work_dir) override {
    sink_ = std::make_unique<TextSink>(file_, inputs_->SameAsOutput(path_), lf_,
                                       progress_);
    return sink_->Open(work_dir);
  }
  platform::Status Put(std::string_view bytes, bool line_end) override {
    return sink_->Put(bytes, line_end);
  }
  bool TakesLfLines() const override { return lf_; }
  platform::Status PutLines(std::string_view bytes, uint64_t lines) override {
    return sink_->PutLines(bytes, lines);
  }
  platform::Status Close() override { return sink_->Close(); }
  platform::Status CloseAfterFailure() override {
    return sink_ ? sink_->CloseAfterFailure() : platform::Status();
  }

 private:
  TaglineFile* file_;
  NamedLines* inputs_;
  std::string path_;
  bool lf_;
  SortProgress* progress_;
  std::unique_ptr<TextSink> sink_;
};

// Closes both after a failure already had: what the closes say is not
// reported, the failure is.
void CloseAfterFailure(LineSource* from, LineSink* to) {
  platform::IgnoreError(from->CloseAfterFailure());
  platform::IgnoreError(to->CloseAfterFailure());
}

// Copies the lines of `from` to `to`. Fails with EINTR at an interrupt, or
// with the error number of the failure as a program's own (both then
// closed after failure).
platform::Status CopyLines(LineSource* from, LineSink* to,
                           const std::string& work_dir) {
  platform::Status s = from->Open(work_dir);
  if (s.ok()) s = to->Open(work_dir);
  for (uint64_t n = 1; s.ok(); ++n) {
    std::string_view piece;
    bool line_end = false, at_end = false;
    s = from->Next(&piece, &line_end, &at_end);
    if (!s.ok() || at_end) break;
    s = to->Put(piece, line_end);
    if (s.ok() && platform::InterruptPending()) {
      CloseAfterFailure(from, to);
      return platform::Status::SystemError(platform::FsOp::kNone, EINTR);
    }
  }
  if (s.ok()) s = from->Close();
  if (s.ok()) s = to->Close();
  if (s.ok() && platform::InterruptPending()) {
    return platform::Status::SystemError(platform::FsOp::kNone, EINTR);
  }
  if (s.ok()) return {};
  CloseAfterFailure(from, to);
  return platform::Status::ProgramError(s.number() != 0 ? s.number()
                                                        : kLineSortWorkFile);
}

// Whether `output` names one of `inputs`, by its name or as the same
// file, as far as can be seen before they are opened.
bool NamesAnInput(platform::FileSystem* fs, const std::string& output,
                  const std::vector<std::string>& inputs) {
  struct stat out;
  const bool exists = fs->Stat(output, &out).ok();
  for (const std::string& path : inputs) {
    if (path == output) return true;
    struct stat in;
    if (exists && fs->Stat(path, &in).ok() && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino) {
      return true;
    }
  }
  return false;
}

// The piece each of `inputs` open at once in a merge is read by: together
// at most half of `budget`, a power of two from a block to a whole piece.
uint32_t MergePieceSize(size_t budget, size_t inputs) {
  const size_t share = budget / 2 / std::max<size_t>(inputs, 1);
  uint32_t piece = kFileBlockSize;
  while (piece < kFilePieceSize && size_t{piece} * 2 <= share) piece *= 2;
  return piece;
}

// The status of a check that failed to run: GNU sort's 2.
constexpr int kExitCheckTrouble = 2;
constexpr int kExitDisorder = 1;

// A failure of a run from the command line: its report, and the status
// that goes with it (a check's 2 for a fatal error).
int FailNamed(bool check, int number) {
  const int status = ReportStreamFailure(number);
  return check && status == kExitFatalError ? kExitCheckTrouble : status;
}

// What a sort of lines from the command line works with, set up by
// SortNamed: the first input is open in `state`.
struct LinesRun {
  const platform::CommandLine& line;
  platform::FileSystem* fs;
  const WorkDirectory& work;
  ProgramState* state;
  const std::vector<std::string>& paths;  // the inputs, "-" as its copy
  const std::string& merge_path;          // where the lines go first
  const std::string& output_path;         // where they end
  SortProgress* shown;                    // the progress line, or none
  bool lf;                                // Linux text
  bool whole;                             // an output written whole
  bool check() const {
    return line.check != platform::CommandLine::Check::kNone;
  }
};

// The status of a sort of lines that found `result` out of order.
int DisorderStatus(const LinesRun& run, const LineSortResult& result) {
  if (run.line.check != platform::CommandLine::Check::kQuiet) {
    WriteStandardError("velmoran: " + run.line.inputs[result.source] + ":" +
                       std::to_string(result.line) +
                       ": disorder: " + result.text + "\n");
  }
  return run.check() ? kExitDisorder : kExitCheckTrouble;
}

// The lines of a merge written to a work file first, since the output is
// one of its inputs, copied over that input once the merge is complete.
int CopyStagedOutput(const LinesRun& run, NamedLines* inputs) {
  TextSource merged(inputs->AddInput(run.merge_path, false), run.lf);
  TaglineFile* out = run.state->tagline_file_out.get();
  out->UseGivenPath(run.output_path);
  NamedSink over(out, inputs, run.output_path, run.lf);
  const platform::Status rc = CopyLines(&merged, &over, run.work.directory);
  if (rc.Is(EINTR)) {
    platform::ClearInterruptPending();
    return kExitInterrupt;
  }
  if (!rc.ok()) return FailNamed(run.check(), rc.number());
  return kExitNormal;
}

// Sorts, merges or checks the lines of `run`'s inputs; the status the run
// ends with (kExitNormal when the output, if any, is complete).
int SortLinesNamed(const LinesRun& run) {
  const platform::CommandLine& line = run.line;
  const bool check = run.check();
  const std::vector<std::string>& paths = run.paths;
  SortProgress* shown = run.shown;
  const bool lf = run.lf;
  // Buffers as large as an input's piece are mapped on their own and
  // given back whole when freed: the inputs, read one after another, each
  // take their piece where the last one's was, and the heap does not grow
  // by the pieces of those read before.
  ::mallopt(M_MMAP_THRESHOLD, kFilePieceSize / 2);
  // The budget from what is mapped now, the first input with it. A merge
  // holds every input open at once: their pieces come out of it.
  SortMemory memory = ProcessSortMemory(line.buffer_size, line.parallel);
  uint32_t piece_size = kFilePieceSize;
  if (line.merge && paths.size() > 1) {
    piece_size = MergePieceSize(memory.budget, paths.size());
    const size_t pieces = size_t{piece_size} * (paths.size() - 1);
    memory.budget -= std::min(memory.budget / 2, pieces);
  }
  NamedLines inputs(run.fs);
  std::vector<std::unique_ptr<TextSource>> sources;
  LineSortRequest request;
  for (size_t i = 0; i < paths.size(); ++i) {
    TaglineFile* f = run.state->tagline_file_in.get();
    if (i == 0) {
      inputs.AddOpened(f);
    } else {
      f = inputs.AddInput(paths[i], line.inputs[i] == "-", piece_size);
    }
    sources.push_back(std::make_unique<TextSource>(f, lf, shown));
    request.sources.push_back(sources.back().get());
  }
  run.state->tagline_file_out->UseGivenPath(run.merge_path);
  if (run.whole) run.state->tagline_file_out->WriteWholeOrNothing();
  NamedSink sink(run.state->tagline_file_out.get(), &inputs, run.merge_path, lf,
                 shown);
  request.sink = check ? nullptr : &sink;
  request.order.descending = line.descending;
  request.order.fold = line.ignore_case;
  request.order.padded = !lf;
  request.unique = line.unique;
  request.mode = check        ? LineMode::kCheck
                 : line.merge ? LineMode::kMerge
                              : LineMode::kSort;
  LineSortEnvironment line_env;
  line_env.fs = run.fs;
  line_env.work_dir = run.work.directory;
  line_env.budget = memory.budget;
  line_env.threads = memory.threads;
  if (shown != nullptr) {
    line_env.phase = [shown](SortPhase phase) { shown->Begin(phase); };
    shown->Start();
  }
  const LineSortResult result = SortLines(request, line_env);
  if (shown != nullptr) shown->End();
  if (result.end == SortEnd::kInterrupted) {
    platform::ClearInterruptPending();
    return kExitInterrupt;
  }
  if (result.disorder) return DisorderStatus(run, result);
  if (result.end == SortEnd::kFailed) {
    return FailNamed(check, result.error_number);
  }
  if (run.merge_path != run.output_path) return CopyStagedOutput(run, &inputs);
  return kExitNormal;
}

}  // namespace

int SortNamed(const platform::CommandLine& line,
              const platform::ClosedStandardStreams& closed) {
  const bool check = line.check != platform::CommandLine::Check::kNone;
  auto fail = [check](int number) { return FailNamed(check, number); };
  for (const std::string& name : line.inputs) {
    if (name == "-" && closed.input) return fail(kClosedInputError);
  }
  if (!check && line.output == "-" && closed.output) {
    return fail(kClosedOutputError);
  }
  RunEnvironment env;
  env.fs = platform::RealFileSystem();
  SortEnvironment sort_env;
  sort_env.fs = env.fs;
  if (const char* tmp = ::getenv("TMP")) sort_env.tmp = tmp;
  sort_env.memory = RealBlockMemory();
  bool given_dir = false;
  WorkDirectory work = ChooseWorkDirectory(line, sort_env.tmp, &given_dir);
  if (given_dir) {
    if (!IsDirectory(env.fs, work.directory)) return fail(kClosedOutputError);
    sort_env.work_directory = work;
  }
  // The progress line on standard error, when it is a terminal (drawn only
  // while the sort is in its foreground).
  SortProgress progress(SortProgress::Output{
      .show =
          [](std::string_view text) {
            terminal::DrawTerminalLine(STDERR_FILENO,
                                       "velmoran: " + std::string(text));
          },
      .clear = [] { terminal::EraseTerminalLine(STDERR_FILENO); },
      .now_ms = {},
      .look_around = {}});
  const bool show_progress = !line.quiet && ::isatty(STDERR_FILENO) == 1;
  env.sort = [&](const TaglineSort& files) {
    TaglineSort told = files;
    if (show_progress) told.progress = &progress;
    // The budget is read as the sort starts, from what is mapped then.
    const SortLimits limits =
        ProcessSortLimits(line.buffer_size, line.parallel);
    SortEnvironment within = sort_env;
    if (limits.bounded) within.memory = PlainBlockMemory();
    return SortTaglines(told, within, limits);
  };
  env.report = WriteStandardError;

  StandardStreams streams(env.fs, work.directory);
  std::vector<std::string> paths = line.inputs;
  for (std::string& path : paths) {
    if (path != "-") continue;
    platform::Status rc = streams.PrepareInput(STDIN_FILENO, &path);
    if (rc.Is(EINTR)) return kExitInterrupt;
    if (!rc.ok()) return fail(CopyStreamErrorNumber(rc));
  }
  std::string output_path = line.output;
  if (!check && line.output == "-") {
    platform::Status rc = streams.PrepareOutput(&output_path);
    if (!rc.ok()) return fail(CopyStreamErrorNumber(rc));
  }
  // A merge writes as it reads, and an input found out of order must leave
  // the output untouched: the output is written whole or not at all
  // (standard output is written so already). An output that is one of the
  // inputs, which the merge still reads, is written to an unnamed work file
  // first and copied over the input once the merge is complete.
  const bool whole = !check && line.merge && line.output != "-";
  StandardStreams staged(env.fs, work.directory);
  std::string merge_path = output_path;
  if (whole && NamesAnInput(env.fs, output_path, paths)) {
    platform::Status rc = staged.PrepareOutput(&merge_path);
    if (!rc.ok()) return fail(CopyStreamErrorNumber(rc));
  }

  // The first input is opened at once: its first line end tells how every
  // input is read.
  ProgramState state;
  state.tagline_file_in = std::make_unique<TaglineFile>(
      "TAGLINE-FILE-IN", state.filename_in, state.tagline_in_area, env.fs);
  state.tagline_file_out = std::make_unique<TaglineFile>(
      "TAGLINE-FILE-OUT", state.filename_out, state.tagline_out_area, env.fs);
  state.setup_done = true;
  TaglineFile* first = state.tagline_file_in.get();
  first->UseGivenPath(paths[0], line.inputs[0] == "-");
  first->OpenInput(work.directory);
  if (!first->ok()) {
    if (platform::InterruptPending()) return kExitInterrupt;
    return fail(FileOperationErrorNumber(*first));
  }
  using LineEnds = platform::CommandLine::LineEnds;
  const bool lf =
      line.line_ends == LineEnds::kLf ||
      (line.line_ends == LineEnds::kAuto && first->FirstLineEndIsLf());
  const bool same_order = !line.unique && !line.ignore_case && !line.merge;
  int status;
  if (!lf && !check && same_order && paths.size() == 1) {
    // A tag-line file sorted as the form sorts it.
    NamedRun run{paths[0], output_path, line.descending,
                 /*standard_input=*/line.input == "-"};
    status = ControlNamed(&state, run, env);
  } else {
    const LinesRun run{.line = line,
                       .fs = env.fs,
                       .work = work,
                       .state = &state,
                       .paths = paths,
                       .merge_path = merge_path,
                       .output_path = output_path,
                       .shown = show_progress ? &progress : nullptr,
                       .lf = lf,
                       .whole = whole};
    status = SortLinesNamed(run);
    if (status != kExitNormal) return status;
  }
  if (status == kExitNormal && !check && line.output == "-") {
    platform::Status rc = streams.CopyOutput(STDOUT_FILENO);
    if (rc.Is(EINTR)) return kExitInterrupt;
    if (!rc.ok()) return ReportStreamFailure(CopyOutErrorNumber(rc));
  }
  return status;
}

}  // namespace velmoran
