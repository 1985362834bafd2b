// The sort run through the entry form on the terminal: the form, the sort
// of the files it names with its progress line below the frame, and the
// end of the run.
#ifndef VELMORAN_SCREEN_SORT_H_
#define VELMORAN_SCREEN_SORT_H_

#include <optional>
#include <string>

#include "platform/buffer_size.h"
#include "terminal/console.h"

namespace velmoran {

// What the command line may tell the form's sort.
struct ScreenSortOptions {
  std::optional<platform::BufferSize> buffer_size;  // -S: the most memory
  int parallel = 0;  // --parallel: the most threads (0: the cores)
  // -T: the directory of the work files, in place of TMP's. Requires a
  // directory (the caller has looked).
  std::optional<std::string> temporary_directory;
};

// Runs the form and the sort on `console` (not owned; it must be open), with
// the work files in the directory named by -T, else by TMP. Returns the
// exit status.
int SortOnScreen(terminal::Console* console,
                 const ScreenSortOptions& options = {});

}  // namespace velmoran

#endif  // VELMORAN_SCREEN_SORT_H_
