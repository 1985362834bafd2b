// Failures of the trimmer: the fixed message texts, the program steps that
// can fail (each with its own fixed location), and the report line.
#ifndef SPACES_FAILURE_REPORT_H_
#define SPACES_FAILURE_REPORT_H_

#include <cstddef>
#include <string>

namespace spaces {

// The message texts, exactly as the operator sees them.
inline constexpr char kBadFileNameOrNumber[] = "Bad file name or number";
inline constexpr char kBadFileName[] = "Bad file name";
inline constexpr char kFileNotFound[] = "File not found";
inline constexpr char kPathNotFound[] = "Path not found";
inline constexpr char kFileAlreadyOpen[] = "File already open";
inline constexpr char kPermissionDenied[] = "Permission denied";
inline constexpr char kPathFileAccessError[] = "Path/File access error";
inline constexpr char kTooManyFiles[] = "Too many files";
inline constexpr char kDiskFull[] = "Disk full";
inline constexpr char kDeviceIoError[] = "Device I/O error";
inline constexpr char kDeviceUnavailable[] = "Device unavailable";
inline constexpr char kIllegalFunctionCall[] = "Illegal function call";
inline constexpr char kOutOfStringSpace[] = "Out of string space";
inline constexpr char kInputPastEndOfFile[] = "Input past end of file";

// The trimmer's own failure numbers (platform::Status::number()), for the
// failures that no system call reports.
enum FileFailure : int {
  kEmptyName = 1,  // no name typed
  kControlInName,  // a byte below 0x20 in the name
  kNoDirectory,    // the directory the name leads to is not there
  kDirectory,      // the name is a directory's
  kSameFile,       // the output's name leads to the input
  kReadOnly,       // the output has no write permission bit at all
  kLineTooLong,    // an input line too long to hold
};

// The steps of a run that can fail. Each reports its own location.
enum class Step {
  kClaimMemory,      // the buffers and the memory for texts
  kInputNameEntry,   // the first name entry
  kOutputNameEntry,  // the second name entry
  kOpenInput,
  kOpenOutput,
  kReadLine,   // the end-of-file test and the line read
  kWriteLine,  // a full output block reaching the file
  kClose,      // the final close, with the last output block
};

// The location of `step`: "HHHH:HHHH", upper-case hexadecimal.
std::string StepLocation(Step step);

struct Failure {
  const char* message = nullptr;  // one of the texts above; never null
  Step step = Step::kClaimMemory;
};

// The report for `failure`, byte for byte: CR LF, the message, " in ",
// "module ", "SPACES  ", " at address ", the location, CR LF.
std::string FailureReport(const Failure& failure);

// The same report in `buf`, with no memory of its own, so that it can be
// made when there is none: returns its length.
inline constexpr size_t kFailureReportSize = 96;
size_t FormatFailureReport(const Failure& failure,
                           char (&buf)[kFailureReportSize]);

}  // namespace spaces

#endif  // SPACES_FAILURE_REPORT_H_
