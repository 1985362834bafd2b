/*
 * Binds two tag-line files to the sort engine: one adapter hands over the input's records, the
 * other writes the sorted ones, and a free function builds both for the length of one sort. After
 * a file operation the file's own state becomes the returned status, except that a record that
 * cannot be written gets a fixed number. The optional progress object is shared by both adapters
 * and the phase callback.
 */
#include "velmoran/tagline_sort.h"

#include <algorithm>

#include "velmoran/taglines/error_number.h"

namespace velmoran {
namespace {

// A record that cannot be written is the sort's own failure, whatever the
// file's status says; the close that follows reports the file's.
constexpr int kWriteFailed = 223;

[[gnu::noinline]] platform::Status WriteFailure() {
  return platform::Status::ProgramError(kWriteFailed);
}

}  // namespace

platform::Status TaglineSource::Open(const std::string& work_dir) {
  // A file its caller opened already, to see its line ends, is read from
  // where it stands.
  if (file_->state() == TaglineFile::State::kInput) return {};
  file_->OpenInput(work_dir);
  return InputStatus(*file_);
}

platform::Status TaglineSource::Next(std::string_view* record, bool* at_end) {
  file_->ReadInPlace(record);
  *at_end = file_->status() == FileStatus::kAtEnd;
  // The end is taken out before ok() is asked, so reaching it returns an ordinary status and does
  // not count as a record read.
  if (*at_end) return platform::Status();
  if (!file_->ok()) [[unlikely]] {
    return InputStatus(*file_);
  }
  if (progress_) progress_->Read(file_->position(), file_->data_size());
  return platform::Status();
}

platform::Status TaglineSource::Close() {
  file_->Close();
  return InputStatus(*file_);
}

platform::Status TaglineSource::CloseAfterFailure() {
  if (!file_->is_open()) return {};
  file_->Close();
  return OutputStatus(*file_);
}

platform::Status TaglineSink::Open(const std::string& work_dir) {
  file_->OpenOutput(input_, work_dir);
  return OutputStatus(*file_);
}

platform::Status TaglineSink::Put(std::string_view record) {
  file_->WriteRecord(record.data(), record.size());
  if (progress_) progress_->Written();
  if (!file_->ok()) [[unlikely]] {
    return WriteFailure();
  }
  return platform::Status();
}

platform::Status TaglineSink::Close() {
  file_->Close();
  return OutputStatus(*file_);
}

platform::Status TaglineSink::CloseAfterFailure() {
  if (!file_->is_open()) return {};
  file_->CloseAfterFailure();
  return OutputStatus(*file_);
}

SortResult SortTaglines(const TaglineSort& files, const SortEnvironment& env,
                        const SortLimits& limits) {
  TaglineSource source(files.input, files.progress);
  TaglineSink sink(files.output, files.input, files.progress);
  // Without a progress object the engine gets no phase callback, so the lambda below never holds a
  // null pointer.
  if (files.progress == nullptr) {
    return Sort(SortRequest{&source, &sink, files.key}, env, limits);
  }
  files.progress->Start();
  SortResult result =
      Sort(SortRequest{&source, &sink, files.key}, env, limits,
           [p = files.progress](SortPhase phase) { p->Begin(phase); });
  // Reached whatever the result says, so a failed or interrupted sort is ended for the progress
  // object too.
  files.progress->End();
  return result;
}

}  // namespace velmoran
