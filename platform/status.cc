/*
 * Maps an operation code to a fixed word through one switch; the result is a string literal, valid
 * for the whole run and not to be freed.
 */
#include "platform/status.h"

namespace platform {

const char* FsOpName(FsOp op) {
  switch (op) {
    // Success and the program's own failures carry this value too, so the word alone doesn't tell
    // whether anything failed.
    case FsOp::kNone:
      return "none";
    case FsOp::kOpen:
      return "open";
    case FsOp::kOpenTmpFile:
      return "open-tmpfile";
    case FsOp::kRead:
      return "read";
    case FsOp::kWrite:
      return "write";
    case FsOp::kSeek:
      return "seek";
    case FsOp::kTruncate:
      return "truncate";
    case FsOp::kStat:
      return "stat";
    case FsOp::kLock:
      return "lock";
    case FsOp::kClose:
      return "close";
    case FsOp::kUnlink:
      return "unlink";
    case FsOp::kRename:
      return "rename";
    case FsOp::kChmod:
      return "chmod";
    case FsOp::kListDir:
      return "listdir";
    case FsOp::kRealPath:
      return "realpath";
    case FsOp::kRaiseFileLimit:
      return "raise-file-limit";
    case FsOp::kLink:
      return "link";
    case FsOp::kChown:
      return "chown";
    case FsOp::kSync:
      return "sync";
    case FsOp::kReserve:
      return "reserve";
    case FsOp::kAttributes:
      return "attributes";
  }
  // Reached only by a value that is no enumerator, such as a cast of 200.
  return "?";
}

}  // namespace platform
