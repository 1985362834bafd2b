#include "spaces/file_names.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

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

// Takes the lock of `type` on `fd`. Returns null, or the message when
// another program holds a lock that conflicts. A file system that cannot
// lock at all does not stop the copy.
const char* TakeLock(platform::FileSystem* fs, int fd, short type) {
  int rc = fs->Lock(fd, type);
  if (rc == -EAGAIN || rc == -EACCES) return kPermissionDenied;
  if (rc < 0 && rc != -EINVAL && rc != -ENOLCK && rc != -EOPNOTSUPP) {
    return kDeviceIoError;
  }
  return nullptr;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The message for a name no file may have, or null: an empty name, and one
// that holds a control byte (typed as its glyph or as the control key).
const char* NameMessage(std::string_view name) {
  if (name.empty()) return kBadFileNameOrNumber;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return kBadFileName;
  }
  return nullptr;
}

}  // namespace

const char* OpenInputFile(platform::FileSystem* fs, std::string_view name,
                          int* fd, struct stat* st) {
  if (const char* message = NameMessage(name)) return message;
  const std::string path = platform::Cp437ToUtf8(name);
  int rc = platform::OpenInSharedDir(fs, path, O_RDONLY | O_NOCTTY, 0, true);
  if (rc == -EINTR) return kOpenInterrupted;
  if (rc < 0) {
    if (rc == -ENOENT) {
      struct stat dir;
      int drc = fs->Stat(ParentOf(path), &dir);
      if (drc == -ENOENT || drc == -ENOTDIR) return kPathNotFound;
      return kFileNotFound;
    }
    const char* message = CommonOpenMessage(-rc);
    return message != nullptr ? message : kFileNotFound;
  }
  const char* message = nullptr;
  int src = fs->FStat(rc, st);
  if (src < 0) {
    message = kFileNotFound;
  } else if (S_ISDIR(st->st_mode)) {
    message = kPathFileAccessError;
  } else {
    message = TakeLock(fs, rc, F_RDLCK);
  }
  if (message != nullptr) {
    fs->Close(rc);
    return message;
  }
  *fd = rc;
  return nullptr;
}

const char* OpenOutputFile(platform::FileSystem* fs, std::string_view name,
                           const struct stat& input, int* fd) {
  if (const char* message = NameMessage(name)) return message;
  const std::string path = platform::Cp437ToUtf8(name);
  struct stat st;
  if (fs->Stat(path, &st) == 0 && SameFile(st, input)) return kFileAlreadyOpen;
  // Not emptied on opening: only once it is known to be another file that
  // nobody else holds and someone may write. A file this open makes is the
  // run's own, whatever mode the mask gives it.
  bool created = false;
  int rc = platform::OpenInSharedDir(fs, path, O_WRONLY | O_NOCTTY, 0, true);
  for (int attempt = 0; rc == -ENOENT && attempt < 3; ++attempt) {
    rc = platform::OpenInSharedDir(
        fs, path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666, true);
    created = rc >= 0;
    if (rc == -EEXIST)
      rc = platform::OpenInSharedDir(fs, path, O_WRONLY | O_NOCTTY, 0, true);
  }
  if (rc == -EINTR) return kOpenInterrupted;
  if (rc < 0) {
    if (rc == -ENOENT) return kPathNotFound;
    if (rc == -ENOSPC || rc == -EDQUOT) return kTooManyFiles;
    const char* message = CommonOpenMessage(-rc);
    return message != nullptr ? message : kPathFileAccessError;
  }
  const char* message = nullptr;
  if (fs->FStat(rc, &st) < 0) {
    message = kPathFileAccessError;
  } else if (SameFile(st, input)) {
    message = kFileAlreadyOpen;
  } else if (!created && (st.st_mode & 0222) == 0) {
    // No write permission bit at all: read-only also for a user the
    // kernel would let write it.
    message = kPathFileAccessError;
  } else {
    message = TakeLock(fs, rc, F_WRLCK);
  }
  if (message == nullptr && S_ISREG(st.st_mode)) {
    int trc = fs->Truncate(rc, 0);
    if (trc < 0) message = WriteFailureMessage(-trc);
  }
  if (message != nullptr) {
    fs->Close(rc);
    return message;
  }
  *fd = rc;
  return nullptr;
}

const char* ReadFailureMessage(int error) {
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

const char* WriteFailureMessage(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EROFS:
      return kPermissionDenied;
    default:  // the rest as for a read
      return ReadFailureMessage(error);
  }
}

}  // namespace spaces
