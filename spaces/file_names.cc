#include "spaces/file_names.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "platform/scoped_fd.h"
#include "platform/shared_dir_open.h"
#include "spaces/failure_report.h"
#include "terminal/cp437.h"

namespace spaces {
namespace {

// Messages for open failures both files share; null for the rest.
const char* CommonOpenMessage(int error) {
  switch (error) {
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return kBadFileName;
    case ENOTDIR:
    case ELOOP:
      return kPathNotFound;
    case EROFS:
    case ETXTBSY:
    case EAGAIN:
    case EBUSY:
      return kPermissionDenied;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kPathFileAccessError;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case EIO:
      return kDeviceIoError;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    default:
      return nullptr;
  }
}

// The directory part of `path` ("." when it has none).
std::string ParentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Takes the lock of `type` on `fd`. A file system that cannot lock at all
// does not stop the copy.
platform::Status TakeLock(platform::FileSystem* fs, int fd, short type) {
  platform::Status rc = fs->Lock(fd, type);
  if (rc.Is(EINVAL) || rc.Is(ENOLCK) || rc.Is(EOPNOTSUPP)) return {};
  return rc;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The failure of a name no file may have: an empty name, and one that holds
// a control byte (typed as its glyph or as the control key).
platform::Status CheckName(std::string_view name) {
  if (name.empty()) return platform::Status::ProgramError(kEmptyName);
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) {
      return platform::Status::ProgramError(kControlInName);
    }
  }
  return {};
}

// The message for a failed open of the file in `role` (`error`, an errno).
const char* OpenMessage(int error, FileRole role) {
  const bool input = role == FileRole::kInput;
  if (error == ENOENT) return input ? kFileNotFound : kPathNotFound;
  if (!input && (error == ENOSPC || error == EDQUOT)) return kTooManyFiles;
  const char* message = CommonOpenMessage(error);
  if (message != nullptr) return message;
  return input ? kFileNotFound : kPathFileAccessError;
}

// The message for a failed read of the input (an errno).
const char* ReadMessage(int error) {
  switch (error) {
    case EIO:
      return kDeviceIoError;
    case ENXIO:
    case ENODEV:
      return kDeviceUnavailable;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EINVAL:
    case EBADF:
      return kPathFileAccessError;
    default:
      return kDeviceIoError;
  }
}

// The message for a failed write, cut or close of the output (an errno).
const char* WriteMessage(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EROFS:
      return kPermissionDenied;
    default:  // the rest as for a read
      return ReadMessage(error);
  }
}

// The message for one of the trimmer's own failures.
const char* ProgramMessage(int number) {
  switch (number) {
    case kEmptyName:
      return kBadFileNameOrNumber;
    case kControlInName:
      return kBadFileName;
    case kNoDirectory:
      return kPathNotFound;
    case kSameFile:
      return kFileAlreadyOpen;
    case kLineTooLong:
      return kIllegalFunctionCall;
    case kDirectory:
    case kReadOnly:
    default:
      return kPathFileAccessError;
  }
}

}  // namespace

const char* FailureMessage(const platform::Status& failure, FileRole role) {
  using platform::FsOp;
  if (failure.number() != 0) return ProgramMessage(failure.number());
  const int error = failure.error();
  switch (failure.op()) {
    case FsOp::kOpen:
      return OpenMessage(error, role);
    case FsOp::kStat:  // of the file just opened
      return role == FileRole::kInput ? kFileNotFound : kPathFileAccessError;
    case FsOp::kLock:
      // Another program holds a lock that conflicts.
      return error == EAGAIN || error == EACCES ? kPermissionDenied
                                                : kDeviceIoError;
    case FsOp::kRead:
      return ReadMessage(error);
    default:  // a write, the cut or the close of the output
      return WriteMessage(error);
  }
}

namespace {

// The checks and the path of `name` from `source`.
platform::Status PathOf(std::string_view name, NameSource source,
                        std::string* path) {
  if (source == NameSource::kGiven) {
    if (name.empty()) return platform::Status::ProgramError(kEmptyName);
    *path = std::string(name);
    return {};
  }
  if (platform::Status bad = CheckName(name); !bad.ok()) return bad;
  *path = terminal::Cp437ToUtf8(name);
  return {};
}

}  // namespace

platform::Status OpenInputFile(platform::FileSystem* fs, std::string_view name,
                               int* fd, struct stat* st, NameSource source,
                               bool never_wait) {
  std::string path;
  if (platform::Status bad = PathOf(name, source, &path); !bad.ok()) {
    return bad;
  }
  platform::Result<int> opened =
      platform::OpenInSharedDir(
          fs, path, O_RDONLY | O_NOCTTY | (never_wait ? O_NONBLOCK : 0), 0,
          !never_wait);
  if (opened.status().Is(ENOENT)) {
    struct stat dir;
    platform::Status drc = fs->Stat(ParentOf(path), &dir);
    if (drc.Is(ENOENT) || drc.Is(ENOTDIR)) {
      return platform::Status::ProgramError(kNoDirectory);
    }
  }
  if (!opened.ok()) return opened.status();
  platform::ScopedFd file(fs, *opened);
  platform::Status rc = fs->FStat(file.get(), st);
  if (rc.ok() && S_ISDIR(st->st_mode)) {
    rc = platform::Status::ProgramError(kDirectory);
  }
  if (rc.ok()) rc = TakeLock(fs, file.get(), F_RDLCK);
  if (!rc.ok()) return rc;
  *fd = file.Release();
  return {};
}

namespace {

// Opens `path` for writing, creating it with `new_mode` when there is none;
// *created tells whether this open made it.
platform::Result<int> OpenOrCreate(platform::FileSystem* fs,
                                   const std::string& path, mode_t new_mode,
                                   bool* created) {
  platform::Result<int> rc =
      platform::OpenInSharedDir(fs, path, O_WRONLY | O_NOCTTY, 0, true);
  for (int attempt = 0; rc.status().Is(ENOENT) && attempt < 3; ++attempt) {
    rc = platform::OpenInSharedDir(
        fs, path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, new_mode, true);
    *created = rc.ok();
    if (rc.status().Is(EEXIST)) {
      rc = platform::OpenInSharedDir(fs, path, O_WRONLY | O_NOCTTY, 0, true);
    }
  }
  return rc;
}

// Whether the file just opened as `fd` may take the output, by `st` (filled
// here); `created` as from OpenOrCreate.
platform::Status CheckOutput(platform::FileSystem* fs, int fd, bool created,
                             const struct stat& input, struct stat* st) {
  platform::Status rc = fs->FStat(fd, st);
  if (!rc.ok()) return rc;
  if (SameFile(*st, input)) return platform::Status::ProgramError(kSameFile);
  if (!created && (st->st_mode & 0222) == 0) {
    // No write permission bit at all: read-only also for a user the
    // kernel would let write it.
    return platform::Status::ProgramError(kReadOnly);
  }
  return TakeLock(fs, fd, F_WRLCK);
}

}  // namespace

mode_t NewOutputMode(const struct stat& input) { return input.st_mode & 0777; }

platform::Status OpenOutputFile(platform::FileSystem* fs, std::string_view name,
                                const struct stat& input, mode_t new_mode,
                                int* fd, struct stat* out_st,
                                NameSource source) {
  std::string path;
  if (platform::Status bad = PathOf(name, source, &path); !bad.ok()) {
    return bad;
  }
  struct stat st;
  if (fs->Stat(path, &st).ok() && SameFile(st, input)) {
    return platform::Status::ProgramError(kSameFile);
  }
  // Not emptied on opening: only once it is known to be another file that
  // nobody else holds and someone may write. A file this open makes is the
  // run's own, whatever mode the mask gives it, and it is left alone while
  // it is still empty: cutting a file to nothing marks it, on some file
  // systems (ext4), as one being replaced, and its close then waits until
  // everything written has gone to the disk.
  bool created = false;
  platform::Result<int> opened = OpenOrCreate(fs, path, new_mode, &created);
  if (!opened.ok()) return opened.status();
  platform::ScopedFd file(fs, *opened);
  platform::Status rc = CheckOutput(fs, file.get(), created, input, &st);
  if (rc.ok() && S_ISREG(st.st_mode) && !(created && st.st_size == 0)) {
    rc = fs->Truncate(file.get(), 0);
  }
  if (!rc.ok()) return rc;
  *fd = file.Release();
  *out_st = st;
  return {};
}

platform::Status CheckOpenOutput(platform::FileSystem* fs, int fd,
                                 const struct stat& input, struct stat* st) {
  platform::Status rc = fs->FStat(fd, st);
  if (!rc.ok()) return rc;
  if (SameFile(*st, input) && S_ISREG(st->st_mode)) {
    return platform::Status::ProgramError(kSameFile);
  }
  return TakeLock(fs, fd, F_WRLCK);
}

}  // namespace spaces
