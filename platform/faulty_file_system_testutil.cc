#include "platform/faulty_file_system_testutil.h"

#include <fcntl.h>

namespace platform {

const char* FsOpName(FsOp op) {
  switch (op) {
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
  return "?";
}

void FaultyFileSystem::FailCall(int call_index, int error, bool short_write) {
  fail_index_ = call_index;
  fail_error_ = error;
  fail_short_ = short_write;
}

void FaultyFileSystem::FailOp(FsOp op, const std::string& path_part, int nth,
                              int error) {
  op_faults_.push_back(OpFault{op, path_part, nth, error});
}

void FaultyFileSystem::Reset() {
  calls_.clear();
  fail_index_ = -1;
  op_faults_.clear();
  failures_ = 0;
}

int FaultyFileSystem::Check(FsOp op, const std::string& path,
                            bool* short_write) {
  int index = static_cast<int>(calls_.size());
  calls_.push_back(FsCall{op, path});
  if (index == fail_index_) {
    ++failures_;
    if (fail_short_ && short_write != nullptr) {
      *short_write = true;
      return 0;
    }
    return fail_error_;
  }
  for (OpFault& f : op_faults_) {
    if (f.op != op || path.find(f.path_part) == std::string::npos) continue;
    int seen = f.seen++;
    if (f.nth < 0 || seen == f.nth) {
      ++failures_;
      return f.error;
    }
  }
  return 0;
}

std::string FaultyFileSystem::At(int dir_fd, const std::string& name) const {
  const std::string dir = PathOf(dir_fd);
  return dir == "." ? name : dir + "/" + name;
}

std::string FaultyFileSystem::PathOf(int fd) const {
  auto it = fd_paths_.find(fd);
  return it == fd_paths_.end() ? "fd:" + std::to_string(fd) : it->second;
}

int FaultyFileSystem::Open(const std::string& path, int flags, mode_t mode) {
  if (int e = Check(FsOp::kOpen, path)) return -e;
  int fd = base_->Open(path, flags, mode);
  if (fd >= 0) fd_paths_[fd] = path;
  return fd;
}

int FaultyFileSystem::OpenInterruptible(const std::string& path, int flags,
                                        mode_t mode) {
  if (int e = Check(FsOp::kOpen, path)) return -e;
  int fd = base_->OpenInterruptible(path, flags, mode);
  if (fd >= 0) fd_paths_[fd] = path;
  return fd;
}

int FaultyFileSystem::OpenTmpFile(const std::string& dir) {
  std::string path = dir + "/<tmpfile>";
  if (int e = Check(FsOp::kOpenTmpFile, path)) return -e;
  int fd = base_->OpenTmpFile(dir);
  if (fd >= 0) fd_paths_[fd] = path;
  return fd;
}

ssize_t FaultyFileSystem::Read(int fd, void* buf, size_t n) {
  if (int e = Check(FsOp::kRead, PathOf(fd))) return -e;
  return base_->Read(fd, buf, n);
}

ssize_t FaultyFileSystem::ReadInterruptible(int fd, void* buf, size_t n) {
  if (int e = Check(FsOp::kRead, PathOf(fd))) return -e;
  return base_->ReadInterruptible(fd, buf, n);
}

ssize_t FaultyFileSystem::PRead(int fd, void* buf, size_t n, off_t offset) {
  if (int e = Check(FsOp::kRead, PathOf(fd))) return -e;
  return base_->PRead(fd, buf, n, offset);
}

ssize_t FaultyFileSystem::Write(int fd, const void* buf, size_t n) {
  bool short_write = false;
  if (int e = Check(FsOp::kWrite, PathOf(fd), &short_write)) return -e;
  if (short_write && n > 1) n /= 2;
  return base_->Write(fd, buf, n);
}

ssize_t FaultyFileSystem::WriteInterruptible(int fd, const void* buf,
                                             size_t n) {
  bool short_write = false;
  if (int e = Check(FsOp::kWrite, PathOf(fd), &short_write)) return -e;
  if (short_write && n > 1) n /= 2;
  return base_->WriteInterruptible(fd, buf, n);
}

ssize_t FaultyFileSystem::PWrite(int fd, const void* buf, size_t n,
                                 off_t offset) {
  bool short_write = false;
  if (int e = Check(FsOp::kWrite, PathOf(fd), &short_write)) return -e;
  if (short_write && n > 1) n /= 2;
  return base_->PWrite(fd, buf, n, offset);
}

off_t FaultyFileSystem::Seek(int fd, off_t offset) {
  if (int e = Check(FsOp::kSeek, PathOf(fd))) return -e;
  return base_->Seek(fd, offset);
}

int FaultyFileSystem::Truncate(int fd, off_t size) {
  if (int e = Check(FsOp::kTruncate, PathOf(fd))) return -e;
  return base_->Truncate(fd, size);
}

int FaultyFileSystem::FStat(int fd, struct stat* st) {
  if (int e = Check(FsOp::kStat, PathOf(fd))) return -e;
  return base_->FStat(fd, st);
}

int FaultyFileSystem::Stat(const std::string& path, struct stat* st) {
  if (int e = Check(FsOp::kStat, path)) return -e;
  return base_->Stat(path, st);
}

int FaultyFileSystem::LStat(const std::string& path, struct stat* st) {
  if (int e = Check(FsOp::kStat, path)) return -e;
  return base_->LStat(path, st);
}

int FaultyFileSystem::Lock(int fd, short type) {
  if (int e = Check(FsOp::kLock, PathOf(fd))) return -e;
  return base_->Lock(fd, type);
}

int FaultyFileSystem::Close(int fd) {
  std::string path = PathOf(fd);
  fd_paths_.erase(fd);
  if (int e = Check(FsOp::kClose, path)) {
    // A failed close still releases the descriptor, as on Linux.
    base_->Close(fd);
    return -e;
  }
  return base_->Close(fd);
}

int FaultyFileSystem::Unlink(const std::string& path) {
  if (int e = Check(FsOp::kUnlink, path)) return -e;
  return base_->Unlink(path);
}

int FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  if (int e = Check(FsOp::kRename, from + " -> " + to)) return -e;
  return base_->Rename(from, to);
}

int FaultyFileSystem::Chmod(int fd, mode_t mode) {
  if (int e = Check(FsOp::kChmod, PathOf(fd))) return -e;
  return base_->Chmod(fd, mode);
}

int FaultyFileSystem::ListDir(const std::string& dir,
                              std::vector<std::string>* names) {
  if (int e = Check(FsOp::kListDir, dir)) return -e;
  return base_->ListDir(dir, names);
}

int FaultyFileSystem::RealPath(const std::string& path, std::string* resolved) {
  if (int e = Check(FsOp::kRealPath, path)) return -e;
  return base_->RealPath(path, resolved);
}

int FaultyFileSystem::RaiseFileLimit() {
  if (int e = Check(FsOp::kRaiseFileLimit, "")) return -e;
  return base_->RaiseFileLimit();
}

int FaultyFileSystem::OpenAt(int dir_fd, const std::string& name, int flags,
                             mode_t mode) {
  const bool tmp = (flags & O_TMPFILE) == O_TMPFILE;
  std::string path = At(dir_fd, tmp ? "<tmpfile>" : name);
  if (int e = Check(tmp ? FsOp::kOpenTmpFile : FsOp::kOpen, path)) return -e;
  int fd = base_->OpenAt(dir_fd, name, flags, mode);
  if (fd >= 0) fd_paths_[fd] = path;
  return fd;
}

int FaultyFileSystem::Reopen(int fd, int flags) {
  std::string path = PathOf(fd);
  if (int e = Check(FsOp::kOpen, path)) return -e;
  int again = base_->Reopen(fd, flags);
  if (again >= 0) fd_paths_[again] = path;
  return again;
}

int FaultyFileSystem::StatAt(int dir_fd, const std::string& name,
                             struct stat* st, bool follow) {
  if (int e = Check(FsOp::kStat, At(dir_fd, name))) return -e;
  return base_->StatAt(dir_fd, name, st, follow);
}

int FaultyFileSystem::LinkAt(int fd, int dir_fd, const std::string& name) {
  if (int e = Check(FsOp::kLink, At(dir_fd, name))) return -e;
  return base_->LinkAt(fd, dir_fd, name);
}

int FaultyFileSystem::RenameAt(int dir_fd, const std::string& from,
                               const std::string& to) {
  if (int e =
          Check(FsOp::kRename, At(dir_fd, from) + " -> " + At(dir_fd, to))) {
    return -e;
  }
  return base_->RenameAt(dir_fd, from, to);
}

int FaultyFileSystem::UnlinkAt(int dir_fd, const std::string& name) {
  if (int e = Check(FsOp::kUnlink, At(dir_fd, name))) return -e;
  return base_->UnlinkAt(dir_fd, name);
}

int FaultyFileSystem::Chown(int fd, uid_t uid, gid_t gid) {
  if (int e = Check(FsOp::kChown, PathOf(fd))) return -e;
  return base_->Chown(fd, uid, gid);
}

int FaultyFileSystem::Sync(int fd) {
  if (int e = Check(FsOp::kSync, PathOf(fd))) return -e;
  return base_->Sync(fd);
}

int FaultyFileSystem::Reserve(int fd, off_t size) {
  if (int e = Check(FsOp::kReserve, PathOf(fd))) return -e;
  return base_->Reserve(fd, size);
}

int FaultyFileSystem::CopyAttributes(int from, int to) {
  if (int e = Check(FsOp::kAttributes, PathOf(to))) return -e;
  return base_->CopyAttributes(from, to);
}

}  // namespace platform
