// The error numbers made from the statuses of tag-line file operations.
#ifndef VELMORAN_TAGLINES_ERROR_NUMBER_H_
#define VELMORAN_TAGLINES_ERROR_NUMBER_H_

#include "velmoran/taglines/tagline_file.h"

namespace velmoran {

// The error number of the failed operation whose status `f` holds: "35"
// gives 13; any other two-digit status gives 100 plus its value ("30" 130,
// "46" 146, and also "04" 104 for a record cut after a NUL escape); "9" and
// a code byte gives the code byte. Anything else gives 223.
int FileOperationErrorNumber(const TaglineFile& f);

// The error number of a failed operation on the output file, or of a close
// of the input file while cleaning up: the operation's number when its
// status begins with "3", "4" or "9", otherwise 223.
int OutputErrorNumber(const TaglineFile& f);

}  // namespace velmoran

#endif  // VELMORAN_TAGLINES_ERROR_NUMBER_H_
