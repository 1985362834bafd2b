/*
 * Stands in front of base_ and decides, call by call, whether a file operation goes through. An
 * override works out a path for the call and hands it with its FsOp to Check(), which logs the
 * call and compares it with the faults set by FailCall() and FailOp(). On success the call goes on
 * to base_; otherwise the injected error is returned, and base_ is not reached except in Close().
 * Descriptors carry no path, so the opening methods note one in fd_paths_ and Close() drops it.
 * Faults are to be set before the calls they should hit.
 */
#include "platform/faulty_file_system_testutil.h"

#include <fcntl.h>

namespace platform {

// There is one slot for this fault, so a second FailCall() replaces the first, while FailOp()
// faults add up. The index is compared with the length of the log: after 5 logged calls, index 5
// hits the next one and index 4 can no longer match until Reset().
void FaultyFileSystem::FailCall(int call_index, int error, bool short_write) {
  fail_index_ = call_index;
  fail_error_ = error;
  fail_short_ = short_write;
}

void FaultyFileSystem::FailOp(FsOp op, const std::string& path_part, int nth,
                              int error) {
  // seen starts at 0 here, so nth counts matching calls from this point on, not those already
  // logged.
  op_faults_.push_back(OpFault{op, path_part, nth, error});
}

void FaultyFileSystem::Reset() {
  calls_.clear();
  // No call has index -1, so the error and short flag left from FailCall() have no effect.
  // fd_paths_ is kept, as descriptors opened before the reset may still be in use and need their
  // paths.
  fail_index_ = -1;
  op_faults_.clear();
  failures_ = 0;
}

Status FaultyFileSystem::Check(FsOp op, const std::string& path,
                               bool* short_write) {
  MutexLock hold(&mutex_);
  // Taken before the push, so the first call gets 0 and the index is also the call's place in
  // calls(). Calls that are made to fail are logged too and use up an index.
  int index = static_cast<int>(calls_.size());
  calls_.push_back(FsCall{op, path});
  if (index == fail_index_) {
    ++failures_;
    // A caller that passes no short_write cannot store part of its bytes, so there the call fails
    // with fail_error_ even when a short write was asked for.
    if (fail_short_ && short_write != nullptr) {
      *short_write = true;
      // Success here lets the write go on to base_ with fewer bytes; it still counts in failures_.
      return Status();
    }
    return Status::SystemError(op, fail_error_);
  }
  for (OpFault& f : op_faults_) {
    if (f.op != op || path.find(f.path_part) == std::string::npos) continue;
    // Counts matching calls, hit or not. With nth 1 the first match sees 0 and passes, the second
    // sees 1 and fails, the third sees 2 and passes. A call already failed by its index or by an
    // earlier fault in the list never gets here, so it does not advance this count.
    int seen = f.seen++;
    if (f.nth < 0 || seen == f.nth) {
      ++failures_;
      return Status::SystemError(op, f.error);
    }
  }
  return Status();
}

std::string FaultyFileSystem::At(int dir_fd, const std::string& name) const {
  const std::string dir = PathOf(dir_fd);
  return dir == "." ? name : dir + "/" + name;
}

void FaultyFileSystem::NotePath(int fd, const std::string& path) {
  MutexLock hold(&mutex_);
  fd_paths_[fd] = path;
}

void FaultyFileSystem::ForgetPath(int fd) {
  MutexLock hold(&mutex_);
  fd_paths_.erase(fd);
}

// Returns a copy made under the lock, since another thread may change the map afterwards. A
// descriptor not opened through this object gets a made-up path, such as "fd:7", which a FailOp()
// fault can match as well.
std::string FaultyFileSystem::PathOf(int fd) const {
  MutexLock hold(&mutex_);
  auto it = fd_paths_.find(fd);
  return it == fd_paths_.end() ? "fd:" + std::to_string(fd) : it->second;
}

Result<int> FaultyFileSystem::Open(const std::string& path, int flags,
                                   mode_t mode) {
  if (Status e = Check(FsOp::kOpen, path); !e.ok()) return e;
  Result<int> fd = base_->Open(path, flags, mode);
  if (fd.ok()) NotePath(*fd, path);
  return fd;
}

Result<int> FaultyFileSystem::OpenInterruptible(const std::string& path,
                                                int flags, mode_t mode) {
  if (Status e = Check(FsOp::kOpen, path); !e.ok()) return e;
  Result<int> fd = base_->OpenInterruptible(path, flags, mode);
  if (fd.ok()) NotePath(*fd, path);
  return fd;
}

Result<int> FaultyFileSystem::OpenTmpFile(const std::string& dir) {
  // The file has no name, so a fixed one stands for it in the log and in path matches. It is
  // joined without At(): "." gives "./<tmpfile>" here but "<tmpfile>" in OpenAt().
  std::string path = dir + "/<tmpfile>";
  if (Status e = Check(FsOp::kOpenTmpFile, path); !e.ok()) return e;
  Result<int> fd = base_->OpenTmpFile(dir);
  if (fd.ok()) NotePath(*fd, path);
  return fd;
}

Result<size_t> FaultyFileSystem::Read(int fd, void* buf, size_t n) {
  // PathOf() has released mutex_ by the time Check() takes it, and base_ is called with the lock
  // free, so a read that waits does not hold up another thread's calls.
  if (Status e = Check(FsOp::kRead, PathOf(fd)); !e.ok()) return e;
  return base_->Read(fd, buf, n);
}

Result<size_t> FaultyFileSystem::ReadInterruptible(int fd, void* buf,
                                                   size_t n) {
  if (Status e = Check(FsOp::kRead, PathOf(fd)); !e.ok()) return e;
  return base_->ReadInterruptible(fd, buf, n);
}

Result<size_t> FaultyFileSystem::PRead(int fd, void* buf, size_t n,
                                       off_t offset) {
  if (Status e = Check(FsOp::kRead, PathOf(fd)); !e.ok()) return e;
  return base_->PRead(fd, buf, n, offset);
}

Result<size_t> FaultyFileSystem::Write(int fd, const void* buf, size_t n) {
  bool short_write = false;
  if (Status e = Check(FsOp::kWrite, PathOf(fd), &short_write); !e.ok())
    return e;
  // 5 bytes become 2; a single byte stays 1, because a count of 0 would look to WriteAll() like a
  // full disk. The caller's next write for the remainder is a new call with its own index.
  if (short_write && n > 1) n /= 2;
  return base_->Write(fd, buf, n);
}

Result<size_t> FaultyFileSystem::WriteInterruptible(int fd, const void* buf,
                                                    size_t n) {
  bool short_write = false;
  if (Status e = Check(FsOp::kWrite, PathOf(fd), &short_write); !e.ok())
    return e;
  if (short_write && n > 1) n /= 2;
  return base_->WriteInterruptible(fd, buf, n);
}

Result<size_t> FaultyFileSystem::PWrite(int fd, const void* buf, size_t n,
                                        off_t offset) {
  bool short_write = false;
  if (Status e = Check(FsOp::kWrite, PathOf(fd), &short_write); !e.ok())
    return e;
  if (short_write && n > 1) n /= 2;
  return base_->PWrite(fd, buf, n, offset);
}

Result<off_t> FaultyFileSystem::Seek(int fd, off_t offset) {
  if (Status e = Check(FsOp::kSeek, PathOf(fd)); !e.ok()) return e;
  return base_->Seek(fd, offset);
}

Result<off_t> FaultyFileSystem::Position(int fd) {
  // Shares kSeek with Seek(), so an nth given for kSeek counts both.
  if (Status e = Check(FsOp::kSeek, PathOf(fd)); !e.ok()) return e;
  return base_->Position(fd);
}

Status FaultyFileSystem::Truncate(int fd, off_t size) {
  if (Status e = Check(FsOp::kTruncate, PathOf(fd)); !e.ok()) return e;
  return base_->Truncate(fd, size);
}

Status FaultyFileSystem::FStat(int fd, struct stat* st) {
  if (Status e = Check(FsOp::kStat, PathOf(fd)); !e.ok()) return e;
  return base_->FStat(fd, st);
}

Status FaultyFileSystem::Stat(const std::string& path, struct stat* st) {
  if (Status e = Check(FsOp::kStat, path); !e.ok()) return e;
  return base_->Stat(path, st);
}

Status FaultyFileSystem::LStat(const std::string& path, struct stat* st) {
  if (Status e = Check(FsOp::kStat, path); !e.ok()) return e;
  return base_->LStat(path, st);
}

Status FaultyFileSystem::Lock(int fd, short type) {
  if (Status e = Check(FsOp::kLock, PathOf(fd)); !e.ok()) return e;
  return base_->Lock(fd, type);
}

Status FaultyFileSystem::Close(int fd) {
  // The path is read before ForgetPath() erases it. The entry goes before the descriptor is
  // closed: afterwards another thread's open could get the same number, and its new path would be
  // erased instead.
  std::string path = PathOf(fd);
  ForgetPath(fd);
  if (Status e = Check(FsOp::kClose, path); !e.ok()) {
    // A failed close still releases the descriptor, as on Linux.
    IgnoreError(base_->Close(fd));
    return e;
  }
  return base_->Close(fd);
}

Status FaultyFileSystem::Unlink(const std::string& path) {
  if (Status e = Check(FsOp::kUnlink, path); !e.ok()) return e;
  return base_->Unlink(path);
}

Status FaultyFileSystem::Rename(const std::string& from,
                                const std::string& to) {
  // Both names are in one string, so a path_part can match either of them, or the pair as in "a ->
  // b".
  if (Status e = Check(FsOp::kRename, from + " -> " + to); !e.ok()) return e;
  return base_->Rename(from, to);
}

Status FaultyFileSystem::RenameNoReplace(const std::string& from,
                                         const std::string& to) {
  if (Status e = Check(FsOp::kRename, from + " -> " + to); !e.ok()) return e;
  return base_->RenameNoReplace(from, to);
}

Status FaultyFileSystem::Chmod(int fd, mode_t mode) {
  if (Status e = Check(FsOp::kChmod, PathOf(fd)); !e.ok()) return e;
  return base_->Chmod(fd, mode);
}

Status FaultyFileSystem::ListDir(const std::string& dir,
                                 std::vector<std::string>* names) {
  if (Status e = Check(FsOp::kListDir, dir); !e.ok()) return e;
  return base_->ListDir(dir, names);
}

Status FaultyFileSystem::RealPath(const std::string& path,
                                  std::string* resolved) {
  if (Status e = Check(FsOp::kRealPath, path); !e.ok()) return e;
  return base_->RealPath(path, resolved);
}

Status FaultyFileSystem::RaiseFileLimit() {
  if (Status e = Check(FsOp::kRaiseFileLimit, ""); !e.ok()) return e;
  return base_->RaiseFileLimit();
}

Result<int> FaultyFileSystem::OpenAt(int dir_fd, const std::string& name,
                                     int flags, mode_t mode) {
  // O_TMPFILE contains the bits of O_DIRECTORY on Linux, so all its bits are compared; a plain
  // test for non-zero would take a directory open for an unnamed file.
  const bool tmp = (flags & O_TMPFILE) == O_TMPFILE;
  std::string path = At(dir_fd, tmp ? "<tmpfile>" : name);
  if (Status e = Check(tmp ? FsOp::kOpenTmpFile : FsOp::kOpen, path); !e.ok())
    return e;
  Result<int> fd = base_->OpenAt(dir_fd, name, flags, mode);
  if (fd.ok()) NotePath(*fd, path);
  return fd;
}

Result<int> FaultyFileSystem::Reopen(int fd, int flags) {
  std::string path = PathOf(fd);
  if (Status e = Check(FsOp::kOpen, path); !e.ok()) return e;
  Result<int> again = base_->Reopen(fd, flags);
  // Both descriptors now have their own entry with the same path, so closing one leaves the
  // other's in place.
  if (again.ok()) NotePath(*again, path);
  return again;
}

Status FaultyFileSystem::StatAt(int dir_fd, const std::string& name,
                                struct stat* st, bool follow) {
  if (Status e = Check(FsOp::kStat, At(dir_fd, name)); !e.ok()) return e;
  return base_->StatAt(dir_fd, name, st, follow);
}

Status FaultyFileSystem::LinkAt(int fd, int dir_fd, const std::string& name) {
  // Logged under the new name, not the path of fd. fd_paths_ does not change, so later calls on fd
  // still go by the path it was opened with.
  if (Status e = Check(FsOp::kLink, At(dir_fd, name)); !e.ok()) return e;
  return base_->LinkAt(fd, dir_fd, name);
}

Status FaultyFileSystem::RenameAt(int dir_fd, const std::string& from,
                                  const std::string& to) {
  if (Status e =
          Check(FsOp::kRename, At(dir_fd, from) + " -> " + At(dir_fd, to));
      !e.ok()) {
    return e;
  }
  return base_->RenameAt(dir_fd, from, to);
}

Status FaultyFileSystem::UnlinkAt(int dir_fd, const std::string& name) {
  if (Status e = Check(FsOp::kUnlink, At(dir_fd, name)); !e.ok()) return e;
  return base_->UnlinkAt(dir_fd, name);
}

Status FaultyFileSystem::Chown(int fd, uid_t uid, gid_t gid) {
  if (Status e = Check(FsOp::kChown, PathOf(fd)); !e.ok()) return e;
  return base_->Chown(fd, uid, gid);
}

Status FaultyFileSystem::Sync(int fd) {
  if (Status e = Check(FsOp::kSync, PathOf(fd)); !e.ok()) return e;
  return base_->Sync(fd);
}

Status FaultyFileSystem::Reserve(int fd, off_t size) {
  if (Status e = Check(FsOp::kReserve, PathOf(fd)); !e.ok()) return e;
  return base_->Reserve(fd, size);
}

Status FaultyFileSystem::CopyAttributes(int from, int to) {
  // Logged under the file that receives the attributes; a fault aimed at the path of `from` does
  // not match.
  if (Status e = Check(FsOp::kAttributes, PathOf(to)); !e.ok()) return e;
  return base_->CopyAttributes(from, to);
}

}  // namespace platform
