#include "velmoran/control.h"

#include "platform/interrupt.h"
#include "platform/try_grow.h"
#include "velmoran/fatal_error.h"

namespace velmoran {

TransferRecord FillTransferRecord(const ProgramState& state) {
  TransferRecord record;
  std::memcpy(record.filename_in(), state.filename_in, kFilenameLength);
  std::memcpy(record.filename_out(), state.filename_out, kFilenameLength);
  record.ascending_order() = state.ascending_order;
  record.descending_order() = state.descending_order;
  return record;
}

void CopyTransferRecord(const TransferRecord& record, ProgramState* state) {
  std::memcpy(state->filename_in, record.filename_in(), kFilenameLength);
  std::memcpy(state->filename_out, record.filename_out(), kFilenameLength);
  state->ascending_order = record.ascending_order();
  state->descending_order = record.descending_order();
}

namespace {

// Where the cursor is left at the end of a run: just below the form, so
// that a report and the shell's prompt come under it.
constexpr int kEndRow = 16;

bool AllSpaces(const char* field) {
  for (int i = 0; i < kFilenameLength; ++i) {
    if (field[i] != ' ') return false;
  }
  return true;
}

// One pass of the program over its state, as Control and ControlNamed
// make it.
class Pass {
 public:
  Pass(ProgramState* state, const RunEnvironment& env)
      : state_(state), env_(env) {}

  int Control() {
    if (!SetUp()) {
      // No memory even for the file descriptions: the failure of a file's
      // bookkeeping, before anything is shown or opened.
      return FatalError(kCodeNoMemory);
    }
    TransferRecord record = FillTransferRecord(*state_);
    EntryForm form(env_.screen, env_.keyboard, env_.form_options);
    form.Display(record);
    if (ServicePoint()) return EndRun(kExitInterrupt);
    EntryForm::Outcome outcome = form.Accept(&record);
    if (outcome == EntryForm::Outcome::kAbort) {
      // The cursor stays at the start of row 25 and nothing is opened.
      return EndRun(kExitNormal, /*keep_cursor=*/true);
    }
    if (env_.session) env_.session->StopReadingKeys();
    if (outcome == EntryForm::Outcome::kInterrupted) {
      platform::ClearInterruptPending();
      return EndRun(kExitInterrupt);
    }
    if (ServicePoint()) return EndRun(kExitInterrupt);
    CopyTransferRecord(record, state_);

    if (AllSpaces(state_->filename_in) || AllSpaces(state_->filename_out)) {
      return EndRun(state_->return_code);
    }
    int code = state_->descending_order == ' ' ? AscendingRoutine()
                                               : DescendingRoutine();
    if (code != kExitNormal) return code;
    return EndRun(state_->return_code);
  }

  int ControlNamed(const NamedRun& run) {
    if (!SetUp()) return FatalError(kCodeNoMemory);
    if (ServicePoint()) return EndRun(kExitInterrupt);
    state_->tagline_file_in->UseGivenPath(run.input, run.standard_input);
    state_->tagline_file_out->UseGivenPath(run.output);
    int code = run.descending ? DescendingRoutine() : AscendingRoutine();
    if (code != kExitNormal) return code;
    return EndRun(state_->return_code);
  }

 private:
  // First-time set-up: the file descriptions refer to their name fields
  // and record areas. False when there is no memory for them.
  bool SetUp() {
    if (state_->setup_done) return true;
    const platform::Status made = platform::TryGrow([&] {
      state_->tagline_file_in =
          std::make_unique<TaglineFile>("TAGLINE-FILE-IN", state_->filename_in,
                                        state_->tagline_in_area, env_.fs);
      state_->tagline_file_out = std::make_unique<TaglineFile>(
          "TAGLINE-FILE-OUT", state_->filename_out, state_->tagline_out_area,
          env_.fs);
    });
    if (!made.ok()) {
      state_->tagline_file_in.reset();
      return false;
    }
    state_->setup_done = true;
    return true;
  }

  // The fatal error report of `number`, then the end of run.
  int FatalError(int number) {
    LeaveScreen(false);
    char report[kFatalErrorReportSize];
    size_t length = FormatFatalErrorReport(number, report);
    if (env_.report) env_.report(std::string_view(report, length));
    return EndRun(kExitFatalError);
  }

  // True when an interrupt is pending; it is cleared.
  bool ServicePoint() {
    if (!platform::InterruptPending()) return false;
    platform::ClearInterruptPending();
    return true;
  }

  // 0010-ASCENDING-ROUTINE.
  int AscendingRoutine() { return StartSort(AscendingKey()); }
  // 0010-DESCENDING-ROUTINE.
  int DescendingRoutine() { return StartSort(DescendingKey()); }

  // Runs the sort of the two files by `key`. Returns 0 when it completed,
  // otherwise the exit status of the end of run it led to.
  int StartSort(const KeyDefinition& key) {
    SortResult result = env_.sort(TaglineSort{
        state_->tagline_file_in.get(), state_->tagline_file_out.get(), key});
    switch (result.end) {
      case SortEnd::kCompleted:
        return kExitNormal;
      case SortEnd::kInterrupted:
        platform::ClearInterruptPending();
        return EndRun(kExitInterrupt);
      case SortEnd::kFailed:
        return FatalError(result.error_number);
    }
    return EndRun(kExitFatalError);
  }

  void LeaveScreen(bool keep_cursor) {
    if (left_screen_) return;
    left_screen_ = true;
    if (env_.screen == nullptr) return;
    if (!keep_cursor) env_.screen->MoveCursor(kEndRow, 1);
    env_.screen->Refresh();
    if (env_.session) env_.session->LeaveScreen(terminal::Echo::kRestored);
  }

  // The end of run: the close-on-exit step, then the screen goes back to the
  // system. The signal handlers stay until the process exits: a signal that
  // comes after the end only sets the flag, so it cannot turn a finished run
  // into a death by that signal. Returns `code` as the exit status.
  int EndRun(int code, bool keep_cursor = false) {
    // A failure of either close is not reported.
    for (TaglineFile* f :
         {state_->tagline_file_in.get(), state_->tagline_file_out.get()}) {
      if (f != nullptr && f->is_open()) f->CloseAfterFailure();
    }
    LeaveScreen(keep_cursor);
    return code;
  }

  ProgramState* state_;
  const RunEnvironment& env_;
  bool left_screen_ = false;
};

}  // namespace

int Control(ProgramState* state, const RunEnvironment& env) {
  return Pass(state, env).Control();
}

int ControlNamed(ProgramState* state, const NamedRun& run,
                 const RunEnvironment& env) {
  return Pass(state, env).ControlNamed(run);
}

}  // namespace velmoran
