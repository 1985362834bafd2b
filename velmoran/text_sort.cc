/*
 * Adapts a TaglineFile to the line sort's source and sink interfaces, turning the file's state
 * after each operation into a Status. The lf_lines_ flag picks text or record calls for the whole
 * run. A source goes through Open, Next until at_end, then Close; a sink through Open, Put or
 * PutLines, then Close.
 */
#include "velmoran/text_sort.h"

#include "velmoran/taglines/error_number.h"

namespace velmoran {
namespace {

// A line that cannot be written is the sort's own failure, as a record is.
constexpr int kWriteFailed = 223;

}  // namespace

platform::Status TextSource::Open(const std::string& work_dir) {
  if (file_->state() == TaglineFile::State::kInput) return {};
  file_->OpenInput(work_dir);
  return InputStatus(*file_);
}

platform::Status TextSource::Next(std::string_view* piece, bool* line_end,
                                  bool* at_end) {
  if (lf_lines_) {
    file_->ReadTextPiece(piece, line_end);
  } else {
    file_->ReadInPlace(piece);
    *line_end = true;
  }
  *at_end = file_->status() == FileStatus::kAtEnd;
  // Tested before ok(), so the end of the file returns success and is not counted as a line.
  if (*at_end) return {};
  if (!file_->ok()) [[unlikely]] {
    return InputStatus(*file_);
  }
  // A text line may come in several pieces; one split in three is reported once, with its last
  // piece.
  if (progress_ != nullptr && *line_end) {
    progress_->Read(file_->position(), file_->data_size());
  }
  return {};
}

platform::Status TextSource::Close() {
  file_->Close();
  return InputStatus(*file_);
}

platform::Status TextSource::CloseAfterFailure() {
  if (!file_->is_open()) return {};
  file_->Close();
  return OutputStatus(*file_);
}

platform::Status TextSink::Open(const std::string& work_dir) {
  file_->OpenOutput(input_, work_dir);
  return OutputStatus(*file_);
}

platform::Status TextSink::Put(std::string_view bytes, bool line_end) {
  if (lf_lines_) {
    file_->WriteText(bytes.data(), bytes.size(), line_end);
  } else {
    file_->WriteRecord(bytes.data(), bytes.size());
  }
  if (progress_ != nullptr && line_end) progress_->Written();
  if (!file_->ok()) [[unlikely]] {
    return platform::Status::ProgramError(kWriteFailed);
  }
  return {};
}

platform::Status TextSink::PutLines(std::string_view bytes, uint64_t lines) {
  // Records have no LF to split on here, so the base class handles the batch.
  if (!lf_lines_) return LineSink::PutLines(bytes, lines);
  file_->WriteTextLines(bytes.data(), bytes.size());
  if (progress_ != nullptr) progress_->Written(lines);
  if (!file_->ok()) [[unlikely]] {
    return platform::Status::ProgramError(kWriteFailed);
  }
  return {};
}

platform::Status TextSink::Close() {
  file_->Close();
  return OutputStatus(*file_);
}

platform::Status TextSink::CloseAfterFailure() {
  // A file that is not open has nothing to undo, so this returns success.
  if (!file_->is_open()) return {};
  file_->CloseAfterFailure();
  return OutputStatus(*file_);
}

}  // namespace velmoran
