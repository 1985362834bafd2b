// The status of a tag-line file as the two bytes a report shows: two digits
// ("00", "10", "35", ...), or "9" and the code byte. Lets a test table name
// the statuses as they are reported.
#ifndef VELMORAN_TAGLINES_STATUS_TEXT_TESTUTIL_H_
#define VELMORAN_TAGLINES_STATUS_TEXT_TESTUTIL_H_

#include <string>

#include "velmoran/taglines/tagline_file.h"

namespace velmoran {

std::string StatusText(const TaglineFile& f);

}  // namespace velmoran

#endif  // VELMORAN_TAGLINES_STATUS_TEXT_TESTUTIL_H_
