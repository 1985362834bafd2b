// A fresh directory under /tmp for one test, removed with its contents at
// the end of the test. For tests only.
#ifndef SPACES_TEMP_DIR_H_
#define SPACES_TEMP_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace spaces {

// Owns the directory from construction to destruction. Copying is disabled because two owners
// would both remove the same directory.
class TempDir {
 public:
  TempDir() {
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/spaces_test_XXXXXX";
    char* made = ::mkdtemp(pattern);
    path_ = made != nullptr ? made : "";
  }
  ~TempDir() {
    // Nothing was created, so there is nothing to remove.
    if (path_.empty()) return;
    std::error_code ignored;
    // A test may have taken away the owner's rights, without which the contents could not be
    // listed or deleted. The error code keeps failures here from throwing out of the destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in),
                       std::istreambuf_iterator<char>());
  }
  bool Exists(const std::string& name) const {
    return std::filesystem::exists(File(name));
  }

 private:
  std::string path_;
};

}  // namespace spaces

#endif  // SPACES_TEMP_DIR_H_
