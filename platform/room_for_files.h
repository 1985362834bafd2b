// A call that needs a descriptor (an open, a listing of a directory), tried
// once more after too many open files failed it, with room asked for more.
#ifndef PLATFORM_ROOM_FOR_FILES_H_
#define PLATFORM_ROOM_FOR_FILES_H_

#include <cerrno>

#include "platform/file_system.h"
#include "platform/status.h"

namespace platform {
namespace room_for_files_internal {

inline const Status& StatusOf(const Status& s) { return s; }
template <typename T>
const Status& StatusOf(const Result<T>& r) {
  return r.status();
}

}  // namespace room_for_files_internal

// Runs `call` (returning a Status or a Result); when it fails with EMFILE or
// ENFILE and `fs` (not owned) raises the process's limit of open files,
// runs it again. Returns what the last run returned.
template <typename Call>
auto WithRoomForFiles(FileSystem* fs, Call&& call) -> decltype(call()) {
  auto rc = call();
  const Status& first = room_for_files_internal::StatusOf(rc);
  if ((first.Is(EMFILE) || first.Is(ENFILE)) && fs->RaiseFileLimit().ok()) {
    rc = call();
  }
  return rc;
}

}  // namespace platform

#endif  // PLATFORM_ROOM_FOR_FILES_H_
