// The count field of the record counter line: the count in decimal with a
// comma between groups of three digits, right-aligned in 7 columns, or in
// full behind a "%" when it needs more than 7.
#ifndef SPACES_COUNT_FIELD_H_
#define SPACES_COUNT_FIELD_H_

#include <cstdint>
#include <string>

namespace spaces {

// The field for `count` (1 gives "      1", 1000000 gives "%1,000,000").
std::string CountField(uint64_t count);

// The whole counter line text: "RECORD NUMBER: ", the field, one blank.
std::string CounterLine(uint64_t count);

}  // namespace spaces

#endif  // SPACES_COUNT_FIELD_H_
