/*
 * Redraws one terminal line in place: back to the first column, the text cut to fit, then the rest
 * erased. Nothing is written unless the process is in the terminal's foreground group, and a
 * failed write is dropped silently.
 */
#include "platform/terminal_line.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/interrupt.h"

namespace platform {
namespace {

int TerminalWidth(int fd) {
  struct winsize size {};
  // Not a terminal, or size unknown: CutToWidth takes 0 as no limit.
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

// A signal that asks the program to end ends a write that waits (a
// terminal stopped with Ctrl-S); another one does not.
void WriteAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR && !InterruptPending()) continue;
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

}  // namespace

bool InTerminalForeground(int fd) {
  pid_t group = ::tcgetpgrp(fd);
  return group != -1 && group == ::getpgrp();
}

std::string_view CutToWidth(std::string_view text, int width) {
  if (width <= 0) return text;
  // One column stays free so the cursor doesn't reach the edge and wrap: width 80 keeps 79 bytes,
  // width 1 none.
  size_t room = static_cast<size_t>(width - 1);
  return text.size() > room ? text.substr(0, room) : text;
}

void DrawTerminalLine(int fd, std::string_view text) {
  if (!InTerminalForeground(fd)) return;
  std::string line = "\r";
  line += CutToWidth(text, TerminalWidth(fd));
  // Clears what a longer earlier text left to the right.
  line += "\033[K";
  WriteAll(fd, line);
}

void EraseTerminalLine(int fd) {
  if (!InTerminalForeground(fd)) return;
  WriteAll(fd, "\r\033[K");
}

}  // namespace platform
