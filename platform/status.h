// The outcome of an operation: success, or a failure that tells what failed
// and why (the errno of a system call, or a number of the program's own).
// A call that yields a value returns a Result, the value and the outcome in
// one. Both are small values, copied freely; nothing here throws. Neither
// may be dropped unseen: a call whose failure is of no consequence says so
// with IgnoreError, and why, where it is made.
#ifndef PLATFORM_STATUS_H_
#define PLATFORM_STATUS_H_

#include <cstdint>
#include <utility>

namespace platform {

// The file operations, as a failure names them. One byte, so that a Status
// is 8 bytes and returned in one register, never built on the stack.
enum class FsOp : uint8_t {
  kNone,  // not a file operation
  kOpen,
  kOpenTmpFile,
  kRead,
  kWrite,
  kSeek,
  kTruncate,
  kStat,
  kLock,
  kClose,
  kUnlink,
  kRename,
  kChmod,
  kListDir,
  kRealPath,
  kRaiseFileLimit,
  kLink,
  kChown,
  kSync,
  kReserve,
  kAttributes,
};

const char* FsOpName(FsOp op);

class [[nodiscard]] Status {
 public:
  // Success.
  constexpr Status() = default;

  // `op` failed with `error` (an errno, > 0).
  static constexpr Status SystemError(FsOp op, int error) {
    return Status(Kind::kSystem, op, error);
  }
  // A failure the program numbers itself (`number` > 0).
  static constexpr Status ProgramError(int number) {
    return Status(Kind::kProgram, FsOp::kNone, number);
  }

  constexpr bool ok() const { return kind_ == Kind::kOk; }
  // The errno of a failed system call; 0 for success or a program's own
  // failure.
  constexpr int error() const { return kind_ == Kind::kSystem ? value_ : 0; }
  // The program's own number; 0 unless ProgramError made this.
  constexpr int number() const { return kind_ == Kind::kProgram ? value_ : 0; }
  // What failed: FsOp::kNone unless a file operation did.
  constexpr FsOp op() const { return op_; }
  // Whether a system call failed with `e`.
  constexpr bool Is(int e) const { return error() == e; }

  friend constexpr bool operator==(const Status&, const Status&) = default;

 private:
  enum class Kind : unsigned char { kOk, kSystem, kProgram };
  constexpr Status(Kind kind, FsOp op, int value)
      : kind_(kind), op_(op), value_(value) {}

  Kind kind_ = Kind::kOk;
  FsOp op_ = FsOp::kNone;
  int value_ = 0;
};

static_assert(sizeof(Status) == 8);

// A value of type T, or the failure that kept it from being made. T must
// be default-constructible and cheap to copy.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit
  // Requires `status` to be a failure.
  Result(Status status) : status_(status) {}  // NOLINT: implicit

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  // Requires ok().
  const T& value() const { return value_; }
  const T& operator*() const { return value_; }
  // The value, or `other` on failure.
  T value_or(T other) const { return ok() ? value_ : other; }

 private:
  T value_{};
  Status status_;
};

// Drops the outcome of a call whose failure changes nothing for the
// caller (a close on a path that already failed, a clean-up that is best
// effort). Each use says why at the call.
inline void IgnoreError(const Status&) {}
template <typename T>
void IgnoreError(const Result<T>&) {}

}  // namespace platform

#endif  // PLATFORM_STATUS_H_
