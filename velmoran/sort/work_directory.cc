#include "velmoran/sort/work_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/room_for_files.h"
#include "platform/scoped_fd.h"
#include "platform/try_grow.h"

namespace velmoran {
namespace {

constexpr size_t kMaxTmpLength = 54;

}  // namespace

WorkDirectory WorkDirectoryFromTmp(const std::optional<std::string>& tmp) {
  WorkDirectory dir;
  if (!tmp.has_value() || tmp->size() > kMaxTmpLength) return dir;
  std::string part = tmp->substr(0, tmp->find(';'));
  if (part.empty()) return dir;
  std::replace(part.begin(), part.end(), '\\', '/');
  if (part.back() != '/' && part.back() != ':') part += '/';
  dir.directory = part.substr(0, part.rfind('/') + 1);  // "" without a "/"
  dir.prefix = std::move(part);
  return dir;
}

std::string WorkFileName(const WorkDirectory& dir, char letter,
                         const std::string& suffix) {
  std::string name = dir.prefix + "$SORT";
  name += letter;
  name += "$.";
  name += suffix;
  return name;
}

std::string RunSuffix(int number) {
  std::string s = "0";
  s += static_cast<char>('0' + number / 10 % 10);
  s += static_cast<char>('0' + number % 10);
  return s;
}

namespace {

// Opens `path` with `flags` (mode 0600 for a new file), with room asked for
// when too many files are open.
platform::Result<int> OpenWithRoom(platform::FileSystem* fs,
                                   const std::string& path, int flags) {
  return platform::WithRoomForFiles(
      fs, [&] { return fs->Open(path, flags, 0600); });
}

// Whether `path` still leads to the file open on `fd`.
bool StillNamed(platform::FileSystem* fs, int fd, const std::string& path) {
  struct stat open_file, named;
  return fs->FStat(fd, &open_file).ok() && open_file.st_nlink > 0 &&
         fs->LStat(path, &named).ok() && named.st_dev == open_file.st_dev &&
         named.st_ino == open_file.st_ino;
}

}  // namespace

platform::Result<int> CreateWorkFile(platform::FileSystem* fs,
                                     const std::string& path) {
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK;
  // A new file first, so that it is known whether the name was made here:
  // only then may a failure below remove it.
  bool created = true;
  platform::Result<int> opened =
      OpenWithRoom(fs, path, kFlags | O_CREAT | O_EXCL);
  if (opened.status().Is(EEXIST)) {
    created = false;
    opened = OpenWithRoom(fs, path, kFlags);
  }
  if (!opened.ok()) return opened;
  platform::ScopedFd owned(fs, *opened);
  const int fd = owned.get();
  bool locked = false;
  struct stat st;
  platform::Status rc = fs->FStat(fd, &st);
  if (rc.ok() &&
      (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid())) {
    // Planted by someone else, or not a plain file: never ours to empty.
    rc = platform::Status::SystemError(platform::FsOp::kStat, EINVAL);
  }
  if (rc.ok()) rc = fs->Lock(fd, F_WRLCK);
  if (rc.ok() && !created && !StillNamed(fs, fd, path)) {
    // Its owner let it go between our open and our lock: the lock holds a
    // file no longer there, or the name leads to another one by now. Not
    // ours, and its name not ours to remove.
    return platform::Status::SystemError(platform::FsOp::kLock, EAGAIN);
  }
  if (rc.ok()) {
    locked = true;
    // A file that is empty already is not cut: on some file systems a cut
    // to nothing makes the close write the data back, even of a work file
    // whose name is gone.
    if (st.st_size != 0) rc = fs->Truncate(fd, 0);
    if (rc.ok() && (st.st_mode & 07777) != 0600) rc = fs->Chmod(fd, 0600);
  }
  if (!rc.ok()) {
    // A file made here, or one taken over with the lock held, is ours: its
    // name goes with it. Any other stays, whoever put it there, and so does
    // one made here that another sort locked before this one could: it took
    // it as a file left behind, and it is that sort's now.
    const bool taken = rc.Is(EAGAIN) || rc.Is(EACCES);
    if ((created && !taken) || locked) {
      // The failure reported is rc; a name left behind is taken over by
      // the next sort of this letter.
      platform::IgnoreError(fs->Unlink(path));
    }
    return rc;
  }
  return owned.Release();
}

platform::Status ClaimLetter(platform::FileSystem* fs, const WorkDirectory& dir,
                             Claim* claim) {
  platform::Status rc;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string path;
    rc = platform::TryGrow(
        [&] { path = WorkFileName(dir, letter, kClaimSuffix); });
    if (!rc.ok()) return rc;  // no memory for the name: no letter
    platform::Result<int> fd = CreateWorkFile(fs, path);
    if (fd.ok()) {
      claim->letter = letter;
      claim->fd = *fd;
      claim->path = std::move(path);
      return {};
    }
    rc = fd.status();
  }
  return rc;
}

platform::Status WorkFiles::Name(const std::string& suffix,
                                 std::string* path) const {
  return platform::TryGrow(
      [&] { *path = WorkFileName(*dir_, letter_, suffix); });
}

platform::Status WorkFiles::Create(const std::string& suffix, WorkFile* f) {
  if (platform::Status rc = Name(suffix, &f->path); !rc.ok()) return rc;
  platform::Result<int> fd = CreateWorkFile(fs_, f->path);
  f->fd = fd.value_or(-1);
  return fd.status();
}

platform::Status WorkFiles::Remove(WorkFile* f) {
  if (f->fd < 0) return {};
  platform::Status rc = fs_->Unlink(f->path);
  platform::Status closed = fs_->Close(f->fd);
  f->fd = -1;
  return rc.ok() ? closed : rc;
}

void WorkFiles::Close(WorkFile* f) {
  // Left only after an interrupt, or a failure already had: its name stays
  // for the next sort to take over, whatever the close says.
  if (f->fd >= 0) platform::IgnoreError(fs_->Close(f->fd));
  f->fd = -1;
}

platform::Status WorkFiles::MoveTo(WorkFile* from, WorkFile* to) {
  platform::Status rc = fs_->RenameNoReplace(from->path, to->path);
  if (rc.Is(EEXIST)) {
    // What this user left under the name goes, as the spare replaces it; a
    // name another user holds is hers, and is not replaced. Nor is a second
    // name of a file (or link) of this user's: it may be one another user
    // made for it, and no sort leaves such a name.
    struct stat st;
    if (platform::Status looked = fs_->LStat(to->path, &st); !looked.ok()) {
      return looked;
    }
    if (st.st_uid != ::geteuid() || (!S_ISDIR(st.st_mode) && st.st_nlink > 1)) {
      return rc;  // EEXIST: not this sort's to replace
    }
    rc = fs_->Rename(from->path, to->path);
  }
  if (!rc.ok()) return rc;
  to->fd = from->fd;
  *from = WorkFile{};
  return {};
}

}  // namespace velmoran
