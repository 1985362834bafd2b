#include "velmoran/screen_sort.h"

#include <stdlib.h>

#include <string>
#include <string_view>

#include "platform/file_system.h"
#include "velmoran/control.h"
#include "velmoran/named_sort.h"
#include "velmoran/progress.h"
#include "velmoran/sort_memory.h"

namespace velmoran {
namespace {

// The row of the progress line in the form: just below the frame.
constexpr int kProgressRow = 17;

// The progress line's output on `screen`: what was on its row comes back
// when it is cleared. `saved_row` keeps that row and must outlive it. At
// each look the sort notices a terminal that has hung up, as an interrupt,
// also while the line is not yet shown.
SortProgress::Output ProgressBelowForm(terminal::Screen* screen,
                                       std::string* saved_row) {
  return SortProgress::Output{
      .show =
          [screen, saved_row](std::string_view text) {
            if (saved_row->empty()) *saved_row = screen->SaveRow(kProgressRow);
            std::string row(text);
            row.resize(static_cast<size_t>(screen->cols()), ' ');
            screen->Put(kProgressRow, 1, row);
            screen->Refresh();
          },
      .clear =
          [screen, saved_row] {
            screen->RestoreRow(kProgressRow, *saved_row);
            screen->Refresh();
          },
      .now_ms = {},
      .look_around = [screen] { screen->NoticeHangUp(); }};
}

}  // namespace

int SortOnScreen(terminal::Console* console, const ScreenSortOptions& options) {
  RunEnvironment env;
  env.screen = console->screen();
  env.keyboard = console->keyboard();
  env.session = console->session();
  // Keys from a pipe: a line feed ends the form as Enter does.
  env.form_options.lf_is_enter = !console->keys_from_terminal();
  env.fs = platform::RealFileSystem();
  SortEnvironment sort_env;
  sort_env.fs = env.fs;
  if (const char* tmp = ::getenv("TMP")) sort_env.tmp = tmp;
  sort_env.memory = RealBlockMemory();
  if (options.temporary_directory) {
    std::string path = options.temporary_directory->empty()
                           ? "./"
                           : *options.temporary_directory;
    if (path.back() != '/') path += '/';
    sort_env.work_directory = WorkDirectory{path, path};
  }
  std::string saved_row;
  SortProgress progress(ProgressBelowForm(env.screen, &saved_row));
  env.sort = [&](const TaglineSort& files) {
    TaglineSort told = files;
    told.progress = &progress;
    // The budget is read as the sort starts, from what is mapped then.
    const SortLimits limits =
        ProcessSortLimits(options.buffer_size, options.parallel);
    SortEnvironment within = sort_env;
    if (limits.bounded) within.memory = PlainBlockMemory();
    return SortTaglines(told, within, limits);
  };
  env.report = WriteStandardError;

  ProgramState state;
  return Control(&state, env);
}

}  // namespace velmoran
