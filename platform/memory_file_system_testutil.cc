/*
 * Keeps a small file tree in memory, so that code using the file system interface can run without
 * a disk. nodes_ maps normalized absolute paths to nodes, and open_ maps descriptors to an open
 * file with its node, flags, position and path. Names and descriptors share the nodes, so an
 * unlinked or replaced file lives on while a descriptor holds it. The Raw functions return a
 * negative errno on failure, and the public calls at the end turn that into a Status or Result
 * tagged with the operation. Paths must be normalized before they are looked up in nodes_.
 */
#include "platform/memory_file_system_testutil.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// Needs a normalized path, which has a leading slash: "/A/B" gives "/A", while "/A" and "/" both
// give "/".
std::string ParentOf(const std::string& normalized) {
  size_t slash = normalized.rfind('/');
  return slash == 0 ? "/" : normalized.substr(0, slash);
}

std::string BaseOf(const std::string& normalized) {
  return normalized.substr(normalized.rfind('/') + 1);
}

}  // namespace

// The root must exist from the start: lookups of "/" rely on it, and unlinking and renaming refuse
// directories, so it stays.
MemoryFileSystem::MemoryFileSystem() { nodes_["/"] = NewNode(true); }

// Works on the text alone, without looking at nodes_: relative paths start at the root, and ".."
// drops the part before it whether or not that exists. "A/../B" goes from [A] to [] to [B] and
// gives "/B".
std::string MemoryFileSystem::Normalize(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  // With <=, an empty path or one ending in a slash yields one last empty part, which is dropped;
  // i then passes the size and the loop ends.
  while (i <= path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(i, end - i);
    if (part == "..") {
      // At the root there is nothing to drop, so "../../A" gives "/A".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = end + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::NewNode(
    bool directory) {
  auto node = std::make_shared<Node>();
  node->directory = directory;
  node->mode = directory ? 0755 : 0644;
  // The number is not used again, so st_ino tells two nodes apart even after one of them is gone.
  node->ino = next_ino_++;
  return node;
}

// Returns 0 when a name may be put at `path`, or the negative errno of its parent. Run it before
// adding to nodes_, so that no entry ends up without a directory above it.
int MemoryFileSystem::CheckParent(const std::string& path) const {
  if (path == "/") return 0;
  std::shared_ptr<Node> parent;
  int rc = Find(ParentOf(path), &parent);
  if (rc < 0) return rc;
  return parent->directory ? 0 : -ENOTDIR;
}

// Sets *node only on success. The walk tells a missing name from a path through a file: for
// "/D/F/X" it checks "/D", then "/D/F", and gives -ENOTDIR if F is a file. RawOpen depends on
// this, as it creates a file only on -ENOENT.
int MemoryFileSystem::Find(const std::string& path,
                           std::shared_ptr<Node>* node) const {
  // Every directory on the way must be one.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    auto it = nodes_.find(path.substr(0, slash));
    if (it == nodes_.end()) return -ENOENT;
    if (!it->second->directory) return -ENOTDIR;
  }
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return -ENOENT;
  *node = it->second;
  return 0;
}

// Makes missing parents first, by recursion that stops at the root. A directory that is already
// there counts as success; a file at the path or on the way to it gives false.
bool MemoryFileSystem::AddDirectory(const std::string& path) {
  const std::string norm = Normalize(path);
  if (norm != "/") {
    std::string parent = ParentOf(norm);
    if (!AddDirectory(parent)) return false;
  }
  auto it = nodes_.find(norm);
  if (it != nodes_.end()) return it->second->directory;
  nodes_[norm] = NewNode(true);
  return true;
}

// Unlike AddDirectory, it makes no parents. An existing file keeps its node and gets new bytes, so
// descriptors open on it see the change.
bool MemoryFileSystem::AddFile(const std::string& path,
                               const std::string& bytes) {
  const std::string norm = Normalize(path);
  if (CheckParent(norm) < 0) return false;
  // This adds a null entry when the name is new, which is filled below. The parent check has to
  // come first, or a refusal would leave the null behind.
  auto& node = nodes_[norm];
  if (node && node->directory) return false;
  if (!node) node = NewNode(false);
  node->data = bytes;
  return true;
}

bool MemoryFileSystem::ReadWhole(const std::string& path,
                                 std::string* bytes) const {
  std::shared_ptr<Node> node;
  if (Find(Normalize(path), &node) < 0 || node->directory) return false;
  *bytes = node->data;
  return true;
}

// The pointer leads into open_, so it must not be used once `fd` is closed. Null means the
// descriptor is not open.
MemoryFileSystem::OpenFile* MemoryFileSystem::FileOf(int fd) {
  auto it = open_.find(fd);
  return it == open_.end() ? nullptr : &it->second;
}

void MemoryFileSystem::FillStat(const Node& node, struct stat* st) const {
  // Fields not set below, among them the owner and the times, read as zero.
  std::memset(st, 0, sizeof *st);
  st->st_dev = 1;
  st->st_ino = node.ino;
  st->st_mode = (node.directory ? S_IFDIR : S_IFREG) | node.mode;
  st->st_nlink = 1;
  st->st_size = node.directory ? 0 : static_cast<off_t>(node.data.size());
}

int MemoryFileSystem::RawOpen(const std::string& path, int flags, mode_t mode) {
  const std::string norm = Normalize(path);
  std::shared_ptr<Node> node;
  int rc = Find(norm, &node);
  if (rc == -ENOENT && (flags & O_CREAT)) {
    // -ENOENT may mean that the file or a directory above it is missing. Only the first allows
    // creation, and the parent check tells them apart.
    if ((rc = CheckParent(norm)) < 0) return rc;
    node = NewNode(false);
    // The mode is taken as given, with no umask applied.
    node->mode = mode & 07777;
    nodes_[norm] = node;
  } else if (rc < 0) {
    return rc;
  } else if ((flags & O_CREAT) && (flags & O_EXCL)) {
    return -EEXIST;
  }
  const int access = flags & O_ACCMODE;
  if (node->directory && access != O_RDONLY) return -EISDIR;
  // The bytes belong to the shared node, so other descriptors on this file see it empty too. With
  // O_RDONLY the flag has no effect.
  if ((flags & O_TRUNC) && access != O_RDONLY) node->data.clear();
  // Numbers only go up, so a closed descriptor keeps giving EBADF and cannot come to mean another
  // file.
  const int fd = next_fd_++;
  open_[fd] = OpenFile{node, flags, 0, norm};
  return fd;
}

int MemoryFileSystem::RawOpenTmpFile(const std::string& dir) {
  std::shared_ptr<Node> node;
  int rc = Find(Normalize(dir.empty() ? "." : dir), &node);
  if (rc < 0) return rc;
  if (!node->directory) return -ENOTDIR;
  const int fd = next_fd_++;
  // The node goes into open_ but not into nodes_, so it has no name until RawLinkAt gives it one.
  // Without one it vanishes with its last descriptor.
  open_[fd] = OpenFile{NewNode(false), O_RDWR, 0, ""};
  open_[fd].node->mode = 0600;
  return fd;
}

ssize_t MemoryFileSystem::RawPRead(int fd, void* buf, size_t n, off_t offset) {
  OpenFile* f = FileOf(fd);
  if (f == nullptr) return -EBADF;
  if ((f->flags & O_ACCMODE) == O_WRONLY) return -EBADF;
  if (f->node->directory) return -EISDIR;
  if (offset < 0) return -EINVAL;
  const std::string& data = f->node->data;
  // Must come before the subtraction below, which would wrap for an offset past the end. With 14
  // bytes, offset 40 returns 0 (end of file), and 32 bytes asked for at offset 0 give 14.
  if (static_cast<uint64_t>(offset) >= data.size()) return 0;
  size_t k = std::min(n, data.size() - static_cast<size_t>(offset));
  std::memcpy(buf, data.data() + offset, k);
  return static_cast<ssize_t>(k);
}

ssize_t MemoryFileSystem::RawRead(int fd, void* buf, size_t n) {
  OpenFile* f = FileOf(fd);
  if (f == nullptr) return -EBADF;
  ssize_t k = RawPRead(fd, buf, n, static_cast<off_t>(f->position));
  // Only bytes really read move the position; an error or the end of the file leaves it.
  if (k > 0) f->position += static_cast<uint64_t>(k);
  return k;
}

ssize_t MemoryFileSystem::RawPWrite(int fd, const void* buf, size_t n,
                                    off_t offset) {
  OpenFile* f = FileOf(fd);
  if (f == nullptr) return -EBADF;
  if ((f->flags & O_ACCMODE) == O_RDONLY) return -EBADF;
  if (offset < 0) return -EINVAL;
  std::string& data = f->node->data;
  const size_t end = static_cast<size_t>(offset) + n;
  // Grows the file but does not shrink it, so a write inside it keeps the size. One byte at offset
  // 13 of an 11-byte file gives 14 bytes, with NULs at 11 and 12.
  if (data.size() < end) data.resize(end, '\0');
  std::memcpy(data.data() + offset, buf, n);
  return static_cast<ssize_t>(n);
}

ssize_t MemoryFileSystem::RawWrite(int fd, const void* buf, size_t n) {
  OpenFile* f = FileOf(fd);
  if (f == nullptr) return -EBADF;
  // Set before each write, so appended bytes land at the present end even after a seek or after
  // another descriptor has made the file longer.
  if (f->flags & O_APPEND) f->position = f->node->data.size();
  ssize_t k = RawPWrite(fd, buf, n, static_cast<off_t>(f->position));
  if (k > 0) f->position += static_cast<uint64_t>(k);
  return k;
}

// Offsets count from the start of the file. One past the end is accepted and leaves the size
// alone; a later write there fills the gap with NULs.
off_t MemoryFileSystem::RawSeek(int fd, off_t offset) {
  OpenFile* f = FileOf(fd);
  if (f == nullptr) return -EBADF;
  if (offset < 0) return -EINVAL;
  f->position = static_cast<uint64_t>(offset);
  return offset;
}

int MemoryFileSystem::RawTruncate(int fd, off_t size) {
  OpenFile* f = FileOf(fd);
  if (f == nullptr) return -EBADF;
  if (f->node->directory || (f->flags & O_ACCMODE) == O_RDONLY) return -EINVAL;
  if (size < 0) return -EINVAL;
  // Cuts or extends, new bytes being NUL. Descriptor positions stay where they were, even past the
  // new end.
  f->node->data.resize(static_cast<size_t>(size), '\0');
  return 0;
}

int MemoryFileSystem::RawFStat(int fd, struct stat* st) {
  OpenFile* f = FileOf(fd);
  if (f == nullptr) return -EBADF;
  FillStat(*f->node, st);
  return 0;
}

int MemoryFileSystem::RawStat(const std::string& path, struct stat* st) {
  std::shared_ptr<Node> node;
  int rc = Find(Normalize(path), &node);
  if (rc < 0) return rc;
  FillStat(*node, st);
  return 0;
}

// Nodes are either files or directories, never symbolic links, so there is no link to stop at.
int MemoryFileSystem::RawLStat(const std::string& path, struct stat* st) {
  return RawStat(path, st);
}

// Locks are not recorded, so two descriptors never conflict; only a closed descriptor fails.
int MemoryFileSystem::RawLock(int fd, short) {
  return FileOf(fd) == nullptr ? -EBADF : 0;
}

int MemoryFileSystem::RawClose(int fd) {
  return open_.erase(fd) == 1 ? 0 : -EBADF;
}

int MemoryFileSystem::RawUnlink(const std::string& path) {
  const std::string norm = Normalize(path);
  std::shared_ptr<Node> node;
  int rc = Find(norm, &node);
  if (rc < 0) return rc;
  if (node->directory) return -EISDIR;
  // Removes the name only; the node stays while a descriptor or another name shares it.
  nodes_.erase(norm);
  return 0;
}

int MemoryFileSystem::RawRename(const std::string& from,
                                const std::string& to) {
  const std::string a = Normalize(from);
  const std::string b = Normalize(to);
  std::shared_ptr<Node> node;
  int rc = Find(a, &node);
  if (rc < 0) return rc;
  // As directories stay put, the paths of their entries and the path kept by an open directory,
  // which PathAt uses, remain right.
  if (node->directory) return -EINVAL;  // directories are not moved here
  if ((rc = CheckParent(b)) < 0) return rc;
  std::shared_ptr<Node> target;
  if (Find(b, &target) == 0 && target->directory) return -EISDIR;
  // Erase first, then insert: when both paths are the same, the other order would delete the file.
  // `node` keeps it alive in between.
  nodes_.erase(a);
  nodes_[b] = node;
  return 0;
}

int MemoryFileSystem::RawChmod(int fd, mode_t mode) {
  OpenFile* f = FileOf(fd);
  if (f == nullptr) return -EBADF;
  f->node->mode = mode & 07777;
  return 0;
}

// Goes through the whole tree and keeps the paths whose parent is `dir`, so deeper entries are
// left out. `names` is emptied even when the call fails, and its order is that of nodes_.
int MemoryFileSystem::RawListDir(const std::string& dir,
                                 std::vector<std::string>* names) {
  names->clear();
  const std::string norm = Normalize(dir);
  std::shared_ptr<Node> node;
  int rc = Find(norm, &node);
  if (rc < 0) return rc;
  if (!node->directory) return -ENOTDIR;
  for (const auto& [path, child] : nodes_) {
    // The root is its own parent by ParentOf, so without the first test it would be listed inside
    // itself.
    if (path != "/" && ParentOf(path) == norm) names->push_back(BaseOf(path));
  }
  return 0;
}

int MemoryFileSystem::RawRealPath(const std::string& path,
                                  std::string* resolved) {
  const std::string norm = Normalize(path);
  std::shared_ptr<Node> node;
  int rc = Find(norm, &node);
  if (rc < 0) return rc;
  *resolved = norm;
  return 0;
}

int MemoryFileSystem::RawRaiseFileLimit() { return -EPERM; }

// Joins `name` to the path the directory was opened by, so a leading slash in `name` still stays
// below it: "/D" and "/x" give "/D/x". A ".." can climb out. Nameless temporary files have an
// empty path and are refused.
int MemoryFileSystem::PathAt(int dir_fd, const std::string& name,
                             std::string* path) {
  OpenFile* d = FileOf(dir_fd);
  if (d == nullptr) return -EBADF;
  if (!d->node->directory || d->path.empty()) return -ENOTDIR;
  *path = Normalize(d->path + "/" + name);
  return 0;
}

int MemoryFileSystem::RawOpenAt(int dir_fd, const std::string& name, int flags,
                                mode_t mode) {
  std::string path;
  if (int rc = PathAt(dir_fd, name, &path)) return rc;
  // O_TMPFILE includes the O_DIRECTORY bit on Linux, so the whole mask is compared; testing for a
  // nonzero result would take a plain O_DIRECTORY open for a temporary file.
  if ((flags & O_TMPFILE) == O_TMPFILE) return RawOpenTmpFile(path);
  return RawOpen(path, flags, mode);
}

int MemoryFileSystem::RawReopen(int fd, int flags) {
  OpenFile* f = FileOf(fd);
  if (f == nullptr) return -EBADF;
  // Shares the node but starts at position 0 with its own flags, so the two descriptors move
  // independently.
  OpenFile again{f->node, flags, 0, f->path};
  const int new_fd = next_fd_++;
  open_[new_fd] = std::move(again);
  return new_fd;
}

int MemoryFileSystem::RawStatAt(int dir_fd, const std::string& name,
                                struct stat* st, bool) {
  std::string path;
  if (int rc = PathAt(dir_fd, name, &path)) return rc;
  return RawStat(path, st);
}

// Gives an open file a further name, or a temporary file its first. An existing name is refused,
// not replaced, and both names then lead to the same node.
int MemoryFileSystem::RawLinkAt(int fd, int dir_fd, const std::string& name) {
  OpenFile* f = FileOf(fd);
  if (f == nullptr) return -EBADF;
  std::string path;
  if (int rc = PathAt(dir_fd, name, &path)) return rc;
  if (nodes_.count(path) != 0) return -EEXIST;
  if (int rc = CheckParent(path)) return rc;
  nodes_[path] = f->node;
  return 0;
}

int MemoryFileSystem::RawRenameAt(int dir_fd, const std::string& from,
                                  const std::string& to) {
  std::string a, b;
  if (int rc = PathAt(dir_fd, from, &a)) return rc;
  if (int rc = PathAt(dir_fd, to, &b)) return rc;
  return RawRename(a, b);
}

int MemoryFileSystem::RawUnlinkAt(int dir_fd, const std::string& name) {
  std::string path;
  if (int rc = PathAt(dir_fd, name, &path)) return rc;
  return RawUnlink(path);
}

// Owners are not stored, so success means only that the descriptor is open.
int MemoryFileSystem::RawChown(int fd, uid_t, gid_t) {
  return FileOf(fd) == nullptr ? -EBADF : 0;
}

int MemoryFileSystem::RawSync(int fd) {
  return FileOf(fd) == nullptr ? -EBADF : 0;
}

// Sets no space aside and leaves the file size unchanged.
int MemoryFileSystem::RawReserve(int fd, off_t) {
  return FileOf(fd) == nullptr ? -EBADF : 0;
}

int MemoryFileSystem::RawCopyAttributes(int from, int to) {
  return FileOf(from) == nullptr || FileOf(to) == nullptr ? -EBADF : 0;
}

// The calls, with the errno of the in-memory model turned into a failure.
namespace {
Status ToStatus(FsOp op, long rc) {
  return rc < 0 ? Status::SystemError(op, static_cast<int>(-rc)) : Status();
}
template <typename T>
Result<T> ToResult(FsOp op, long rc) {
  // The sign is tested before the cast, since a negative errno cast to size_t would look like a
  // huge count.
  if (rc < 0) return ToStatus(op, rc);
  return static_cast<T>(rc);
}
}  // namespace

Result<int> MemoryFileSystem::Open(const std::string& path, int flags,
                                   mode_t mode) {
  return ToResult<int>(FsOp::kOpen, RawOpen(path, flags, mode));
}

Result<int> MemoryFileSystem::OpenTmpFile(const std::string& dir) {
  return ToResult<int>(FsOp::kOpenTmpFile, RawOpenTmpFile(dir));
}

Result<size_t> MemoryFileSystem::Read(int fd, void* buf, size_t n) {
  return ToResult<size_t>(FsOp::kRead, RawRead(fd, buf, n));
}

// Reported as kRead, just as Read is, so the operation in a failure does not tell the two apart.
Result<size_t> MemoryFileSystem::PRead(int fd, void* buf, size_t n,
                                       off_t offset) {
  return ToResult<size_t>(FsOp::kRead, RawPRead(fd, buf, n, offset));
}

Result<size_t> MemoryFileSystem::Write(int fd, const void* buf, size_t n) {
  return ToResult<size_t>(FsOp::kWrite, RawWrite(fd, buf, n));
}

Result<size_t> MemoryFileSystem::PWrite(int fd, const void* buf, size_t n,
                                        off_t offset) {
  return ToResult<size_t>(FsOp::kWrite, RawPWrite(fd, buf, n, offset));
}

Result<off_t> MemoryFileSystem::Seek(int fd, off_t offset) {
  return ToResult<off_t>(FsOp::kSeek, RawSeek(fd, offset));
}

Result<off_t> MemoryFileSystem::Position(int fd) {
  OpenFile* f = FileOf(fd);
  // Reported as kSeek, the operation that sets the position.
  if (f == nullptr) return Status::SystemError(FsOp::kSeek, EBADF);
  return static_cast<off_t>(f->position);
}

Status MemoryFileSystem::Truncate(int fd, off_t size) {
  return ToStatus(FsOp::kTruncate, RawTruncate(fd, size));
}

Status MemoryFileSystem::FStat(int fd, struct stat* st) {
  return ToStatus(FsOp::kStat, RawFStat(fd, st));
}

Status MemoryFileSystem::Stat(const std::string& path, struct stat* st) {
  return ToStatus(FsOp::kStat, RawStat(path, st));
}

Status MemoryFileSystem::LStat(const std::string& path, struct stat* st) {
  return ToStatus(FsOp::kStat, RawLStat(path, st));
}

Status MemoryFileSystem::Lock(int fd, short type) {
  return ToStatus(FsOp::kLock, RawLock(fd, type));
}

Status MemoryFileSystem::Close(int fd) {
  return ToStatus(FsOp::kClose, RawClose(fd));
}

Status MemoryFileSystem::Unlink(const std::string& path) {
  return ToStatus(FsOp::kUnlink, RawUnlink(path));
}

Status MemoryFileSystem::Rename(const std::string& from,
                                const std::string& to) {
  return ToStatus(FsOp::kRename, RawRename(from, to));
}

Status MemoryFileSystem::RenameNoReplace(const std::string& from,
                                         const std::string& to) {
  std::shared_ptr<Node> target;
  // The target is looked at first, so an existing one gives EEXIST even when `from` is missing or
  // is the same path.
  if (Find(Normalize(to), &target) == 0) {
    return ToStatus(FsOp::kRename, -EEXIST);
  }
  return Rename(from, to);
}

Status MemoryFileSystem::Chmod(int fd, mode_t mode) {
  return ToStatus(FsOp::kChmod, RawChmod(fd, mode));
}

Status MemoryFileSystem::ListDir(const std::string& dir,
                                 std::vector<std::string>* names) {
  return ToStatus(FsOp::kListDir, RawListDir(dir, names));
}

Status MemoryFileSystem::RealPath(const std::string& path,
                                  std::string* resolved) {
  return ToStatus(FsOp::kRealPath, RawRealPath(path, resolved));
}

Status MemoryFileSystem::RaiseFileLimit() {
  return ToStatus(FsOp::kRaiseFileLimit, RawRaiseFileLimit());
}

Result<int> MemoryFileSystem::OpenAt(int dir_fd, const std::string& name,
                                     int flags, mode_t mode) {
  return ToResult<int>(FsOp::kOpen, RawOpenAt(dir_fd, name, flags, mode));
}

Result<int> MemoryFileSystem::Reopen(int fd, int flags) {
  return ToResult<int>(FsOp::kOpen, RawReopen(fd, flags));
}

Status MemoryFileSystem::StatAt(int dir_fd, const std::string& name,
                                struct stat* st, bool follow) {
  return ToStatus(FsOp::kStat, RawStatAt(dir_fd, name, st, follow));
}

Status MemoryFileSystem::LinkAt(int fd, int dir_fd, const std::string& name) {
  return ToStatus(FsOp::kLink, RawLinkAt(fd, dir_fd, name));
}

Status MemoryFileSystem::RenameAt(int dir_fd, const std::string& from,
                                  const std::string& to) {
  return ToStatus(FsOp::kRename, RawRenameAt(dir_fd, from, to));
}

Status MemoryFileSystem::UnlinkAt(int dir_fd, const std::string& name) {
  return ToStatus(FsOp::kUnlink, RawUnlinkAt(dir_fd, name));
}

Status MemoryFileSystem::Chown(int fd, uid_t uid, gid_t gid) {
  return ToStatus(FsOp::kChown, RawChown(fd, uid, gid));
}

Status MemoryFileSystem::Sync(int fd) {
  return ToStatus(FsOp::kSync, RawSync(fd));
}

Status MemoryFileSystem::Reserve(int fd, off_t size) {
  return ToStatus(FsOp::kReserve, RawReserve(fd, size));
}

Status MemoryFileSystem::CopyAttributes(int from, int to) {
  return ToStatus(FsOp::kAttributes, RawCopyAttributes(from, to));
}
}  // namespace platform
