#include "velmoran/taglines/file_name.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/path.h"
#include "platform/room_for_files.h"
#include "velmoran/taglines/tagline_file.h"

namespace velmoran {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Letters, digits and these may make up a component (a point aside). The
// blank never reaches here: it ends the name.
bool IsNameCharacter(unsigned char c) {
  static constexpr char kOthers[] = "?*$&#@!%()-{}_^~`'";
  return IsLetter(c) || IsDigit(c) ||
         (c != 0 && std::strchr(kOthers, c) != nullptr);
}

bool ValidComponent(const std::string& c) {
  if (c == "." || c == "..") return true;
  if (c.empty() || c[0] == '.') return false;
  int points = 0;
  for (unsigned char ch : c) {
    if (ch == '.') {
      if (++points > 1) return false;
    } else if (!IsNameCharacter(ch)) {
      return false;
    }
  }
  return true;
}

std::string Upper(const std::string& s) {
  std::string u = s;
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool Exists(platform::FileSystem* fs, const std::string& path) {
  struct stat st;
  return fs->LStat(path, &st).ok();
}

// The failure a code byte names.
platform::Status Code(uint8_t code) {
  return platform::Status::ProgramError(code);
}

}  // namespace

platform::Status FormFileName(const char* field, int length, FormedName* name) {
  *name = FormedName();
  std::string text;
  for (int i = 0; i < length && field[i] != ' ' && field[i] != '\0'; ++i) {
    text.push_back(field[i]);
  }
  if (text.empty()) return Code(kCodeBadName);

  size_t i = 0;
  if (text.size() >= 2 && IsLetter(static_cast<unsigned char>(text[0])) &&
      text[1] == ':') {
    name->has_drive = true;
    i = 2;
  }
  if (i < text.size() && IsSeparator(text[i])) {
    name->absolute = true;
    ++i;
  }
  std::string component;
  for (; i <= text.size(); ++i) {
    if (i == text.size() || IsSeparator(text[i])) {
      // An empty component: two separators in a row, a separator at the end,
      // or nothing after the drive.
      if (!ValidComponent(component)) return Code(kCodeBadName);
      name->components.push_back(component);
      component.clear();
    } else {
      component.push_back(text[i]);
    }
  }
  return {};
}

platform::Status ResolveFileName(platform::FileSystem* fs,
                                 const FormedName& name,
                                 ResolvedName* resolved) {
  *resolved = ResolvedName();
  // A drive letter names no path on this system: the path does not exist.
  if (name.has_drive) return Code(kCodeNoPath);
  std::string dir = name.absolute ? "/" : "";
  for (size_t i = 0; i < name.components.size(); ++i) {
    const std::string& typed = name.components[i];
    const bool last = i + 1 == name.components.size();
    std::string found;
    if (typed == "." || typed == ".." || Exists(fs, Join(dir, typed))) {
      found = typed;
    } else if (Exists(fs, Join(dir, Upper(typed)))) {
      found = Upper(typed);
    } else {
      std::vector<std::string> entries;
      // With room asked for when too many files are open, as an open does.
      platform::Status rc = platform::WithRoomForFiles(
          fs, [&] { return fs->ListDir(dir.empty() ? "." : dir, &entries); });
      if (rc.Is(ENOENT) || rc.Is(ENOTDIR)) return Code(kCodeNoPath);
      if (rc.Is(EMFILE) || rc.Is(ENFILE)) return Code(kCodeTooManyFiles);
      if (rc.Is(ENOMEM)) return Code(kCodeNoMemory);
      if (!rc.ok()) return Code(kCodeOther);
      const std::string* first;
      const size_t matches =
          platform::MatchesIgnoringCase(entries, typed, &first);
      if (matches > 1) return Code(kCodeOther);
      if (matches == 1) found = *first;
      if (matches == 0) {
        if (!last) return Code(kCodeNoPath);
        resolved->path = Join(dir, typed);
        resolved->exists = false;
        return {};
      }
    }
    if (last) {
      resolved->path = Join(dir, found);
      resolved->exists = true;
      return {};
    }
    dir = Join(dir, found);
  }
  return Code(kCodeBadName);  // not reached: a formed name has a component
}

platform::Status ResolveGivenPath(platform::FileSystem* fs,
                                  const std::string& path,
                                  ResolvedName* resolved) {
  *resolved = ResolvedName();
  if (path.empty()) return Code(kCodeBadName);
  resolved->path = path;
  struct stat st;
  platform::Status rc = fs->LStat(path, &st);
  // Too long as a whole, even where the file could be reached through its
  // directory: the name is refused as the output's would be.
  if (rc.Is(ENAMETOOLONG)) return Code(kCodeBadName);
  if (rc.Is(ENOTDIR)) return Code(kCodeNoPath);
  resolved->exists = !rc.Is(ENOENT);
  if (resolved->exists) return {};
  // Missing: the entry, or a directory on the way.
  struct stat dir;
  platform::Status drc = fs->Stat(platform::DirectoryPart(path), &dir);
  if (!drc.ok() || !S_ISDIR(dir.st_mode)) return Code(kCodeNoPath);
  return {};
}

}  // namespace velmoran
