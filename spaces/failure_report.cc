/*
 * Builds the failure line from a fixed segment and an offset chosen by the failed step.
 * FailureReport only wraps FormatFailureReport in a string, so both give the same bytes.
 */
#include "spaces/failure_report.h"

#include <algorithm>
#include <cstdio>

namespace spaces {
namespace {

// The trimmer's code segment and the offset of each failing step in it.
constexpr unsigned kSegment = 0x1C4E;

unsigned StepOffset(Step step) {
  switch (step) {
    case Step::kClaimMemory:
      return 0x0012;
    case Step::kInputNameEntry:
      return 0x0047;
    case Step::kOutputNameEntry:
      return 0x0069;
    case Step::kOpenInput:
      return 0x008B;
    case Step::kOpenOutput:
      return 0x00A5;
    case Step::kReadLine:
      return 0x00E3;
    case Step::kWriteLine:
      return 0x0163;
    case Step::kClose:
      return 0x01A0;
  }
  // Only a value outside the enumerators gets here, as each named step returns above.
  return 0xFFFF;
}

}  // namespace

std::string StepLocation(Step step) {
  char text[16];
  std::snprintf(text, sizeof(text), "%04X:%04X", kSegment, StepOffset(step));
  return text;
}

std::string FailureReport(const Failure& failure) {
  char report[kFailureReportSize];
  return std::string(report, FormatFailureReport(failure, report));
}

size_t FormatFailureReport(const Failure& failure,
                           char (&buf)[kFailureReportSize]) {
  int n = std::snprintf(buf, sizeof(buf), "\r\n%s in module SPACES   at address "
                        "%04X:%04X\r\n", failure.message, kSegment,
                        StepOffset(failure.step));
  if (n < 0) return 0;
  // snprintf returns the length the whole text would have had, so a cut report counts as the 95
  // characters that are in buf.
  return std::min(static_cast<size_t>(n), sizeof(buf) - 1);
}

}  // namespace spaces
