// The sort run through the entry form on the terminal: the form, the sort
// of the files it names with its progress line below the frame, and the
// end of the run.
#ifndef VELMORAN_SCREEN_SORT_H_
#define VELMORAN_SCREEN_SORT_H_

#include "terminal/console.h"

namespace velmoran {

// Runs the form and the sort on `console` (not owned; it must be open), with
// the work files in the directory named by TMP. Returns the exit status.
int SortOnScreen(platform::Console* console);

}  // namespace velmoran

#endif  // VELMORAN_SCREEN_SORT_H_
