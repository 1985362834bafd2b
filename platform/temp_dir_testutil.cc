/*
 * Puts and gets whole files for tests and manages the directory they live in. Failures aren't
 * reported: an unreadable file or directory comes back as an empty string, so a test notices them
 * through the contents it compares.
 */
#include "platform/temp_dir_testutil.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace platform {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TempDir::~TempDir() {
  // Empty when mkdtemp failed: there is nothing to remove.
  if (path_.empty()) return;
  std::error_code ignored;
  // Without its owner's permissions the directory could be neither listed nor emptied, so they are
  // added back before the removal.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  WriteFile(File(name), bytes);
}

std::string TempDir::Read(const std::string& name) const {
  return ReadFile(File(name));
}

// access follows symbolic links, so a dangling link counts as absent here although List shows it.
bool TempDir::Exists(const std::string& name) const {
  return ::access(File(name).c_str(), F_OK) == 0;
}

std::string TempDir::List() const {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(path_.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  // readdir promises no order; sorted, files b and a give "a\nb\n".
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += n + "\n";
  return out;
}

ScopedChdir::ScopedChdir(const std::string& dir) {
  char buf[4096];
  if (::getcwd(buf, sizeof buf)) old_ = buf;
  // An empty old_ tells the destructor that there is no change to undo.
  if (::chdir(dir.c_str()) != 0) old_.clear();
}

ScopedChdir::~ScopedChdir() {
  if (!old_.empty() && ::chdir(old_.c_str()) != 0) {
    // Nothing more can be done in a destructor.
  }
}

}  // namespace platform
