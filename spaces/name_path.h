// The path of a typed name: the entry's bytes are code page 437, the file
// system's names are UTF-8.
#ifndef SPACES_NAME_PATH_H_
#define SPACES_NAME_PATH_H_

#include <string>
#include <string_view>

namespace spaces {

// `name` with every byte from 0x80 up turned into the UTF-8 of its code page
// 437 character; bytes below 0x80 stay as they are.
std::string PathOfName(std::string_view name);

}  // namespace spaces

#endif  // SPACES_NAME_PATH_H_
