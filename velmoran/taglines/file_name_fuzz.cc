// Fuzzes name forming and the lookup of a formed name.
//
// Any 12 bytes give a name or the code 4, exactly when a plain reading of
// the naming rules says so, and the components are the typed ones. The
// lookup, on a small tree in memory, gives 0, 9 or 24; a path it gives has
// a leading "/" only for a name that began with a separator, and each of
// its components is the typed one, its upper-case form, or an entry of
// that directory equal to it without regard to letter case.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memory_file_system_testutil.h"
#include "velmoran/taglines/file_name.h"
#include "velmoran/taglines/tagline_file.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "broken invariant: %s\n", what);
    std::abort();
  }
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A component as the rules allow it.
bool ComponentAllowed(const std::string& c) {
  if (c == "." || c == "..") return true;
  if (c.empty() || c[0] == '.') return false;
  int points = 0;
  for (char ch : c) {
    if (ch == '.') {
      ++points;
    } else if (!IsLetter(ch) && !(ch >= '0' && ch <= '9') &&
               std::string_view("?*$&#@!%()-{}_^~`'").find(ch) ==
                   std::string_view::npos) {
      return false;
    }
  }
  return points <= 1;
}

struct Expected {
  bool valid = false;
  bool drive = false;
  bool absolute = false;
  std::vector<std::string> components;
};

Expected ReferenceForm(const char* field) {
  Expected e;
  std::string text;
  for (int i = 0; i < velmoran::kNameLength; ++i) {
    if (field[i] == ' ' || field[i] == '\0') break;
    text.push_back(field[i]);
  }
  if (text.empty()) return e;
  size_t i = 0;
  if (text.size() >= 2 && IsLetter(text[0]) && text[1] == ':') {
    e.drive = true;
    i = 2;
  }
  if (i < text.size() && IsSeparator(text[i])) {
    e.absolute = true;
    ++i;
  }
  std::string piece;
  for (; i < text.size(); ++i) {
    if (IsSeparator(text[i])) {
      e.components.push_back(piece);
      piece.clear();
    } else {
      piece.push_back(text[i]);
    }
  }
  e.components.push_back(piece);
  e.valid = true;
  for (const std::string& c : e.components) e.valid &= ComponentAllowed(c);
  return e;
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

void BuildTree(platform::MemoryFileSystem* fs) {
  fs->AddDirectory("/DATA");
  fs->AddFile("/DATA/IN.TXT", "x");
  fs->AddFile("/DATA/Mixed.Txt", "x");
  fs->AddDirectory("/data2/sub");
  fs->AddFile("/data2/x.y", "x");
  fs->AddFile("/FILE", "x");
  fs->AddFile("/lower", "x");
  fs->AddFile("/A.B", "x");
  // Two entries equal without regard to case, neither upper case: a name
  // that matches only them is ambiguous.
  fs->AddFile("/Twin.A", "x");
  fs->AddFile("/TWIN.a", "x");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char field[velmoran::kNameLength];
  std::memset(field, ' ', sizeof field);
  std::memcpy(field, data, size < sizeof field ? size : sizeof field);

  velmoran::FormedName name;
  const int code =
      velmoran::FormFileName(field, velmoran::kNameLength, &name).number();
  const Expected want = ReferenceForm(field);
  Check(code == 0 || code == velmoran::kCodeBadName, "forming code");
  Check((code == 0) == want.valid, "forming disagrees with the rules");
  if (code != 0) return 0;
  Check(name.has_drive == want.drive, "drive");
  Check(name.absolute == want.absolute, "leading separator");
  Check(name.components == want.components,
        "components are not the typed ones");
  for (const std::string& c : name.components) {
    Check(!c.empty(), "empty component");
    Check(c.find_first_of("/\\ ") == std::string::npos, "separator inside");
    Check(ComponentAllowed(c), "component breaks the rules");
  }

  platform::MemoryFileSystem fs;
  BuildTree(&fs);
  velmoran::ResolvedName resolved;
  const int rc = velmoran::ResolveFileName(&fs, name, &resolved).number();
  Check(rc == 0 || rc == velmoran::kCodeNoPath || rc == velmoran::kCodeOther,
        "lookup code");
  if (name.has_drive) Check(rc == velmoran::kCodeNoPath, "a drive was found");
  if (rc == velmoran::kCodeOther) {
    bool twin = false;
    for (const std::string& c : name.components) twin |= Upper(c) == "TWIN.A";
    Check(twin, "ambiguity where there is none");
  }
  if (rc == velmoran::kCodeNoPath && !name.has_drive) {
    Check(name.components.size() >= 2,
          "a name in the current directory not found");
  }
  if (rc != 0) return 0;

  const std::string& path = resolved.path;
  Check(!path.empty(), "empty path");
  Check((path[0] == '/') == name.absolute, "leading / differs from the name");
  std::vector<std::string> parts;
  size_t start = name.absolute ? 1 : 0;
  for (;;) {
    size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  Check(parts.size() == name.components.size(), "components added or lost");
  std::string dir = name.absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& typed = name.components[i];
    const std::string& p = parts[i];
    if (p != typed) {
      Check(Upper(p) == Upper(typed), "a component that was not typed");
      std::vector<std::string> entries;
      Check(fs.ListDir(dir.empty() ? "." : dir, &entries).ok(),
            "matched in no directory");
      bool listed = false;
      for (const std::string& e : entries) listed |= e == p;
      Check(listed, "a component that matched no entry");
    }
    dir += (dir.empty() || dir.back() == '/' ? "" : "/") + p;
  }
  struct stat st;
  Check(resolved.exists == fs.LStat(path, &st).ok(), "exists flag");
  if (!resolved.exists) {
    Check(parts.back() == name.components.back(), "a new name not as typed");
  }
  return 0;
}
