// term_probe LOG [ROW COL]: a test program for the real terminal. It draws
// a small frame, then reads keys and writes the name of each to LOG, one a
// line. Keys with an effect: 'b' beeps, 'm' writes over row 4 (saving it),
// 'n' puts row 4 back, 'i' and 'u' set the block and underline cursor, 'h'
// hides it, 's' turns the signal keys on and waits for SIGINT, 'q' ends. After
// the keys it closes the terminal with the cursor at ROW, COL (16, 1 unless
// given), writes "closed", waits for one more key and writes "any key" (or "no
// key"). Exit status 0, or 64 after a signal.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/interrupt.h"
#include "terminal/curses_terminal.h"
#include "terminal/keys.h"

namespace {

using namespace terminal;

std::string KeyName(int key) {
  struct Named {
    int key;
    const char* name;
  };
  static const Named kNames[] = {
      {kUp, "Up"},
      {kDown, "Down"},
      {kLeft, "Left"},
      {kRight, "Right"},
      {kHome, "Home"},
      {kEnd, "End"},
      {kPageUp, "PageUp"},
      {kPageDown, "PageDown"},
      {kInsert, "Insert"},
      {kDelete, "Delete"},
      {kShiftTab, "ShiftTab"},
      {kCtrlLeft, "CtrlLeft"},
      {kCtrlRight, "CtrlRight"},
      {kCtrlUp, "CtrlUp"},
      {kCtrlDown, "CtrlDown"},
      {kCtrlHome, "CtrlHome"},
      {kCtrlEnd, "CtrlEnd"},
      {kCtrlPageUp, "CtrlPageUp"},
      {kCtrlPageDown, "CtrlPageDown"},
      {kCtrlInsert, "CtrlInsert"},
      {kCtrlDelete, "CtrlDelete"},
      {kUnknownKey, "Unknown"},
      {kResize, "Resize"},
      {kInterrupted, "Interrupted"},
      {kEndOfInput, "EndOfInput"},
  };
  for (const Named& n : kNames) {
    if (n.key == key) return n.name;
  }
  char buf[32];
  if (IsFunctionKey(key)) {
    static const char* const kGroups[] = {"F", "ShiftF", "CtrlF", "AltF"};
    snprintf(buf, sizeof buf, "%s%d", kGroups[(key - kF1) / 12],
             (key - kF1) % 12 + 1);
  } else if (key >= kAltBase + 0x20 && key < kAltBase + 0x7F) {
    snprintf(buf, sizeof buf, "Alt+%c", key - kAltBase);
  } else if (key >= kAltBase && key < kAltBase + 0x100) {
    snprintf(buf, sizeof buf, "Alt+char %02X", key - kAltBase);
  } else if (IsGlyphKey(key)) {
    snprintf(buf, sizeof buf, "glyph %02X", key - kGlyphBase);
  } else {
    snprintf(buf, sizeof buf, "char %02X", key);
  }
  return buf;
}

void Draw(Screen* s) {
  s->Clear();
  std::string top = "\xDA" + std::string(20, '\xC4') + "\xBF";
  std::string bottom = "\xC0" + std::string(20, '\xC4') + "\xD9";
  s->Put(3, 10, top);
  s->Put(4, 10, "\xB3 PROBE caf\x82 \x01\x7F   \xB3");
  s->Put(5, 10, bottom);
  s->Put(25, 1, "READY");
  s->Put(25, 80, "*");
  s->MoveCursor(7, 5);
  s->SetCursorShape(CursorShape::kUnderline);
  s->Refresh();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: term_probe LOG [ROW COL]\n");
    return 2;
  }
  FILE* log = fopen(argv[1], "w");
  if (!log) return 2;
  setvbuf(log, nullptr, _IOLBF, 0);
  const int end_row = argc > 3 ? atoi(argv[2]) : 16;
  const int end_col = argc > 3 ? atoi(argv[3]) : 1;

  platform::InstallInterruptHandlers();
  std::string why_not;
  std::unique_ptr<CursesTerminal> t = CursesTerminal::Open(&why_not);
  if (!t) {
    fprintf(stderr, "term_probe: %s\n", why_not.c_str());
    return 1;
  }
  fprintf(log, "size %dx%d\n", t->rows(), t->cols());
  Draw(t.get());
  std::string saved;
  int status = 0;
  for (;;) {
    const int key = t->ReadKey();
    fprintf(log, "%s\n", KeyName(key).c_str());
    if (key == 'q' || key == kEndOfInput) break;
    if (key == kInterrupted) {
      status = 64;
      break;
    }
    switch (key) {
      case 'b':
        t->Beep();
        break;
      case 'm':
        saved = t->SaveRow(4);
        t->Put(4, 1, "MESSAGE OVER ROW FOUR");
        break;
      case 'n':
        t->RestoreRow(4, saved);
        break;
      case 'i':
        t->SetCursorShape(CursorShape::kBlock);
        break;
      case 'u':
        t->SetCursorShape(CursorShape::kUnderline);
        break;
      case 'h':
        t->SetCursorShape(CursorShape::kHidden);
        break;
      case 's':
        // Ctrl-C now raises SIGINT; wait for it without reading keys.
        t->EnableSignalKeys();
        fprintf(log, "signal keys on\n");
        while (!platform::InterruptPending()) usleep(10000);
        fprintf(log, "SIGINT\n");
        status = 64;
        break;
      case kResize:
        fprintf(log, "size %dx%d\n", t->rows(), t->cols());
        Draw(t.get());
        break;
    }
    t->Refresh();
    fprintf(log, "done\n");
    if (status != 0) break;
  }
  t->MoveCursor(end_row, end_col);
  t->Close();
  fprintf(log, "closed\n");
  if (status == 0) fprintf(log, t->WaitForAnyKey() ? "any key\n" : "no key\n");
  return status;
}
