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
#include <new>
#include <string>
#include <vector>

#include "platform/interrupt.h"

namespace platform {
namespace {

int Err(int rc) { return rc < 0 ? -errno : rc; }
ssize_t ErrSize(ssize_t rc) { return rc < 0 ? -errno : rc; }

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
  int Open(const std::string& path, int flags, mode_t mode) override {
    return Err(
        Retry([&] { return ::open(path.c_str(), flags | O_CLOEXEC, mode); }));
  }
  int OpenInterruptible(const std::string& path, int flags,
                        mode_t mode) override {
    // An open cannot wait in ppoll: a signal in the moment between this
    // look and the open still leaves it waiting for the other end.
    if (InterruptPending()) return -EINTR;
    return Err(::open(path.c_str(), flags | O_CLOEXEC, mode));
  }
  int OpenTmpFile(const std::string& dir) override {
    const char* d = dir.empty() ? "." : dir.c_str();
    return Err(Retry([&] {
      return ::open(d, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    }));
  }
  ssize_t Read(int fd, void* buf, size_t n) override {
    return ErrSize(Retry([&] { return ::read(fd, buf, n); }));
  }
  ssize_t ReadInterruptible(int fd, void* buf, size_t n) override {
    int ready = WaitReadyUnlessInterrupted(fd, POLLIN);
    if (ready < 0) return ready;
    // Ready: the read returns at once, unless another reader took the data
    // first; then a signal still ends it.
    return ErrSize(::read(fd, buf, n));
  }
  bool ReadWouldWait(int fd) override {
    struct pollfd p = {fd, POLLIN, 0};
    return Retry([&] { return ::poll(&p, 1, 0); }) == 0;
  }
  ssize_t PRead(int fd, void* buf, size_t n, off_t offset) override {
    return ErrSize(Retry([&] { return ::pread(fd, buf, n, offset); }));
  }
  ssize_t Write(int fd, const void* buf, size_t n) override {
    return ErrSize(Retry([&] { return ::write(fd, buf, n); }));
  }
  ssize_t WriteInterruptible(int fd, const void* buf, size_t n) override {
    // Non-blocking, so that the only wait is the one that lets the
    // interrupt signals in; a regular file takes every write at once.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return -errno;
    if ((flags & O_NONBLOCK) == 0 &&
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
      return -errno;
    }
    for (;;) {
      ssize_t w = ::write(fd, buf, n);
      if (w >= 0) return w;
      if (errno == EINTR && !InterruptPending()) continue;
      if (errno != EAGAIN) return -errno;
      int ready = WaitReadyUnlessInterrupted(fd, POLLOUT);
      if (ready < 0) return ready;
    }
  }
  ssize_t PWrite(int fd, const void* buf, size_t n, off_t offset) override {
    return ErrSize(Retry([&] { return ::pwrite(fd, buf, n, offset); }));
  }
  off_t Seek(int fd, off_t offset) override {
    off_t rc = ::lseek(fd, offset, SEEK_SET);
    return rc < 0 ? -errno : rc;
  }
  int Truncate(int fd, off_t size) override {
    return Err(Retry([&] { return ::ftruncate(fd, size); }));
  }
  int FStat(int fd, struct stat* st) override { return Err(::fstat(fd, st)); }
  int Stat(const std::string& path, struct stat* st) override {
    return Err(::stat(path.c_str(), st));
  }
  int LStat(const std::string& path, struct stat* st) override {
    return Err(::lstat(path.c_str(), st));
  }
  int Lock(int fd, short type) override {
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;  // the whole file, however long it grows
    int rc = Err(Retry([&] { return ::fcntl(fd, F_OFD_SETLK, &fl); }));
    if (rc < 0) return rc;
    const int op = type == F_WRLCK   ? LOCK_EX | LOCK_NB
                   : type == F_RDLCK ? LOCK_SH | LOCK_NB
                                     : LOCK_UN;
    int frc = Err(Retry([&] { return ::flock(fd, op); }));
    if (frc == -EWOULDBLOCK) {
      // Held by another program's flock: the record lock just taken goes
      // again (the callers lock a description that holds none yet).
      if (type != F_UNLCK) {
        fl.l_type = F_UNLCK;
        ::fcntl(fd, F_OFD_SETLK, &fl);
      }
      return -EAGAIN;
    }
    return 0;
  }
  int Close(int fd) override {
    // close(2) is not retried: on Linux the descriptor is gone even when
    // it reports EINTR.
    return Err(::close(fd));
  }
  int Unlink(const std::string& path) override {
    return Err(::unlink(path.c_str()));
  }
  int Rename(const std::string& from, const std::string& to) override {
    return Err(::rename(from.c_str(), to.c_str()));
  }
  int Chmod(int fd, mode_t mode) override { return Err(::fchmod(fd, mode)); }
  int ListDir(const std::string& dir,
              std::vector<std::string>* names) override {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return -errno;
    names->clear();
    int rc = 0;
    try {
      errno = 0;
      while (struct dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names->push_back(std::move(name));
        errno = 0;
      }
      rc = errno ? -errno : 0;
    } catch (const std::bad_alloc&) {
      rc = -ENOMEM;
    }
    ::closedir(d);
    return rc;
  }
  int RealPath(const std::string& path, std::string* resolved) override {
    char* r = ::realpath(path.c_str(), nullptr);
    if (r == nullptr) return -errno;
    int rc = 0;
    try {
      *resolved = r;
    } catch (const std::bad_alloc&) {
      rc = -ENOMEM;
    }
    ::free(r);
    return rc;
  }
  int RaiseFileLimit() override {
    struct rlimit rl;
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return -errno;
    if (rl.rlim_cur >= rl.rlim_max) return -EMFILE;
    rlim_t want = rl.rlim_cur * 2 + 16;
    rl.rlim_cur = (rl.rlim_max == RLIM_INFINITY || want < rl.rlim_max)
                      ? want
                      : rl.rlim_max;
    return Err(::setrlimit(RLIMIT_NOFILE, &rl));
  }
  int OpenAt(int dir_fd, const std::string& name, int flags,
             mode_t mode) override {
    return Err(Retry([&] {
      return ::openat(dir_fd, name.c_str(), flags | O_CLOEXEC, mode);
    }));
  }
  int Reopen(int fd, int flags) override {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return Err(Retry(
        [&] { return ::open(self.c_str(), flags | O_CLOEXEC | O_NOCTTY); }));
  }
  int StatAt(int dir_fd, const std::string& name, struct stat* st,
             bool follow) override {
    return Err(
        ::fstatat(dir_fd, name.c_str(), st, follow ? 0 : AT_SYMLINK_NOFOLLOW));
  }
  int LinkAt(int fd, int dir_fd, const std::string& name) override {
    // The descriptor's entry in /proc names the unnamed file; AT_EMPTY_PATH
    // does the same without /proc where the process may use it.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    int rc = Err(::linkat(AT_FDCWD, self.c_str(), dir_fd, name.c_str(),
                          AT_SYMLINK_FOLLOW));
    if (rc == -ENOENT) {
      rc = Err(::linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH));
    }
    return rc;
  }
  int RenameAt(int dir_fd, const std::string& from,
               const std::string& to) override {
    return Err(::renameat(dir_fd, from.c_str(), dir_fd, to.c_str()));
  }
  int UnlinkAt(int dir_fd, const std::string& name) override {
    return Err(::unlinkat(dir_fd, name.c_str(), 0));
  }
  int Chown(int fd, uid_t uid, gid_t gid) override {
    return Err(::fchown(fd, uid, gid));
  }
  int Sync(int fd) override {
    return Err(Retry([&] { return ::fsync(fd); }));
  }
  int Reserve(int fd, off_t size) override;
  int CopyAttributes(int from, int to) override;
};

int PosixFileSystem::Reserve(int fd, off_t size) {
  struct rlimit rl;
  if (::getrlimit(RLIMIT_FSIZE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
      static_cast<rlim_t>(size) > rl.rlim_cur) {
    return -EFBIG;
  }
  if (size == 0) return 0;
  int rc =
      Err(Retry([&] { return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size); }));
  if (rc != -EOPNOTSUPP && rc != -ENOSYS) return rc;
  // No reservation here: the free space must hold what the file does not
  // already have blocks for.
  struct stat st;
  struct statfs fs;
  if (::fstat(fd, &st) != 0 || ::fstatfs(fd, &fs) != 0) return -errno;
  const unsigned long long have =
      static_cast<unsigned long long>(st.st_blocks) * 512;
  const unsigned long long want = static_cast<unsigned long long>(size);
  const unsigned long long free_bytes =
      static_cast<unsigned long long>(fs.f_bavail) *
      static_cast<unsigned long long>(fs.f_bsize);
  return want <= have || want - have <= free_bytes ? 0 : -ENOSPC;
}

namespace {

// The names of the extended attributes of `fd`, or -errno. None where the
// file system has none.
int AttributeNames(int fd, std::vector<std::string>* names) {
  names->clear();
  for (;;) {
    ssize_t n = ::flistxattr(fd, nullptr, 0);
    if (n < 0) return errno == ENOTSUP ? 0 : -errno;
    if (n == 0) return 0;
    std::string list(static_cast<size_t>(n), '\0');
    ssize_t got = ::flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;  // grew in between
    if (got < 0) return -errno;
    for (size_t i = 0; i < static_cast<size_t>(got);) {
      std::string name(list.c_str() + i);
      i += name.size() + 1;
      if (!name.empty()) names->push_back(std::move(name));
    }
    return 0;
  }
}

}  // namespace

int PosixFileSystem::CopyAttributes(int from, int to) {
  std::vector<std::string> want, have;
  if (int rc = AttributeNames(from, &want)) return rc;
  if (int rc = AttributeNames(to, &have)) return rc;
  for (const std::string& name : have) {
    bool kept = false;
    for (const std::string& w : want) kept = kept || w == name;
    if (!kept && ::fremovexattr(to, name.c_str()) != 0) return -errno;
  }
  for (const std::string& name : want) {
    ssize_t n = ::fgetxattr(from, name.c_str(), nullptr, 0);
    if (n < 0) return -errno;
    std::string value(static_cast<size_t>(n), '\0');
    n = ::fgetxattr(from, name.c_str(), value.data(), value.size());
    if (n < 0) return -errno;
    if (::fsetxattr(to, name.c_str(), value.data(), static_cast<size_t>(n),
                    0) != 0) {
      return -errno;
    }
  }
  return 0;
}

}  // namespace

FileSystem* RealFileSystem() {
  static PosixFileSystem* fs = new PosixFileSystem;
  return fs;
}

namespace {

template <typename WriteFn>
ssize_t WriteAllWith(WriteFn write, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = write(done);
    if (w < 0) return w;
    if (w == 0) return -ENOSPC;
    done += static_cast<size_t>(w);
  }
  return static_cast<ssize_t>(n);
}

}  // namespace

ssize_t WriteAll(FileSystem* fs, int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  return WriteAllWith(
      [&](size_t done) { return fs->Write(fd, p + done, n - done); }, n);
}

ssize_t WriteAllInterruptible(FileSystem* fs, int fd, const void* buf,
                              size_t n) {
  const char* p = static_cast<const char*>(buf);
  return WriteAllWith(
      [&](size_t done) {
        return fs->WriteInterruptible(fd, p + done, n - done);
      },
      n);
}

}  // namespace platform
