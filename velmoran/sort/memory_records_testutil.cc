/*
 * Keeps records in memory, logs the calls made and fails the one call its fault names. A call is
 * noted before Outcome gives its status, so a failing call still shows in the log. Both classes
 * track whether they are open, and CloseAfterFailure does nothing when they are not.
 */
#include "velmoran/sort/memory_records_testutil.h"

namespace velmoran::testing {
namespace {

using Call = RecordFault::Call;

// The fault's status when it is for this call, else success.
platform::Status Outcome(const RecordFault& fault, Call call, int nth = 0) {
  // Open and close calls pass no nth, so a fault on them fires only with nth left at 0.
  if (fault.call == call && fault.nth == nth) return fault.status;
  return {};
}

void NoteCall(std::vector<std::string>* calls, const char* call) {
  if (!calls->empty() && calls->back() == call &&
      (calls->back() == "next" || calls->back() == "put")) {
    return;
  }
  calls->push_back(call);
}

}  // namespace

void MemorySource::Note(const char* call) { NoteCall(&calls_, call); }

platform::Status MemorySource::Open(const std::string& /*work_dir*/) {
  Note("open");
  platform::Status s = Outcome(fault_, Call::kOpen);
  open_ = s.ok();
  next_ = 0;
  return s;
}

platform::Status MemorySource::Next(std::string_view* record, bool* at_end) {
  Note("next");
  platform::Status s = Outcome(fault_, Call::kNext, static_cast<int>(next_));
  // next_ stays put on failure, so a repeated call fails again. With three records, nth 3 fails
  // the call that would report the end.
  if (!s.ok()) return s;
  *at_end = next_ == records_.size();
  if (!*at_end) *record = records_[next_++];
  return {};
}

platform::Status MemorySource::Close() {
  Note("close");
  // Cleared even when the close fails, so a later CloseAfterFailure returns success and is not
  // logged.
  open_ = false;
  return Outcome(fault_, Call::kClose);
}

platform::Status MemorySource::CloseAfterFailure() {
  if (!open_) return {};
  Note("close-after-failure");
  open_ = false;
  return Outcome(fault_, Call::kCloseAfterFailure);
}

void MemorySink::Note(const char* call) { NoteCall(&calls_, call); }

platform::Status MemorySink::Open(const std::string& /*work_dir*/) {
  Note("open");
  platform::Status s = Outcome(fault_, Call::kOpen);
  open_ = s.ok();
  return s;
}

platform::Status MemorySink::Put(std::string_view record) {
  Note("put");
  platform::Status s =
      Outcome(fault_, Call::kPut, static_cast<int>(records_.size()));
  // A refused record is not stored, so the count stays and the next Put meets the same fault.
  if (s.ok()) records_.emplace_back(record);
  return s;
}

platform::Status MemorySink::Close() {
  Note("close");
  platform::Status s = Outcome(fault_, Call::kClose);
  if (s.ok()) open_ = false;  // a failed close leaves the sink open
  return s;
}

platform::Status MemorySink::CloseAfterFailure() {
  if (!open_) return {};
  Note("close-after-failure");
  open_ = false;
  return Outcome(fault_, Call::kCloseAfterFailure);
}

}  // namespace velmoran::testing
