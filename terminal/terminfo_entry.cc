/*
 * Makes a private copy of a terminal's compiled terminfo entry in which the two strings that enter
 * and leave the alternate screen are marked absent. Create searches the TerminfoDirs in order,
 * patches the entry in memory through RemoveAlternateScreen and writes it under a new temporary
 * directory. The paths it records on the way are what Remove deletes, so a failure halfway undoes
 * just the part that was made.
 */
#include "terminal/terminfo_entry.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "platform/file_system.h"

namespace terminal {
namespace {

constexpr int kMagic16 = 0432;   // numbers of 16 bits
constexpr int kMagic32 = 01036;  // numbers of 32 bits
constexpr int kHeaderBytes = 12;
// Indexes in the string section, in the terminfo order.
constexpr int kEnterCaMode = 28;
constexpr int kExitCaMode = 40;
// Longest entry read; the real ones are a few kilobytes.
constexpr size_t kMaxEntry = 1 << 16;

// Little-endian and unsigned: the bytes 1A 01 give 0x011A, which is 0432. A field of -1 comes out
// as 65535, which the 4096 limits in RemoveAlternateScreen refuse.
int Short(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8);
}

bool ReadWholeFile(platform::FileSystem* fs, const std::string& path,
                   std::string* out) {
  platform::Result<int> opened = fs->Open(path, O_RDONLY);
  if (!opened.ok()) return false;
  const int fd = *opened;
  out->clear();
  char buf[4096];
  bool ok = true;
  for (;;) {
    platform::Result<size_t> n = fs->Read(fd, buf, sizeof buf);
    if (!n.ok()) {
      ok = false;
      break;
    }
    if (*n == 0) break;
    out->append(buf, *n);
    if (out->size() > kMaxEntry) {
      ok = false;
      break;
    }
  }
  platform::IgnoreError(fs->Close(fd));  // only read
  return ok;
}

}  // namespace

bool RemoveAlternateScreen(std::string* entry) {
  const std::string& e = *entry;
  if (e.size() < kHeaderBytes) return false;
  const int magic = Short(e, 0);
  if (magic != kMagic16 && magic != kMagic32) return false;
  const size_t names = Short(e, 2);
  const size_t bools = Short(e, 4);
  const size_t nums = Short(e, 6);
  const size_t strs = Short(e, 8);
  if (names > 4096 || bools > 4096 || nums > 4096 || strs > 4096) return false;
  // With 15 bytes of names and 38 booleans this is 65, moved up to 66 below.
  size_t at = kHeaderBytes + names + bools;
  if (at % 2) ++at;  // the numbers start on an even byte
  at += nums * (magic == kMagic32 ? 4 : 2);
  const size_t offsets = at;
  if (offsets + strs * 2 > e.size()) return false;
  // An offset of -1, both bytes FF, marks a string absent. Index 28 is at offsets + 56; the string
  // table itself stays as it is, so no other offset moves.
  for (size_t index : {kEnterCaMode, kExitCaMode}) {
    if (index >= strs) continue;  // the entry stops before it: absent
    (*entry)[offsets + index * 2] = '\xff';
    (*entry)[offsets + index * 2 + 1] = '\xff';
  }
  return true;
}

std::vector<std::string> TerminfoDirs() {
  std::vector<std::string> dirs;
  if (const char* t = getenv("TERMINFO"); t && *t) dirs.push_back(t);
  if (const char* h = getenv("HOME"); h && *h) {
    dirs.push_back(std::string(h) + "/.terminfo");
  }
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo",
                                           "/usr/share/terminfo",
                                           "/usr/lib/terminfo"};
  if (const char* list = getenv("TERMINFO_DIRS"); list && *list) {
    std::string s = list;
    size_t start = 0;
    for (;;) {
      size_t colon = s.find(':', start);
      // With no colon left the count is still longer than the rest, so substr takes all of it.
      std::string d = s.substr(start, colon - start);
      if (d.empty()) {
        dirs.insert(dirs.end(), system.begin(), system.end());
      } else {
        dirs.push_back(d);
      }
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  dirs.insert(dirs.end(), system.begin(), system.end());
  return dirs;
}

bool PrivateTerminfo::Create(const std::string& term) {
  Remove();
  if (term.empty() || term.find('/') != std::string::npos || term == "." ||
      term == "..") {
    return false;
  }
  platform::FileSystem* fs = platform::RealFileSystem();
  char hex[3];
  snprintf(hex, sizeof hex, "%02x", static_cast<uint8_t>(term[0]));
  std::string entry;
  std::string subdir;
  bool found = false;
  for (const std::string& d : TerminfoDirs()) {
    for (const std::string& sub : {std::string(1, term[0]), std::string(hex)}) {
      if (ReadWholeFile(fs, d + "/" + sub + "/" + term, &entry)) {
        subdir = sub;
        found = true;
        break;
      }
    }
    if (found) break;
  }
  if (!found || !RemoveAlternateScreen(&entry)) return false;

  const char* tmp = getenv("TMPDIR");
  std::string templ =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/terminfo.XXXXXX";
  // mkdtemp writes the chosen name over the Xs, so dir_ is set from templ only afterwards.
  if (!mkdtemp(templ.data())) return false;
  dir_ = templ;
  subdir_ = dir_ + "/" + subdir;
  if (mkdir(subdir_.c_str(), 0700) != 0) {
    // Cleared so that Remove does not try to delete a directory this call failed to make.
    subdir_.clear();
    Remove();
    return false;
  }
  file_ = subdir_ + "/" + term;
  platform::Result<int> fd = fs->Open(file_, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (!fd.ok()) {
    file_.clear();
    Remove();
    return false;
  }
  bool ok = platform::WriteAll(fs, *fd, entry.data(), entry.size()).ok();
  // A close can report a write that failed late, and a copy cut short must not be used.
  if (!fs->Close(*fd).ok()) ok = false;
  if (!ok) Remove();
  return ok;
}

void PrivateTerminfo::Remove() {
  // From the inside out, since rmdir takes only empty directories; an empty path means there is
  // nothing to delete.
  if (!file_.empty()) unlink(file_.c_str());
  if (!subdir_.empty()) rmdir(subdir_.c_str());
  if (!dir_.empty()) rmdir(dir_.c_str());
  file_.clear();
  subdir_.clear();
  dir_.clear();
}

}  // namespace terminal
