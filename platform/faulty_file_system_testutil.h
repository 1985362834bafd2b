// A file system for tests: it passes every call to another file system,
// records each call, and can make a chosen call fail with a chosen error
// number (or, for a write, store only part of the bytes). Calls may come
// from two threads at once (a writer thread's writes beside the reads); the
// calls before and after a run are made on one.
#ifndef PLATFORM_FAULTY_FILE_SYSTEM_TESTUTIL_H_
#define PLATFORM_FAULTY_FILE_SYSTEM_TESTUTIL_H_

#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace platform {

struct FsCall {
  FsOp op;
  // The path named, or the path the descriptor was opened with.
  std::string path;
};

class FaultyFileSystem : public FileSystem {
 public:
  // `base` is not owned and must outlive this object.
  explicit FaultyFileSystem(FileSystem* base) : base_(base) {}

  // Makes the call with index `call_index` (counted from 0 over all calls
  // made through this object) fail with `error`. For a write, `short_write`
  // stores half of the bytes (at least one, when more than one was given)
  // and reports that count instead of failing.
  void FailCall(int call_index, int error, bool short_write = false);
  // Makes the `nth` (from 0) call of `op` whose path contains `path_part`
  // fail with `error`; nth < 0 fails every such call.
  void FailOp(FsOp op, const std::string& path_part, int nth, int error);
  void Reset();

  const std::vector<FsCall>& calls() const { return calls_; }
  int failures() const { return failures_; }

  Result<int> Open(const std::string& path, int flags, mode_t mode) override;
  Result<int> OpenInterruptible(const std::string& path, int flags,
                                mode_t mode) override;
  Result<int> OpenTmpFile(const std::string& dir) override;
  Result<size_t> Read(int fd, void* buf, size_t n) override;
  Result<size_t> ReadInterruptible(int fd, void* buf, size_t n) override;
  // Passed on, and not counted as a call: it changes nothing.
  bool ReadWouldWait(int fd) override { return base_->ReadWouldWait(fd); }
  Result<size_t> PRead(int fd, void* buf, size_t n, off_t offset) override;
  Result<size_t> Write(int fd, const void* buf, size_t n) override;
  Result<size_t> WriteInterruptible(int fd, const void* buf, size_t n) override;
  Result<size_t> PWrite(int fd, const void* buf, size_t n,
                        off_t offset) override;
  Result<off_t> Seek(int fd, off_t offset) override;
  Result<off_t> Position(int fd) override;
  Status Truncate(int fd, off_t size) override;
  Status FStat(int fd, struct stat* st) override;
  Status Stat(const std::string& path, struct stat* st) override;
  Status LStat(const std::string& path, struct stat* st) override;
  Status Lock(int fd, short type) override;
  Status Close(int fd) override;
  Status Unlink(const std::string& path) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status RenameNoReplace(const std::string& from,
                         const std::string& to) override;
  Status Chmod(int fd, mode_t mode) override;
  Status ListDir(const std::string& dir,
                 std::vector<std::string>* names) override;
  Status RealPath(const std::string& path, std::string* resolved) override;
  Status RaiseFileLimit() override;
  // OpenAt counts as kOpen (kOpenTmpFile with O_TMPFILE), Reopen as kOpen,
  // StatAt as kStat, RenameAt as kRename, UnlinkAt as kUnlink; the path of
  // a call relative to a directory is the directory's path, "/", the name
  // (the name alone in ".").
  Result<int> OpenAt(int dir_fd, const std::string& name, int flags,
                     mode_t mode = 0) override;
  Result<int> Reopen(int fd, int flags) override;
  Status StatAt(int dir_fd, const std::string& name, struct stat* st,
                bool follow) override;
  Status LinkAt(int fd, int dir_fd, const std::string& name) override;
  Status RenameAt(int dir_fd, const std::string& from,
                  const std::string& to) override;
  Status UnlinkAt(int dir_fd, const std::string& name) override;
  Status Chown(int fd, uid_t uid, gid_t gid) override;
  Status Sync(int fd) override;
  Status Reserve(int fd, off_t size) override;
  Status CopyAttributes(int from, int to) override;

 private:
  struct OpFault {
    FsOp op;
    std::string path_part;
    int nth;
    int error;
    int seen = 0;
  };
  // Records the call; returns the failure to fail it with, or success;
  // sets *short_write when the call is to store part of its bytes.
  Status Check(FsOp op, const std::string& path, bool* short_write = nullptr);
  std::string PathOf(int fd) const;
  void NotePath(int fd, const std::string& path);
  void ForgetPath(int fd);
  // The path of `name` in the directory open as `dir_fd`.
  std::string At(int dir_fd, const std::string& name) const;

  FileSystem* base_;
  // Guards the calls, the paths and the faults' counts while a run's
  // threads make calls; the setters and calls() run with no other thread.
  mutable Mutex mutex_;
  std::vector<FsCall> calls_;
  std::map<int, std::string> fd_paths_ GUARDED_BY(mutex_);
  int fail_index_ = -1;
  int fail_error_ = 0;
  bool fail_short_ = false;
  std::vector<OpFault> op_faults_;
  int failures_ = 0;
};

}  // namespace platform

#endif  // PLATFORM_FAULTY_FILE_SYSTEM_TESTUTIL_H_
