#include "platform/shared_dir_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/path.h"

namespace platform {
namespace {

// What the look at the name before its open found.
struct Guard {
  bool shared = false;  // a sticky directory others may write
  uid_t dir_owner = 0;
  bool followed_link = false;  // a link that may be followed is the name
  bool nothing_there = false;  // the name named nothing at the look
};

bool Trusted(uid_t owner, const Guard& guard) {
  return owner == ::geteuid() || owner == guard.dir_owner;
}

bool ForWriting(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }

// A second name for a file says nothing of who made it: where the kernel
// does not protect hard links, anyone may give any file she can see a name
// here, and the name shows the file's owner, not hers. So such a name is
// never trusted, whoever owns the file. A directory has more than one link
// of its own.
bool MoreThanOneName(const struct stat& st) {
  return !S_ISDIR(st.st_mode) && st.st_nlink > 1;
}

Status Refused() { return Status::SystemError(FsOp::kOpen, EACCES); }

// A failure of a look is the open's failure.
Status AsOpen(const Status& failure) {
  return failure.ok() ? failure
                      : Status::SystemError(FsOp::kOpen, failure.error());
}

// Looks at `name` in `dir_fd` before it is opened with `flags`. Sets *guard
// and *open_flags (with O_NOFOLLOW unless a link that may be followed is
// the name, so that a link put there after the look is not followed
// either), or fails with EACCES.
Status LookBeforeOpen(FileSystem* fs, int dir_fd, const std::string& name,
                      int flags, Guard* guard, int* open_flags) {
  *open_flags = flags;
  struct stat dir;
  if (Status rc = fs->FStat(dir_fd, &dir); !rc.ok()) return AsOpen(rc);
  guard->shared =
      (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (!guard->shared) return {};
  guard->dir_owner = dir.st_uid;
  struct stat entry;
  if (!fs->StatAt(dir_fd, name, &entry, /*follow=*/false).ok()) {
    // Nothing there yet (or nothing to see): whatever the open finds is
    // looked at once it is open.
    guard->nothing_there = true;
    *open_flags |= O_NOFOLLOW;
    return {};
  }
  if (MoreThanOneName(entry)) return Refused();
  if (S_ISLNK(entry.st_mode)) {
    if (!Trusted(entry.st_uid, *guard)) return Refused();
    // Only its owner or the directory's can put another in its place.
    guard->followed_link = true;
    return {};
  }
  if (ForWriting(flags) &&
      (S_ISREG(entry.st_mode) || S_ISFIFO(entry.st_mode)) &&
      !Trusted(entry.st_uid, *guard)) {
    return Refused();
  }
  *open_flags |= O_NOFOLLOW;
  return {};
}

// Looks at the file `opened` (the result of an open with `open_flags` after
// the look that set `guard`). Returns it, or closes it and fails with
// EACCES or the failure of the look.
Result<int> LookAfterOpen(FileSystem* fs, Result<int> opened, int flags,
                          int open_flags, const Guard& guard) {
  if (!opened.ok()) {
    // O_NOFOLLOW met a link put there after the look.
    const bool added = (open_flags & O_NOFOLLOW) && !(flags & O_NOFOLLOW);
    if (opened.status().Is(ELOOP) && added) return Refused();
    return opened;
  }
  if (!guard.shared || guard.followed_link) return opened;
  // A file put there after the look, a name given to it since, or a file
  // of one's own made by this open.
  struct stat st;
  Status rc = fs->FStat(*opened, &st);
  if (rc.ok() && MoreThanOneName(st)) rc = Refused();
  if (rc.ok() && ForWriting(flags) &&
      (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) &&
      !Trusted(st.st_uid, guard)) {
    rc = Refused();
  }
  if (!rc.ok()) {
    IgnoreError(fs->Close(*opened));  // refused: nothing was written
    return AsOpen(rc);
  }
  return opened;
}

// Whether the open after the look must not wait: an open for writing of a
// name that named nothing would wait for a reader of a FIFO another user
// puts there meanwhile, before the look at what it opened could refuse it.
bool MustNotWait(int flags, const Guard& guard) {
  return guard.shared && guard.nothing_there && ForWriting(flags) &&
         (flags & O_NONBLOCK) == 0;
}

// The open of a name looked at by `guard`, made by `open` with the flags
// it is given. An open that must not wait is made with O_NONBLOCK: when it
// meets a FIFO without a reader (ENXIO), something came after the look and
// the caller looks again (*look_again); what it opened otherwise is given
// back its waiting reads and writes unless it is a regular file, which has
// none.
template <typename OpenFn>
Result<int> OpenLookedAt(FileSystem* fs, int flags, int open_flags,
                         const Guard& guard, bool* look_again, OpenFn open) {
  *look_again = false;
  const bool no_wait = MustNotWait(flags, guard);
  Result<int> fd = open(no_wait ? open_flags | O_NONBLOCK : open_flags);
  if (no_wait && fd.status().Is(ENXIO)) {
    *look_again = true;
    return fd;
  }
  fd = LookAfterOpen(fs, fd, flags, open_flags, guard);
  if (!fd.ok() || !no_wait) return fd;
  struct stat st;
  Status rc = fs->FStat(*fd, &st);
  if (rc.ok() && S_ISREG(st.st_mode)) return fd;
  Result<int> waiting = rc.ok()
                            ? fs->Reopen(*fd, flags & ~(O_CREAT | O_EXCL |
                                                        O_TRUNC | O_NOFOLLOW))
                            : Result<int>(AsOpen(rc));
  IgnoreError(fs->Close(*fd));  // only looked at; `waiting` takes its place
  return waiting;
}

// A name looked at again meets what came after the first look; a third
// look is not taken.
constexpr int kLooks = 2;

}  // namespace

Status MayWriteInSharedDir(FileSystem* fs, int dir_fd,
                           const struct stat& file) {
  struct stat dir;
  if (Status rc = fs->FStat(dir_fd, &dir); !rc.ok()) return AsOpen(rc);
  Guard guard;
  guard.shared =
      (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  guard.dir_owner = dir.st_uid;
  if (guard.shared && (MoreThanOneName(file) || !Trusted(file.st_uid, guard))) {
    return Refused();
  }
  return {};
}

Result<int> OpenAtInSharedDir(FileSystem* fs, int dir_fd,
                              const std::string& name, int flags, mode_t mode) {
  Result<int> fd = Refused();
  bool look_again = true;
  for (int look = 0; look < kLooks && look_again; ++look) {
    Guard guard;
    int open_flags = flags;
    Status rc = LookBeforeOpen(fs, dir_fd, name, flags, &guard, &open_flags);
    if (!rc.ok()) return rc;
    fd = OpenLookedAt(fs, flags, open_flags, guard, &look_again, [&](int f) {
      return fs->OpenAt(dir_fd, name, f, mode);
    });
  }
  return fd;
}

Result<int> OpenInSharedDir(FileSystem* fs, const std::string& path, int flags,
                            mode_t mode, bool interruptible) {
  std::string dir_path, name;
  try {
    dir_path = DirectoryPart(path);
    name = LastPart(path);
  } catch (...) {
    return Status::SystemError(FsOp::kOpen, ENOMEM);
  }
  Result<int> fd = Refused();
  bool look_again = true;
  for (int look = 0; look < kLooks && look_again; ++look) {
    Result<int> dir = fs->Open(dir_path, O_PATH | O_DIRECTORY, 0);
    if (!dir.ok()) return dir;  // a missing directory fails the open as well
    Guard guard;
    int open_flags = flags;
    Status rc = LookBeforeOpen(fs, *dir, name, flags, &guard, &open_flags);
    IgnoreError(fs->Close(*dir));  // a directory only looked in
    if (!rc.ok()) return rc;
    fd = OpenLookedAt(fs, flags, open_flags, guard, &look_again, [&](int f) {
      return interruptible ? fs->OpenInterruptible(path, f, mode)
                           : fs->Open(path, f, mode);
    });
  }
  return fd;
}

}  // namespace platform
