/*
 * Turns the status a tag-line file ends an operation with into an error number, then wraps that
 * number as a program error unless the file is ok.
 */
#include "velmoran/taglines/error_number.h"

namespace velmoran {
namespace {

constexpr int kUnknownFailure = 223;

}  // namespace

int StatusValue(FileStatus status) {
  switch (status) {
    case FileStatus::kOk:
      return 0;
    case FileStatus::kNulAtEnd:
      return 4;
    case FileStatus::kAtEnd:
      return 10;
    case FileStatus::kNotFound:
      return 35;
    case FileStatus::kAlreadyOpen:
      return 41;
    case FileStatus::kNotOpen:
      return 42;
    case FileStatus::kReadPastEnd:
      return 46;
    case FileStatus::kNotOpenForInput:
      return 47;
    case FileStatus::kNotOpenForOutput:
      return 48;
    case FileStatus::kFailed:
      return 90;
  }
  // A value outside the cases above counts as kFailed does.
  return 90;
}

int FileOperationErrorNumber(const TaglineFile& f) {
  switch (f.status()) {
    case FileStatus::kFailed:
      return f.code();
    case FileStatus::kNotFound:
      return 13;
    default:
      return 100 + StatusValue(f.status());
  }
}

int OutputErrorNumber(const TaglineFile& f) {
  // The values 4 and 10 fall below 30 and give 223; kNotFound, at 35, passes and gives 13.
  if (StatusValue(f.status()) >= 30) return FileOperationErrorNumber(f);
  return kUnknownFailure;
}

platform::Status InputStatus(const TaglineFile& f) {
  if (f.ok()) return {};
  return platform::Status::ProgramError(FileOperationErrorNumber(f));
}

platform::Status OutputStatus(const TaglineFile& f) {
  // Without this test a kOk status, value 0, would become error 223.
  if (f.ok()) return {};
  return platform::Status::ProgramError(OutputErrorNumber(f));
}

}  // namespace velmoran
