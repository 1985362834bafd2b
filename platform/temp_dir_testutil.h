// A fresh directory under /tmp for one test, removed with everything in it
// at the end; small helpers to put and get whole files there and anywhere.
#ifndef PLATFORM_TEMP_DIR_TESTUTIL_H_
#define PLATFORM_TEMP_DIR_TESTUTIL_H_

#include <stdlib.h>

#include <string>

namespace platform {

// The bytes of the file at `path` ("" when it cannot be read).
std::string ReadFile(const std::string& path);
// Makes the file at `path` hold exactly `bytes`.
void WriteFile(const std::string& path, const std::string& bytes);

class TempDir {
 public:
  // Defined here, as the path's making is part of what the compiler sees of
  // File(): g++ 12 warns wrongly of overlapping copies in "x" + File(...)
  // when it does not.
  TempDir() {
    char pattern[] = "/tmp/taglines-test-XXXXXX";
    char* made = ::mkdtemp(pattern);
    path_ = made != nullptr ? made : "";
  }
  // Removes the directory and all in it, also when a test took away the
  // directory's own permissions.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` in the directory.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // The names in the directory, sorted, one per line.
  std::string List() const;

 private:
  std::string path_;
};

// Runs the rest of a test with `dir` as the current directory; the one
// before comes back at the end.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string old_;
};

// A TempDir that is the current directory while it lives, for code that
// works in the current directory (the sort's work files, relative names).
class ScopedTempDir : public TempDir {
 private:
  ScopedChdir current_{path()};
};

}  // namespace platform

#endif  // PLATFORM_TEMP_DIR_TESTUTIL_H_
