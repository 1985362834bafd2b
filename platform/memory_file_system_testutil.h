// A file system held in memory: directories and regular files under "/",
// with the current directory at "/". For fuzzers and tests that need many
// files quickly and no disk; every call behaves as its POSIX counterpart
// for the cases the programs use (no links, no permissions, locks always
// granted).
#ifndef PLATFORM_MEMORY_FILE_SYSTEM_TESTUTIL_H_
#define PLATFORM_MEMORY_FILE_SYSTEM_TESTUTIL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace platform {

class MemoryFileSystem : public FileSystem {
 public:
  MemoryFileSystem();

  // Test setup: makes directory `path` (and those above it), or a regular
  // file holding `bytes` (its directories must exist). False when a
  // component on the way is a regular file.
  bool AddDirectory(const std::string& path);
  bool AddFile(const std::string& path, const std::string& bytes);
  // The bytes of regular file `path`; false when there is none.
  bool ReadWhole(const std::string& path, std::string* bytes) const;
  // Descriptors open now.
  int open_count() const { return static_cast<int>(open_.size()); }

  // The absolute path `path` names, with empty components, "." and ".."
  // taken out by the letters alone (relative paths start at "/"; ".." at
  // the root stays at the root).
  static std::string Normalize(const std::string& path);

  Result<int> Open(const std::string& path, int flags,
                   mode_t mode = 0) override;
  Result<int> OpenTmpFile(const std::string& dir) override;
  Result<size_t> Read(int fd, void* buf, size_t n) override;
  Result<size_t> PRead(int fd, void* buf, size_t n, off_t offset) override;
  Result<size_t> Write(int fd, const void* buf, size_t n) override;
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
  Result<int> OpenAt(int dir_fd, const std::string& name, int flags,
                     mode_t mode = 0) override;
  Result<int> Reopen(int fd, int flags) override;
  Status StatAt(int dir_fd, const std::string& name, struct stat* st,
                bool follow) override;
  Status LinkAt(int fd, int dir_fd, const std::string& name) override;
  Status RenameAt(int dir_fd, const std::string& from,
                  const std::string& to) override;
  Status UnlinkAt(int dir_fd, const std::string& name) override;
  // Owners are not kept: every file is root's.
  Status Chown(int fd, uid_t uid, gid_t gid) override;
  Status Sync(int fd) override;
  // There is always room.
  Status Reserve(int fd, off_t size) override;
  // There are no extended attributes.
  Status CopyAttributes(int from, int to) override;

 private:
  // The calls, each returning the errno of a failure negated.
  int RawOpen(const std::string& path, int flags, mode_t mode);
  int RawOpenTmpFile(const std::string& dir);
  ssize_t RawRead(int fd, void* buf, size_t n);
  ssize_t RawPRead(int fd, void* buf, size_t n, off_t offset);
  ssize_t RawWrite(int fd, const void* buf, size_t n);
  ssize_t RawPWrite(int fd, const void* buf, size_t n, off_t offset);
  off_t RawSeek(int fd, off_t offset);
  int RawTruncate(int fd, off_t size);
  int RawFStat(int fd, struct stat* st);
  int RawStat(const std::string& path, struct stat* st);
  int RawLStat(const std::string& path, struct stat* st);
  int RawLock(int fd, short type);
  int RawClose(int fd);
  int RawUnlink(const std::string& path);
  int RawRename(const std::string& from, const std::string& to);
  int RawChmod(int fd, mode_t mode);
  int RawListDir(const std::string& dir, std::vector<std::string>* names);
  int RawRealPath(const std::string& path, std::string* resolved);
  int RawRaiseFileLimit();
  int RawOpenAt(int dir_fd, const std::string& name, int flags, mode_t mode);
  int RawReopen(int fd, int flags);
  int RawStatAt(int dir_fd, const std::string& name, struct stat* st,
                bool follow);
  int RawLinkAt(int fd, int dir_fd, const std::string& name);
  int RawRenameAt(int dir_fd, const std::string& from, const std::string& to);
  int RawUnlinkAt(int dir_fd, const std::string& name);
  int RawChown(int fd, uid_t uid, gid_t gid);
  int RawSync(int fd);
  int RawReserve(int fd, off_t size);
  int RawCopyAttributes(int from, int to);

  struct Node {
    bool directory = false;
    std::string data;
    mode_t mode = 0644;
    ino_t ino = 0;
  };
  struct OpenFile {
    std::shared_ptr<Node> node;
    int flags = 0;
    uint64_t position = 0;
    std::string path;  // normalized, as opened; empty for an unnamed file
  };

  // The node at normalized `path`; -ENOENT or -ENOTDIR when there is none.
  int Find(const std::string& path, std::shared_ptr<Node>* node) const;
  // Checks that the directory holding normalized `path` exists.
  int CheckParent(const std::string& path) const;
  std::shared_ptr<Node> NewNode(bool directory);
  OpenFile* FileOf(int fd);
  // The normalized path of `name` in the directory open as `dir_fd`, or
  // -EBADF / -ENOTDIR.
  int PathAt(int dir_fd, const std::string& name, std::string* path);
  void FillStat(const Node& node, struct stat* st) const;

  std::map<std::string, std::shared_ptr<Node>> nodes_;  // by normalized path
  std::map<int, OpenFile> open_;
  int next_fd_ = 3;
  ino_t next_ino_ = 1;
};

}  // namespace platform

#endif  // PLATFORM_MEMORY_FILE_SYSTEM_TESTUTIL_H_
