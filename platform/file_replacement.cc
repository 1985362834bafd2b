#include "platform/file_replacement.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <random>
#include <utility>

#include "platform/room_for_files.h"

namespace platform {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Result<int> FileReplacement::OpenUnnamedFile(ScopedFd* original, ScopedFd* dir,
                                             std::string entry,
                                             const std::string& spare_dir) {
  // Unnamed, so that no end of the run leaves it behind; linkable, so that
  // it can take the entry's place.
  Result<int> tmp = Status::SystemError(FsOp::kOpenTmpFile, ENOENT);
  if (dir->is_open()) {
    tmp = WithRoomForFiles(fs_, [&] {
      return fs_->OpenAt(dir->get(), ".", O_TMPFILE | O_RDWR, 0600);
    });
  }
  beside_ = tmp.ok();
  if (!tmp.ok()) {
    tmp = WithRoomForFiles(fs_, [&] { return fs_->OpenTmpFile(spare_dir); });
  }
  if (!tmp.ok()) return tmp;
  original_fd_ = original->Release();
  dir_fd_ = dir->Release();
  entry_ = std::move(entry);
  return tmp;
}

Status FileReplacement::InstallReplacement(int unnamed_fd, uint64_t size,
                                           char* spare, size_t spare_size) {
  struct stat now;
  if (Status rc = fs_->FStat(original_fd_, &now); !rc.ok()) return rc;
  if (beside_ && now.st_nlink == 1 &&
      CopyOwnerModeAndAttributes(unnamed_fd, now)) {
    if (Status rc = fs_->Sync(unnamed_fd); !rc.ok()) return rc;
    if (RenameOverEntry(unnamed_fd, now)) return {};
  }
  return CopyBack(unnamed_fd, size, spare, spare_size);
}

bool FileReplacement::CopyOwnerModeAndAttributes(int unnamed_fd,
                                                 const struct stat& original) {
  struct stat mine;
  if (!fs_->FStat(unnamed_fd, &mine).ok()) return false;
  // The owner first: a change of owner clears the set-ID bits, and the
  // mode, set-ID bits included, is only ever given to the owner's file.
  if ((mine.st_uid != original.st_uid || mine.st_gid != original.st_gid) &&
      !fs_->Chown(unnamed_fd, original.st_uid, original.st_gid).ok()) {
    return false;
  }
  return fs_->CopyAttributes(original_fd_, unnamed_fd).ok() &&
         fs_->Chmod(unnamed_fd, original.st_mode & 07777).ok();
}

bool FileReplacement::RenameOverEntry(int unnamed_fd,
                                      const struct stat& original) {
  // The entry must still be the file itself, not another file or a
  // symbolic link that leads to it.
  struct stat entry;
  if (!fs_->StatAt(dir_fd_, entry_, &entry, false).ok() ||
      !S_ISREG(entry.st_mode) || !SameFile(entry, original)) {
    return false;
  }
  // A name of its own for the moment between the link and the rename.
  // Without memory for it, or a source of random numbers, the contents are
  // copied back instead.
  std::string temp;
  Status rc = Status::SystemError(FsOp::kLink, EEXIST);
  try {
    std::random_device random;
    for (int attempt = 0; rc.Is(EEXIST) && attempt < 100; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".%08x", random());
      temp = "." + entry_ + suffix + ".new";
      rc = fs_->LinkAt(unnamed_fd, dir_fd_, temp);
    }
  } catch (...) {
    return false;
  }
  if (!rc.ok()) return false;
  if (!fs_->RenameAt(dir_fd_, temp, entry_).ok()) {
    // The contents are copied back instead; a link left behind is only a
    // name more.
    IgnoreError(fs_->UnlinkAt(dir_fd_, temp));
    return false;
  }
  return true;
}

Status FileReplacement::CopyBack(int unnamed_fd, uint64_t size, char* spare,
                                 size_t spare_size) {
  // Nothing of the file changes before the room is known to be there.
  if (Status rc = fs_->Reserve(original_fd_, static_cast<off_t>(size));
      !rc.ok()) {
    return rc;
  }
  constexpr size_t kChunk = 1 << 20;
  std::unique_ptr<char[]> big(new (std::nothrow) char[kChunk]);
  char* buf = big ? big.get() : spare;
  const size_t chunk = big ? kChunk : spare_size;
  for (uint64_t at = 0; at < size;) {
    size_t want = size - at < chunk ? static_cast<size_t>(size - at) : chunk;
    Result<size_t> got =
        fs_->PRead(unnamed_fd, buf, want, static_cast<off_t>(at));
    if (!got.ok()) return got.status();
    if (*got == 0) return Status::SystemError(FsOp::kRead, EIO);
    if (Status w =
            PWriteAll(fs_, original_fd_, buf, *got, static_cast<off_t>(at));
        !w.ok()) {
      return Status::SystemError(FsOp::kWrite, w.error());
    }
    at += *got;
  }
  if (Status rc = fs_->Truncate(original_fd_, static_cast<off_t>(size));
      !rc.ok()) {
    return rc;
  }
  return fs_->Sync(original_fd_);
}

void FileReplacement::Release() {
  // The file's data was synced by the install, or the run failed before:
  // a failed close tells nothing more.
  if (original_fd_ >= 0) IgnoreError(fs_->Close(original_fd_));
  if (dir_fd_ >= 0) IgnoreError(fs_->Close(dir_fd_));
  original_fd_ = -1;
  dir_fd_ = -1;
  entry_.clear();
  beside_ = false;
}

}  // namespace platform
