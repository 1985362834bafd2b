// The file system for reading keys from standard input: the process's own,
// except that a read cut short by a signal returns -EINTR instead of being
// restarted, so that an interrupt while waiting for a key is noticed at
// once.
#ifndef SPACES_KEY_STREAM_FILE_SYSTEM_H_
#define SPACES_KEY_STREAM_FILE_SYSTEM_H_

#include <string>
#include <vector>

#include "platform/file_system.h"

namespace spaces {

class KeyStreamFileSystem : public platform::FileSystem {
 public:
  // `base` (not owned) does every call but Read.
  explicit KeyStreamFileSystem(
      platform::FileSystem* base = platform::RealFileSystem())
      : base_(base) {}

  ssize_t Read(int fd, void* buf, size_t n) override;

  int Open(const std::string& path, int flags, mode_t mode) override {
    return base_->Open(path, flags, mode);
  }
  int OpenTmpFile(const std::string& dir) override {
    return base_->OpenTmpFile(dir);
  }
  ssize_t PRead(int fd, void* buf, size_t n, off_t offset) override {
    return base_->PRead(fd, buf, n, offset);
  }
  ssize_t Write(int fd, const void* buf, size_t n) override {
    return base_->Write(fd, buf, n);
  }
  ssize_t PWrite(int fd, const void* buf, size_t n, off_t offset) override {
    return base_->PWrite(fd, buf, n, offset);
  }
  off_t Seek(int fd, off_t offset) override { return base_->Seek(fd, offset); }
  int Truncate(int fd, off_t size) override {
    return base_->Truncate(fd, size);
  }
  int FStat(int fd, struct stat* st) override { return base_->FStat(fd, st); }
  int Stat(const std::string& path, struct stat* st) override {
    return base_->Stat(path, st);
  }
  int LStat(const std::string& path, struct stat* st) override {
    return base_->LStat(path, st);
  }
  int Lock(int fd, short type) override { return base_->Lock(fd, type); }
  int Close(int fd) override { return base_->Close(fd); }
  int Unlink(const std::string& path) override { return base_->Unlink(path); }
  int Rename(const std::string& from, const std::string& to) override {
    return base_->Rename(from, to);
  }
  int Chmod(int fd, mode_t mode) override { return base_->Chmod(fd, mode); }
  int ListDir(const std::string& dir,
              std::vector<std::string>* names) override {
    return base_->ListDir(dir, names);
  }
  int RealPath(const std::string& path, std::string* resolved) override {
    return base_->RealPath(path, resolved);
  }
  int RaiseFileLimit() override { return base_->RaiseFileLimit(); }

 private:
  platform::FileSystem* base_;
};

}  // namespace spaces

#endif  // SPACES_KEY_STREAM_FILE_SYSTEM_H_
