// A fresh directory under /tmp for one test, removed with everything in it
// at the end; small helpers to put and get whole files there.
#ifndef PLATFORM_TEMP_DIR_TESTUTIL_H_
#define PLATFORM_TEMP_DIR_TESTUTIL_H_

#include <string>

namespace platform {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const {
    return path_ + "/" + name;
  }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // The names in the directory, sorted, one per line.
  std::string List() const;

 private:
  std::string path_;
};

// Runs the rest of a test with `dir` as the current directory.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();

 private:
  std::string old_;
};

}  // namespace platform

#endif  // PLATFORM_TEMP_DIR_TESTUTIL_H_
