// Taking a file name from an accepted entry line.
#ifndef SPACES_NAME_PARSE_H_
#define SPACES_NAME_PARSE_H_

#include <string>
#include <string_view>

namespace spaces {

// Takes the name from `entry`: leading blanks are skipped; a name that
// starts with a double quote runs to the next double quote (or the end) and
// may be followed by blanks only; any other name is the rest of the entry
// without its trailing blanks and must hold no comma. Returns false when
// the entry is to be asked for again; *name is then unchanged. An entry of
// blanks gives the empty name.
bool ParseName(std::string_view entry, std::string* name);

}  // namespace spaces

#endif  // SPACES_NAME_PARSE_H_
