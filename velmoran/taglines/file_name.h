// Tag-line file names: from the 12-character name field to a path, and the
// lookup that makes names insensitive to letter case on Linux.
#ifndef VELMORAN_TAGLINES_FILE_NAME_H_
#define VELMORAN_TAGLINES_FILE_NAME_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace velmoran {

// A name taken from its field and checked by the naming rules.
struct FormedName {
  bool has_drive = false;  // began with a letter and ":"
  bool absolute = false;   // began with a separator (after any drive)
  std::vector<std::string> components;  // as typed, without separators
};

// Forms the name from the first `length` bytes of `field`: the bytes up to
// the first space or NUL, checked by the component rules. Fails with the
// code byte 4 (Status::number()) for an empty name or one that breaks the
// rules.
platform::Status FormFileName(const char* field, int length, FormedName* name);

// The outcome of finding a formed name on the file system.
struct ResolvedName {
  std::string path;     // the path to hand to open(2)
  bool exists = false;  // the last component is not known to name nothing
};

// Finds each component as typed, then in upper case, then as the one
// directory entry equal to it without regard to letter case. A last
// component that is not found keeps its letters as typed (a new file gets
// that name). Fails with a code byte (Status::number()): 9 for a drive or a
// directory on the
// way that does not exist, 24 when several entries match a component, 14
// when a directory cannot be searched for too many open files (also after
// asking once for room for more), 1 when there is no memory for its names.
platform::Status ResolveFileName(platform::FileSystem* fs,
                                 const FormedName& name,
                                 ResolvedName* resolved);

// Finds a name given on the command line: a Linux path used as given, of
// any length the system takes, letter case included. Fails with the code
// byte 4 for an empty path or one too long for the system, 9 when a
// directory on the way does not exist or is a file. `exists` is false only
// when nothing has the name in a directory that is there; any other failure
// to look (no search permission, a loop of links) is left for the open to
// meet, which tells it as for a name from the form.
platform::Status ResolveGivenPath(platform::FileSystem* fs,
                                  const std::string& path,
                                  ResolvedName* resolved);

}  // namespace velmoran

#endif  // VELMORAN_TAGLINES_FILE_NAME_H_
