#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/interrupt.h"
#include "platform/try_grow.h"

namespace platform {
namespace {

// The outcome of a system call that returned `rc` (negative on failure,
// with errno set).
Status Check(FsOp op, long rc) {
  return rc < 0 ? Status::SystemError(op, errno) : Status();
}
Result<int> Descriptor(int rc) {
  if (rc < 0) return Status::SystemError(FsOp::kOpen, errno);
  return rc;
}
Result<size_t> Count(FsOp op, ssize_t rc) {
  if (rc < 0) return Status::SystemError(op, errno);
  return static_cast<size_t>(rc);
}

// Retries a call interrupted by a signal: file calls are never where an
// interrupt is acted on, the callers test the interrupt flag afterwards.
template <typename F>
auto Retry(F f) {
  for (;;) {
    auto rc = f();
    if (rc >= 0 || errno != EINTR) return rc;
  }
}

class PosixFileSystem : public FileSystem {
 public:
  Result<int> Open(const std::string& path, int flags, mode_t mode) override {
    return Descriptor(
        Retry([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); }));
  }
  Result<int> OpenInterruptible(const std::string& path, int flags,
                                mode_t mode) override {
    // An open cannot wait in ppoll: a signal in the moment between this
    // look and the open still leaves it waiting for the other end.
    if (InterruptPending()) return Status::SystemError(FsOp::kOpen, EINTR);
    return Descriptor(::open(path.c_str(), flags | O_CLOEXEC, mode));
  }
  Result<int> OpenTmpFile(const std::string& dir) override {
    const char* d = dir.empty() ? "." : dir.c_str();
    int rc = Retry([&] {
      return ::open(d, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    });
    if (rc < 0) return Status::SystemError(FsOp::kOpenTmpFile, errno);
    return rc;
  }
  Result<size_t> Read(int fd, void* buf, size_t n) override {
    return Count(FsOp::kRead, Retry([&] { return ::read(fd, buf, n); }));
  }
  Result<size_t> ReadInterruptible(int fd, void* buf, size_t n) override {
    Status ready = WaitReadyUnlessInterrupted(fd, POLLIN);
    if (!ready.ok()) return Status::SystemError(FsOp::kRead, ready.error());
    // Ready: the read returns at once, unless another reader took the data
    // first; then a signal still ends it.
    return Count(FsOp::kRead, ::read(fd, buf, n));
  }
  bool ReadWouldWait(int fd) override {
    struct pollfd p = {fd, POLLIN, 0};
    return Retry([&] { return ::poll(&p, 1, 0); }) == 0;
  }
  Result<size_t> PRead(int fd, void* buf, size_t n, off_t offset) override {
    return Count(FsOp::kRead,
                 Retry([&] { return ::pread(fd, buf, n, offset); }));
  }
  Result<size_t> Write(int fd, const void* buf, size_t n) override {
    return Count(FsOp::kWrite, Retry([&] { return ::write(fd, buf, n); }));
  }
  Result<size_t> WriteInterruptible(int fd, const void* buf,
                                    size_t n) override {
    // Non-blocking, so that the only wait is the one that lets the
    // interrupt signals in; a regular file takes every write at once.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return Status::SystemError(FsOp::kWrite, errno);
    if ((flags & O_NONBLOCK) == 0 &&
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
      return Status::SystemError(FsOp::kWrite, errno);
    }
    for (;;) {
      ssize_t w = ::write(fd, buf, n);
      if (w >= 0) return static_cast<size_t>(w);
      if (errno == EINTR && !InterruptPending()) continue;
      if (errno != EAGAIN) return Status::SystemError(FsOp::kWrite, errno);
      Status ready = WaitReadyUnlessInterrupted(fd, POLLOUT);
      if (!ready.ok()) {
        return Status::SystemError(FsOp::kWrite, ready.error());
      }
    }
  }
  Result<size_t> PWrite(int fd, const void* buf, size_t n,
                        off_t offset) override {
    return Count(FsOp::kWrite,
                 Retry([&] { return ::pwrite(fd, buf, n, offset); }));
  }
  Result<off_t> Seek(int fd, off_t offset) override {
    off_t rc = ::lseek(fd, offset, SEEK_SET);
    if (rc < 0) return Status::SystemError(FsOp::kSeek, errno);
    return rc;
  }
  Result<off_t> Position(int fd) override {
    off_t rc = ::lseek(fd, 0, SEEK_CUR);
    if (rc < 0) return Status::SystemError(FsOp::kSeek, errno);
    return rc;
  }
  Status Truncate(int fd, off_t size) override {
    return Check(FsOp::kTruncate, Retry([&] { return ::ftruncate(fd, size); }));
  }
  Status FStat(int fd, struct stat* st) override {
    return Check(FsOp::kStat, ::fstat(fd, st));
  }
  Status Stat(const std::string& path, struct stat* st) override {
    return Check(FsOp::kStat, ::stat(path.c_str(), st));
  }
  Status LStat(const std::string& path, struct stat* st) override {
    return Check(FsOp::kStat, ::lstat(path.c_str(), st));
  }
  Status Lock(int fd, short type) override {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // the whole file, however long it grows
    Status rc = Check(FsOp::kLock,
                      Retry([&] { return ::fcntl(fd, F_OFD_SETLK, &fl); }));
    if (!rc.ok()) return rc;
    const int op = type == F_WRLCK   ? LOCK_EX | LOCK_NB
                   : type == F_RDLCK ? LOCK_SH | LOCK_NB
                                     : LOCK_UN;
    int frc = Retry([&] { return ::flock(fd, op); });
    if (frc < 0 && errno == EWOULDBLOCK) {
      // Held by another program's flock: the record lock just taken goes
      // again (the callers lock a description that holds none yet).
      if (type != F_UNLCK) {
        fl.l_type = F_UNLCK;
        ::fcntl(fd, F_OFD_SETLK, &fl);
      }
      return Status::SystemError(FsOp::kLock, EAGAIN);
    }
    return Status();
  }
  Status Close(int fd) override {
    // close(2) is not retried: on Linux the descriptor is gone even when
    // it reports EINTR.
    return Check(FsOp::kClose, ::close(fd));
  }
  Status Unlink(const std::string& path) override {
    return Check(FsOp::kUnlink, ::unlink(path.c_str()));
  }
  Status Rename(const std::string& from, const std::string& to) override {
    return Check(FsOp::kRename, ::rename(from.c_str(), to.c_str()));
  }
  Status RenameNoReplace(const std::string& from,
                         const std::string& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                    RENAME_NOREPLACE) == 0) {
      return {};
    }
    if (errno == EINVAL || errno == ENOSYS) return Rename(from, to);
    return Check(FsOp::kRename, -1);
  }
  Status Chmod(int fd, mode_t mode) override {
    return Check(FsOp::kChmod, ::fchmod(fd, mode));
  }
  Status ListDir(const std::string& dir,
                 std::vector<std::string>* names) override {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return Status::SystemError(FsOp::kListDir, errno);
    names->clear();
    Status rc;
    const Status grown = TryGrow([&] {
      errno = 0;
      while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names->push_back(std::move(name));
        errno = 0;
      }
      if (errno) rc = Status::SystemError(FsOp::kListDir, errno);
    });
    if (!grown.ok()) rc = Status::SystemError(FsOp::kListDir, ENOMEM);
    ::closedir(d);
    return rc;
  }
  Status RealPath(const std::string& path, std::string* resolved) override {
    char* r = ::realpath(path.c_str(), nullptr);
    if (r == nullptr) return Status::SystemError(FsOp::kRealPath, errno);
    Status rc;
    if (!TryGrow([&] { *resolved = r; }).ok()) {
      rc = Status::SystemError(FsOp::kRealPath, ENOMEM);
    }
    ::free(r);
    return rc;
  }
  Status RaiseFileLimit() override {
    constexpr FsOp kOp = FsOp::kRaiseFileLimit;
    struct rlimit rl;
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) {
      return Status::SystemError(kOp, errno);
    }
    if (rl.rlim_cur >= rl.rlim_max) return Status::SystemError(kOp, EMFILE);
    rlim_t want = rl.rlim_cur * 2 + 16;
    rl.rlim_cur = (rl.rlim_max == RLIM_INFINITY || want < rl.rlim_max)
                      ? want
                      : rl.rlim_max;
    return Check(kOp, ::setrlimit(RLIMIT_NOFILE, &rl));
  }
  Result<int> OpenAt(int dir_fd, const std::string& name, int flags,
                     mode_t mode) override {
    int rc = Retry([&] {
      return ::openat(dir_fd, name.c_str(), flags | O_CLOEXEC, mode);
    });
    if (rc >= 0) return rc;
    const bool tmp = (flags & O_TMPFILE) == O_TMPFILE;
    return Status::SystemError(tmp ? FsOp::kOpenTmpFile : FsOp::kOpen, errno);
  }
  Result<int> Reopen(int fd, int flags) override {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return Descriptor(Retry(
        [&] { return ::open(self.c_str(), flags | O_CLOEXEC | O_NOCTTY); }));
  }
  Status StatAt(int dir_fd, const std::string& name, struct stat* st,
                bool follow) override {
    return Check(FsOp::kStat, ::fstatat(dir_fd, name.c_str(), st,
                                        follow ? 0 : AT_SYMLINK_NOFOLLOW));
  }
  Status LinkAt(int fd, int dir_fd, const std::string& name) override {
    // The descriptor's entry in /proc names the unnamed file; AT_EMPTY_PATH
    // does the same without /proc where the process may use it.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    Status rc = Check(FsOp::kLink, ::linkat(AT_FDCWD, self.c_str(), dir_fd,
                                            name.c_str(), AT_SYMLINK_FOLLOW));
    if (rc.Is(ENOENT)) {
      rc = Check(FsOp::kLink,
                 ::linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH));
    }
    return rc;
  }
  Status RenameAt(int dir_fd, const std::string& from,
                  const std::string& to) override {
    return Check(FsOp::kRename,
                 ::renameat(dir_fd, from.c_str(), dir_fd, to.c_str()));
  }
  Status UnlinkAt(int dir_fd, const std::string& name) override {
    return Check(FsOp::kUnlink, ::unlinkat(dir_fd, name.c_str(), 0));
  }
  Status Chown(int fd, uid_t uid, gid_t gid) override {
    return Check(FsOp::kChown, ::fchown(fd, uid, gid));
  }
  Status Sync(int fd) override {
    return Check(FsOp::kSync, Retry([&] { return ::fsync(fd); }));
  }
  Status Reserve(int fd, off_t size) override;
  Status CopyAttributes(int from, int to) override;
};

Status PosixFileSystem::Reserve(int fd, off_t size) {
  constexpr FsOp kOp = FsOp::kReserve;
  struct rlimit rl;
  if (::getrlimit(RLIMIT_FSIZE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(size) > rl.rlim_cur) {
    return Status::SystemError(kOp, EFBIG);
  }
  if (size == 0) return Status();
  Status rc = Check(kOp, Retry([&] {
                      return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size);
                    }));
  if (!rc.Is(EOPNOTSUPP) && !rc.Is(ENOSYS)) return rc;
  // No reservation here: the free space must hold what the file does not
  // already have blocks for.
  struct stat st;
  struct statfs fs;
  if (::fstat(fd, &st) != 0 || ::fstatfs(fd, &fs) != 0) {
    return Status::SystemError(kOp, errno);
  }
  const unsigned long long have =
      static_cast<unsigned long long>(st.st_blocks) * 512;
  const unsigned long long want = static_cast<unsigned long long>(size);
  const unsigned long long free_bytes =
      static_cast<unsigned long long>(fs.f_bavail) *
      static_cast<unsigned long long>(fs.f_bsize);
  return want <= have || want - have <= free_bytes
             ? Status()
             : Status::SystemError(kOp, ENOSPC);
}

namespace {

constexpr FsOp kAttrOp = FsOp::kAttributes;

// The names of the extended attributes of `fd`. None where the file system
// has none.
Status AttributeNames(int fd, std::vector<std::string>* names) {
  names->clear();
  for (;;) {
    ssize_t n = ::flistxattr(fd, nullptr, 0);
    if (n < 0 && errno == ENOTSUP) return Status();
    if (n <= 0) return Check(kAttrOp, n);
    std::string list(static_cast<size_t>(n), '\0');
    ssize_t got = ::flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // grew in between
    if (got < 0) return Check(kAttrOp, got);
    for (size_t i = 0; i < static_cast<size_t>(got);) {
      std::string name(list.c_str() + i);
      i += name.size() + 1;
      if (!name.empty()) names->push_back(std::move(name));
    }
    return Status();
  }
}

}  // namespace

Status PosixFileSystem::CopyAttributes(int from, int to) {
  std::vector<std::string> want, have;
  if (Status rc = AttributeNames(from, &want); !rc.ok()) return rc;
  if (Status rc = AttributeNames(to, &have); !rc.ok()) return rc;
  for (const std::string& name : have) {
    bool kept = false;
    for (const std::string& w : want) kept = kept || w == name;
    if (!kept && ::fremovexattr(to, name.c_str()) != 0) {
      return Check(kAttrOp, -1);
    }
  }
  for (const std::string& name : want) {
    ssize_t n = ::fgetxattr(from, name.c_str(), nullptr, 0);
    if (n < 0) return Check(kAttrOp, n);
    std::string value(static_cast<size_t>(n), '\0');
    n = ::fgetxattr(from, name.c_str(), value.data(), value.size());
    if (n < 0) return Check(kAttrOp, n);
    Status set = Check(kAttrOp, ::fsetxattr(to, name.c_str(), value.data(),
                                            static_cast<size_t>(n), 0));
    if (!set.ok()) return set;
  }
  return Status();
}

}  // namespace

FileSystem* RealFileSystem() {
  // Made in place, with no memory of its own: it is asked for before the
  // program knows it has any (a failure report under a tight address-space
  // limit writes through it), and never destroyed, as threads may still use
  // it while the process exits.
  alignas(PosixFileSystem) static unsigned char place[sizeof(PosixFileSystem)];
  static PosixFileSystem* fs = new (place) PosixFileSystem;
  return fs;
}

namespace {

// Sets *stored (when given) to the bytes written, also on failure.
template <typename WriteFn>
Status WriteAllWith(WriteFn write, size_t n, size_t* stored = nullptr) {
  size_t done = 0;
  Status rc;
  while (done < n) {
    Result<size_t> w = write(done);
    if (!w.ok()) {
      rc = w.status();
      break;
    }
    if (*w == 0) {
      rc = Status::SystemError(FsOp::kWrite, ENOSPC);
      break;
    }
    done += *w;
  }
  if (stored != nullptr) *stored = done;
  return rc;
}

}  // namespace

Status WriteAll(FileSystem* fs, int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  return WriteAllWith(
      [&](size_t done) { return fs->Write(fd, p + done, n - done); }, n);
}

Status WriteAllInterruptible(FileSystem* fs, int fd, const void* buf,
                             size_t n) {
  const char* p = static_cast<const char*>(buf);
  return WriteAllWith(
      [&](size_t done) {
        return fs->WriteInterruptible(fd, p + done, n - done);
      },
      n);
}

Status CopyToEnd(FileSystem* fs, int from, int to) {
  constexpr size_t kCopyBytes = 256 * 1024;
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyBytes]);
  if (!buffer) return Status::SystemError(FsOp::kNone, ENOMEM);
  for (;;) {
    if (InterruptPending()) return Status::SystemError(FsOp::kRead, EINTR);
    Result<size_t> got = fs->ReadInterruptible(from, buffer.get(), kCopyBytes);
    // A signal that is not an interrupt, or another reader that took the
    // data first from a descriptor that does not wait: the read is tried
    // again.
    if ((got.status().Is(EINTR) && !InterruptPending()) ||
        got.status().Is(EAGAIN)) {
      continue;
    }
    if (!got.ok()) return got.status();
    if (*got == 0) return Status();
    if (Status rc = WriteAll(fs, to, buffer.get(), *got); !rc.ok()) return rc;
  }
}

Status PWriteAll(FileSystem* fs, int fd, const void* buf, size_t n,
                 off_t offset, size_t* stored) {
  const char* p = static_cast<const char*>(buf);
  return WriteAllWith(
      [&](size_t done) {
        return fs->PWrite(fd, p + done, n - done,
                          offset + static_cast<off_t>(done));
      },
      n, stored);
}

}  // namespace platform
