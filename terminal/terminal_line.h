// One line of text kept up to date on a terminal (a progress line on
// standard error): drawn only while this process is in the terminal's
// foreground process group, so that a job in the background is neither
// stopped for writing (SIGTTOU with `stty tostop`) nor draws over the
// shell's prompt; and cut to the terminal's width, so that no wrapped half
// is left behind.
#ifndef TERMINAL_TERMINAL_LINE_H_
#define TERMINAL_TERMINAL_LINE_H_

#include <string_view>

namespace terminal {

// True when `fd` is a terminal whose foreground process group is this
// process's. Asked anew each time: a job may be moved between foreground
// and background while it runs.
bool InTerminalForeground(int fd);

// `text` (printable ASCII, no line end) cut to `width` columns less one, so
// that the cursor never reaches the last column; uncut when `width` is not
// known (0 or less).
std::string_view CutToWidth(std::string_view text, int width);

// Draws `text` over the line the cursor is on of terminal `fd`, cut to its
// width, when in the foreground; nothing otherwise. Errors are ignored.
void DrawTerminalLine(int fd, std::string_view text);

// Erases the line the cursor is on of terminal `fd` when in the
// foreground; nothing otherwise.
void EraseTerminalLine(int fd);

}  // namespace terminal

#endif  // TERMINAL_TERMINAL_LINE_H_
