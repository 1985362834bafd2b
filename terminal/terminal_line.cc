/*
 * Builds a progress line as one string, a carriage return, the cut text and an erase to the end of
 * the line, and writes it only from the terminal's foreground process group.
 */
#include "terminal/terminal_line.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/interrupt.h"

namespace terminal {
namespace {

int TerminalWidth(int fd) {
  struct winsize size {};
  // 0 stands for an unknown width, which CutToWidth leaves uncut.
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace

bool InTerminalForeground(int fd) {
  pid_t group = ::tcgetpgrp(fd);
  return group != -1 && group == ::getpgrp();
}

std::string_view CutToWidth(std::string_view text, int width) {
  if (width <= 0) return text;
  // Width 13 leaves room for 12 characters, width 1 for none.
  size_t room = static_cast<size_t>(width - 1);
  return text.size() > room ? text.substr(0, room) : text;
}

void DrawTerminalLine(int fd, std::string_view text) {
  if (!InTerminalForeground(fd)) return;
  std::string line = "\r";
  line += CutToWidth(text, TerminalWidth(fd));
  line += "\033[K";
  platform::WriteAllUnlessEnding(fd, line);
}

void EraseTerminalLine(int fd) {
  if (!InTerminalForeground(fd)) return;
  platform::WriteAllUnlessEnding(fd, "\r\033[K");
}

}  // namespace terminal
