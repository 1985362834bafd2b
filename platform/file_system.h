// Narrow access to the operating system's files, so that the programs' file
// handling can be driven against a layer that fails a chosen call.
//
// A call that yields a value (a descriptor, a byte count, an offset)
// returns a Result; every other call returns a Status. A failure carries
// the operation and its errno. Nothing here throws.
#ifndef PLATFORM_FILE_SYSTEM_H_
#define PLATFORM_FILE_SYSTEM_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/status.h"

namespace platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // open(2). The descriptor. O_CLOEXEC is always added.
  virtual Result<int> Open(const std::string& path, int flags,
                           mode_t mode = 0) = 0;
  // As Open, except that a signal arriving while the open waits (for the
  // other end of a FIFO) fails it with EINTR, and that it is not begun
  // (EINTR) once the interrupt flag is set.
  virtual Result<int> OpenInterruptible(const std::string& path, int flags,
                                        mode_t mode = 0) {
    return Open(path, flags, mode);
  }
  // An unnamed file for reading and writing in `dir` (O_TMPFILE, mode 0600):
  // it vanishes when it is closed or the process ends.
  virtual Result<int> OpenTmpFile(const std::string& dir) = 0;
  // Reads at the current position; a read cut short by a signal is
  // restarted.
  virtual Result<size_t> Read(int fd, void* buf, size_t n) = 0;
  // As Read, except that it never waits out an interrupt: it fails
  // with EINTR when the interrupt flag is set, before or while it waits, so
  // that a program waiting for keys or data notices an interrupt at once.
  // A signal that is not an interrupt may end it with EINTR too.
  virtual Result<size_t> ReadInterruptible(int fd, void* buf, size_t n) {
    return Read(fd, buf, n);
  }
  // True when a read of `fd` would wait now: a pipe, FIFO or device with
  // nothing to read yet and its other end still open.
  virtual bool ReadWouldWait(int /*fd*/) { return false; }
  virtual Result<size_t> PRead(int fd, void* buf, size_t n, off_t offset) = 0;
  virtual Result<size_t> Write(int fd, const void* buf, size_t n) = 0;
  // As Write, except that it never waits out an interrupt: where the write
  // has to wait (a full pipe, a terminal held by flow control) it waits
  // only while the interrupt flag is clear. Returns the bytes written (a
  // short count, as from write(2)), EINTR when the flag is set and nothing
  // more can be written without waiting, or another failure. What can be
  // written at once is written even when the flag is set, so a regular file
  // always takes the whole block. Requires `fd` to be an open of the caller's
  // own, not shared with another process: it is left non-blocking.
  virtual Result<size_t> WriteInterruptible(int fd, const void* buf, size_t n) {
    return Write(fd, buf, n);
  }
  virtual Result<size_t> PWrite(int fd, const void* buf, size_t n,
                                off_t offset) = 0;
  // Positions `fd` at `offset` from the start; returns the new offset.
  virtual Result<off_t> Seek(int fd, off_t offset) = 0;
  // The current offset of `fd` from the start; it does not move.
  virtual Result<off_t> Position(int fd) = 0;
  // Sets the end of the open file at `size` (ftruncate).
  virtual Status Truncate(int fd, off_t size) = 0;
  virtual Status FStat(int fd, struct stat* st) = 0;
  virtual Status Stat(const std::string& path, struct stat* st) = 0;
  virtual Status LStat(const std::string& path, struct stat* st) = 0;
  // Takes a whole-file open-file-description lock (F_OFD_SETLK) of `type`
  // (F_RDLCK or F_WRLCK) without waiting, and the flock(2) lock of the same
  // kind, so that programs using either kind see the file held. A lock of
  // either kind held by another open file fails with EAGAIN or EACCES; a file
  // system that has no flock(2) locks is held by the first kind alone.
  virtual Status Lock(int fd, short type) = 0;
  virtual Status Close(int fd) = 0;
  virtual Status Unlink(const std::string& path) = 0;
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // As Rename, except that a name `to` that exists is left as it is: the
  // call fails with EEXIST. Where the file system cannot tell, a plain
  // Rename.
  virtual Status RenameNoReplace(const std::string& from,
                                 const std::string& to) = 0;
  virtual Status Chmod(int fd, mode_t mode) = 0;
  // The names in directory `dir`, without "." and "..".
  virtual Status ListDir(const std::string& dir,
                         std::vector<std::string>* names) = 0;
  // realpath(3) of an existing path.
  virtual Status RealPath(const std::string& path, std::string* resolved) = 0;
  // Asks for room for more open files: raises the soft RLIMIT_NOFILE.
  virtual Status RaiseFileLimit() = 0;

  // The calls below work on a file through descriptors held since it was
  // opened (its own and its directory's), so that no name is looked up
  // again once the file has been checked.

  // openat(2): `name` in the directory open as `dir_fd` (O_PATH will do).
  // With O_TMPFILE and the name ".", an unnamed file in that directory.
  // O_CLOEXEC is always added.
  virtual Result<int> OpenAt(int dir_fd, const std::string& name, int flags,
                             mode_t mode = 0) = 0;
  // A new open file description of the file open as `fd`, found by the
  // descriptor, never by a name; the access `flags` ask for is checked
  // against the file as open(2) would.
  virtual Result<int> Reopen(int fd, int flags) = 0;
  // fstatat(2) of `name` in `dir_fd`; `follow` follows a symbolic link in
  // the last place.
  virtual Status StatAt(int dir_fd, const std::string& name, struct stat* st,
                        bool follow) = 0;
  // Gives the unnamed file open as `fd` the new name `name` in `dir_fd`.
  virtual Status LinkAt(int fd, int dir_fd, const std::string& name) = 0;
  // rename(2) of `from` to `to`, both in `dir_fd`: atomic, `to` replaced.
  virtual Status RenameAt(int dir_fd, const std::string& from,
                          const std::string& to) = 0;
  virtual Status UnlinkAt(int dir_fd, const std::string& name) = 0;
  // fchown(2).
  virtual Status Chown(int fd, uid_t uid, gid_t gid) = 0;
  // fsync(2): the data and size of the file are on the disk.
  virtual Status Sync(int fd) = 0;
  // Makes sure that `size` bytes can be written into file `fd` from its
  // start without the disk filling: reserves its blocks, or, where the file
  // system cannot reserve, checks the free space. Neither the bytes nor the
  // size of the file change. ENOSPC or EDQUOT when the room is not there,
  // EFBIG beyond the process's file-size limit.
  virtual Status Reserve(int fd, off_t size) = 0;
  // Gives file `to` exactly the extended attributes of file `from` (those
  // of `to` that `from` has not are removed). A file system without
  // extended attributes has none to give.
  virtual Status CopyAttributes(int from, int to) = 0;
};

// The process's real file system. Never null; owned by the process.
FileSystem* RealFileSystem();

// Writes all `n` bytes at the current position of `fd`, retrying short
// writes. Fails as the failed write did (ENOSPC when a write
// stores nothing).
Status WriteAll(FileSystem* fs, int fd, const void* buf, size_t n);
// As WriteAll, through WriteInterruptible: a write that has to wait ends
// at an interrupt with EINTR, and the bytes handed over before it stay
// written.
Status WriteAllInterruptible(FileSystem* fs, int fd, const void* buf, size_t n);
// Copies what `from` holds, from its current position to its end (a pipe, a
// FIFO or a device: until it reports its end), to the current position of
// `to`. Reads go through ReadInterruptible, so the copy ends with EINTR
// (op kRead) once the interrupt flag is set. A failed read fails with op
// kRead, a failed write as WriteAll; ENOMEM with op kNone when there is no
// memory for the buffer.
Status CopyToEnd(FileSystem* fs, int from, int to);
// Writes all `n` bytes at `offset` of `fd`, retrying short writes; the
// position of `fd` does not move. Fails as WriteAll. `stored`, when given,
// is set to the bytes written, also on failure.
Status PWriteAll(FileSystem* fs, int fd, const void* buf, size_t n,
                 off_t offset, size_t* stored = nullptr);

}  // namespace platform

#endif  // PLATFORM_FILE_SYSTEM_H_
