#include "terminal/curses_terminal.h"

// The one file that includes the curses headers.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>
// term.h defines names as macros that clash with ordinary words.
#undef lines
#undef columns

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/file_system.h"
#include "platform/interrupt.h"
#include "terminal/cp437.h"
#include "terminal/key_decoder.h"
#include "terminal/keys.h"
#include "terminal/terminfo_entry.h"

namespace terminal {

struct CursesTerminal::Curses {
  SCREEN* screen = nullptr;
  FILE* out = nullptr;
  FILE* in = nullptr;
  WINDOW* input = nullptr;  // a pad: reading it never refreshes the screen
  const char* set_shape = nullptr;    // Ss
  const char* reset_shape = nullptr;  // Se
  std::map<int, int> keys;            // curses key code -> key
  struct termios modes_before = {};   // the terminal's, as Open() found them
  bool have_modes_before = false;
};

namespace {

// How long the rest of an escape sequence may take to arrive, after curses
// has waited for it (milliseconds).
constexpr int kEscapeDelay = 25;

// The first key code given to a sequence defined here.
constexpr int kFirstOwnKeyCode = 0x4000;

// DECSCUSR shapes: a blinking underline and a blinking block, as on a PC.
constexpr int kUnderlineShape = 3;
constexpr int kBlockShape = 1;

CursesTerminal* g_open = nullptr;
FILE* g_out = nullptr;  // where OutChar writes

int OutChar(int c) { return putc(c, g_out); }

bool Present(const char* cap) {
  return cap != nullptr && cap != reinterpret_cast<const char*>(-1);
}

const char* Capability(const char* name) {
  const char* s = tigetstr(const_cast<char*>(name));
  return Present(s) ? s : nullptr;
}

void Emit(FILE* out, const char* s) {
  if (s == nullptr) return;
  g_out = out;
  tputs(s, 1, OutChar);
  fflush(out);
}

// The key that the byte string `seq` gives, or kUnknownKey.
int DecodeSequence(const char* seq) {
  KeyDecoder d(KeyDecoder::EscapeMode::kAlt);
  for (const char* p = seq; *p; ++p) d.Feed(static_cast<uint8_t>(*p));
  d.EndOfInput();
  int key, extra;
  if (!d.Next(&key) || d.Next(&extra)) return kUnknownKey;
  return key;
}

void AtExit() {
  if (g_open) g_open->Close();
}

// The keys curses reports by its own codes.
void AddFixedKeys(std::map<int, int>* keys) {
  const std::pair<int, int> fixed[] = {
      {KEY_UP, kUp},
      {KEY_DOWN, kDown},
      {KEY_LEFT, kLeft},
      {KEY_RIGHT, kRight},
      {KEY_HOME, kHome},
      {KEY_END, kEnd},
      {KEY_PPAGE, kPageUp},
      {KEY_NPAGE, kPageDown},
      {KEY_IC, kInsert},
      {KEY_DC, kDelete},
      {KEY_BTAB, kShiftTab},
      {KEY_BACKSPACE, kBackspace},
      {KEY_ENTER, kEnter},
      // Shift with a cursor key is the key itself.
      {KEY_SLEFT, kLeft},
      {KEY_SRIGHT, kRight},
      {KEY_SR, kUp},
      {KEY_SF, kDown},
      {KEY_SHOME, kHome},
      {KEY_SEND, kEnd},
      {KEY_SPREVIOUS, kPageUp},
      {KEY_SNEXT, kPageDown},
      {KEY_SIC, kInsert},
      {KEY_SDC, kDelete},
      // The corners of the keypad.
      {KEY_A1, kHome},
      {KEY_A3, kPageUp},
      {KEY_C1, kEnd},
      {KEY_C3, kPageDown},
  };
  for (const auto& [code, key] : fixed) (*keys)[code] = key;
  // F1 to F63: by the sequence the entry gives, which names the modifiers
  // when it is one of xterm's; otherwise by xterm's numbering (F13-F24
  // Shift, F25-F36 Ctrl, F37-F48 Ctrl-Shift, F49-F60 Alt, then Alt-Shift).
  for (int n = 1; n <= 63; ++n) {
    char name[8];
    snprintf(name, sizeof name, "kf%d", n);
    const char* seq = Capability(name);
    if (!seq) continue;
    int key = DecodeSequence(seq);
    if (!IsFunctionKey(key)) {
      const int group = (n - 1) / 12, i = (n - 1) % 12;
      const int base[] = {kF1, kShiftF1, kCtrlF1, kCtrlF1, kAltF1, kAltF1};
      key = base[group] + i;
    }
    (*keys)[KEY_F(n)] = key;
  }
}

// The modified keys: first as the terminfo entry names them (kLFT5 is
// Ctrl-Left), then the xterm sequences the entry lacks, defined here.
void AddModifiedKeys(std::map<int, int>* keys) {
  const std::pair<const char*, int> names[] = {
      {"kUP", kUp},        {"kDN", kDown},    {"kLFT", kLeft},
      {"kRIT", kRight},    {"kHOM", kHome},   {"kEND", kEnd},
      {"kNXT", kPageDown}, {"kPRV", kPageUp}, {"kIC", kInsert},
      {"kDC", kDelete},
  };
  for (const auto& [base, key] : names) {
    for (int m = 2; m <= 8; ++m) {
      std::string name = std::string(base) + std::to_string(m);
      const char* seq = Capability(name.c_str());
      if (!seq) continue;
      int code = key_defined(seq);
      if (code > 0 && !keys->count(code)) (*keys)[code] = ModifiedKey(key, m);
    }
  }

  std::vector<std::string> seqs;
  const char* letters = "ABCDHFPQRS";
  for (const char* l = letters; *l; ++l) {
    seqs.push_back(std::string("\033[") + *l);
    seqs.push_back(std::string("\033O") + *l);
    for (int m = 2; m <= 8; ++m) {
      seqs.push_back("\033[1;" + std::to_string(m) + *l);
    }
  }
  for (int n : {1,  2,  3,  4,  5,  6,  7,  8,  11, 12,
                13, 14, 15, 17, 18, 19, 20, 21, 23, 24}) {
    seqs.push_back("\033[" + std::to_string(n) + "~");
    for (int m = 2; m <= 8; ++m) {
      seqs.push_back("\033[" + std::to_string(n) + ";" + std::to_string(m) +
                     "~");
    }
  }
  for (char c = 'A'; c <= 'E'; ++c) seqs.push_back(std::string("\033[[") + c);
  seqs.push_back("\033[Z");
  seqs.push_back("\033OM");

  // Codes of our own, far above those curses gives the entry's extended
  // keys (which follow KEY_MAX).
  int next_code = kFirstOwnKeyCode;
  for (const std::string& seq : seqs) {
    const int key = DecodeSequence(seq.c_str());
    const int code = key_defined(seq.c_str());
    if (code > 0) {
      if (!keys->count(code)) (*keys)[code] = key;
    } else if (code == 0) {
      if (define_key(seq.c_str(), next_code) == OK) {
        (*keys)[next_code++] = key;
      }
    }
    // code < 0: the sequence clashes with a longer one the entry has.
  }
}

// Looks up TERM in the terminfo database without starting curses.
bool CheckTerm(const char* term, int fd, std::string* why_not) {
  int err = 0;
  if (setupterm(const_cast<char*>(term), fd, &err) != OK) {
    *why_not = std::string("TERM \"") + term + "\" is unknown";
    return false;
  }
  const bool addressable =
      Capability("cup") != nullptr && tigetflag(const_cast<char*>("hc")) <= 0;
  del_curterm(cur_term);
  if (!addressable) {
    *why_not = "TERM has no cursor addressing";
    return false;
  }
  return true;
}

// Curses draws and reads wide characters by the locale: make its character
// type UTF-8.
void UseUtf8() {
  setlocale(LC_CTYPE, "");
  if (strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  if (!setlocale(LC_CTYPE, "C.UTF-8")) setlocale(LC_CTYPE, "C.utf8");
}

}  // namespace

CursesTerminal::CursesTerminal() : c_(std::make_unique<Curses>()) {}

CursesTerminal::~CursesTerminal() {
  Close();
  ShowKeysAgain();
  // The terminal's modes are restored already; nothing is lost with it.
  if (tty_fd_ >= 0) {
    platform::IgnoreError(platform::RealFileSystem()->Close(tty_fd_));
  }
  if (g_open == this) g_open = nullptr;
}

std::unique_ptr<CursesTerminal> CursesTerminal::Open(std::string* why_not,
                                                     Keys keys) {
  platform::FileSystem* fs = platform::RealFileSystem();
  const platform::Result<int> opened = fs->Open("/dev/tty", O_RDWR | O_NOCTTY);
  if (!opened.ok()) {
    *why_not = "no terminal";
    return nullptr;
  }
  const int tty = *opened;
  if (keys == Keys::kElsewhere && tcgetpgrp(tty) != getpgrp()) {
    // A background job: setting the terminal's modes would stop it.
    platform::IgnoreError(fs->Close(tty));  // never used
    *why_not = "not in the foreground";
    return nullptr;
  }
  const char* term = getenv("TERM");
  if (term == nullptr || *term == '\0') {
    platform::IgnoreError(fs->Close(tty));  // never used
    *why_not = "TERM is not set";
    return nullptr;
  }
  if (!CheckTerm(term, tty, why_not)) {
    platform::IgnoreError(fs->Close(tty));  // never used
    return nullptr;
  }
  UseUtf8();

  std::unique_ptr<CursesTerminal> t(new CursesTerminal());
  t->tty_fd_ = tty;
  t->c_->have_modes_before = tcgetattr(tty, &t->c_->modes_before) == 0;
  Curses& c = *t->c_;
  c.out = fdopen(fcntl(tty, F_DUPFD_CLOEXEC, 0), "w");
  c.in = fdopen(fcntl(tty, F_DUPFD_CLOEXEC, 0), "r");
  if (!c.out || !c.in) {
    *why_not = "no terminal";
    return nullptr;  // the destructor closes what was opened
  }

  // Load a copy of the entry without the alternate screen, when there is
  // one to copy; otherwise the entry as it is. The usual way, clearing
  // enter_ca_mode and exit_ca_mode after setupterm(), does not work with
  // this curses: newterm() reads the entry again, so the alternate screen is
  // used and what was drawn goes at the end. Cleared after newterm(), the
  // names do not reach the library's own copy of the strings: its first
  // update enters the alternate screen and clears it in one write, an
  // exit_ca_mode written then leaves it in another (the terminal may show
  // the blank alternate screen in between), and endwin() still sends
  // exit_ca_mode, which restores the cursor of the start.
  {
    PrivateTerminfo private_entry;
    const char* old = getenv("TERMINFO");
    const std::string saved = old ? old : "";
    if (private_entry.Create(term)) {
      setenv("TERMINFO", private_entry.dir().c_str(), 1);
    }
    c.screen = newterm(term, c.out, c.in);
    if (old) {
      setenv("TERMINFO", saved.c_str(), 1);
    } else {
      unsetenv("TERMINFO");
    }
  }
  if (!c.screen) {
    *why_not = std::string("TERM \"") + term + "\" is unknown";
    return nullptr;
  }
  set_term(c.screen);
  raw();
  noecho();
  nonl();
  set_escdelay(kEscapeDelay);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  c.input = newpad(1, 1);
  if (c.input) {
    keypad(c.input, TRUE);
    meta(c.input, TRUE);
  }
  // Keys read elsewhere leave the terminal's interrupt key to the operator.
  if (keys == Keys::kElsewhere) t->EnableSignalKeys();
  c.set_shape = Capability("Ss");
  c.reset_shape = Capability("Se");
  AddFixedKeys(&c.keys);
  AddModifiedKeys(&c.keys);

  t->rows_ = LINES;
  t->cols_ = COLS;
  t->shadow_.assign(t->rows_, std::string(t->cols_, ' '));
  if (g_open == nullptr) {
    static bool registered = false;
    if (!registered) atexit(AtExit);
    registered = true;
  }
  g_open = t.get();
  return t;
}

void CursesTerminal::Clear() {
  if (closed_) return;
  werase(stdscr);
  for (std::string& row : shadow_) row.assign(cols_, ' ');
}

void CursesTerminal::Put(int row, int col, std::string_view text) {
  if (closed_ || row < 1 || row > rows_ || col < 1 || col > cols_) return;
  std::string& line = shadow_[row - 1];
  for (size_t i = 0; i < text.size(); ++i) {
    const int c = col + static_cast<int>(i);
    if (c > cols_) break;
    const uint8_t byte = static_cast<uint8_t>(text[i]);
    line[c - 1] = static_cast<char>(byte);
    wchar_t wc[2] = {static_cast<wchar_t>(Cp437ToUnicode(byte)), 0};
    cchar_t cell;
    setcchar(&cell, wc, A_NORMAL, 0, nullptr);
    // The last cell of the screen cannot move the cursor on: curses stores
    // the character and reports that, which is no failure here.
    mvwadd_wch(stdscr, row - 1, c - 1, &cell);
  }
}

void CursesTerminal::MoveCursor(int row, int col) {
  cursor_row_ = row;
  cursor_col_ = col;
}

void CursesTerminal::SetCursorShape(CursorShape shape) { shape_ = shape; }

void CursesTerminal::Beep() {
  if (closed_) return;
  beep();
}

std::string CursesTerminal::SaveRow(int row) const {
  if (row < 1 || row > rows_) return std::string(cols_, ' ');
  return shadow_[row - 1];
}

void CursesTerminal::RestoreRow(int row, const std::string& saved) {
  std::string line = saved;
  line.resize(cols_, ' ');
  Put(row, 1, line);
}

void CursesTerminal::ApplyCursorShape() {
  if (shape_applied_ && applied_shape_ == shape_) return;
  if (shape_ == CursorShape::kHidden) {
    curs_set(0);
  } else if (c_->set_shape) {
    curs_set(1);
    const int ps =
        shape_ == CursorShape::kBlock ? kBlockShape : kUnderlineShape;
    Emit(c_->out, tparm(const_cast<char*>(c_->set_shape), ps));
  } else if (shape_ != CursorShape::kBlock || curs_set(2) == ERR) {
    // Without Ss the terminal's very visible cursor (cvvis) is the block
    // and its normal one (cnorm) the underline, as on the Linux console.
    curs_set(1);
  }
  shape_applied_ = true;
  applied_shape_ = shape_;
}

void CursesTerminal::Refresh() {
  if (closed_) return;
  const int r = std::clamp(cursor_row_, 1, rows_);
  const int c = std::clamp(cursor_col_, 1, cols_);
  wmove(stdscr, r - 1, c - 1);
  wnoutrefresh(stdscr);
  doupdate();
  ApplyCursorShape();
  drawn_ = true;
  NoticeHangUp();
}

void CursesTerminal::NoticeHangUp() {
  if (tty_fd_ < 0) return;
  struct pollfd p = {tty_fd_, 0, 0};
  if (::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0) {
    platform::SetInterruptPending();
  }
}

void CursesTerminal::Resized() {
  rows_ = LINES;
  cols_ = COLS;
  shadow_.resize(rows_, std::string(cols_, ' '));
  for (std::string& row : shadow_) row.resize(cols_, ' ');
}

int CursesTerminal::ReadOne(bool wait) {
  WINDOW* w = c_->input ? c_->input : stdscr;
  wtimeout(w, wait ? -1 : 0);
  errno = 0;
  // Bytes one by one, decoded here: the library's wide-character read takes
  // the bytes after one that is no UTF-8 as the rest of a character it
  // never finds, and so loses every key typed after it.
  const int r = wgetch(w);
  if (r == ERR) {
    if (!wait) return -1;
    if (errno == EINTR || platform::InterruptPending()) return kInterrupted;
    // The terminal is gone (its reads fail once it has hung up): no key
    // will come, and none may be taken for one. It is the hang-up signal
    // that usually comes with it, which may have been held back from this
    // process: an interrupt.
    platform::SetInterruptPending();
    return kInterrupted;
  }
  if (r == KEY_RESIZE) {
    Resized();
    return kResize;
  }
  if (r > 0xFF) {
    auto it = c_->keys.find(r);
    return it == c_->keys.end() ? kUnknownKey : it->second;
  }
  if (r == 0x1B || r >= 0x80) return ReadRest(static_cast<uint8_t>(r));
  return KeyFromCodePoint(static_cast<char32_t>(r));
}

// The rest of the key that `first` begins: an ESC that curses did not take
// as the start of a key it knows, or a byte 0x80-0xFF. The bytes that follow
// go to the key decoder as long as they can be part of the same key, which
// is then a UTF-8 character, a byte that is no UTF-8 (a key of its own), Alt
// with a character, a sequence curses does not know, or Escape. The first
// byte after an ESC counts only when it has already come (curses has waited
// for it); the rest of a key may take kEscapeDelay. Bytes read that are not
// part of the key are read again, in their order, as the next keys.
int CursesTerminal::ReadRest(uint8_t first) {
  WINDOW* w = c_->input ? c_->input : stdscr;
  KeyDecoder decoder(KeyDecoder::EscapeMode::kAlt);
  decoder.Feed(first);
  std::string fed;  // the bytes read after `first`
  int key = kUnknownKey;
  while (!decoder.Next(&key)) {
    wtimeout(w, first == 0x1B && fed.empty() ? 0 : kEscapeDelay);
    const int r = wgetch(w);
    if (r > 0xFF && first == 0x1B && fed.empty()) return AltOfCursesKey(r);
    if (r == ERR || r > 0xFF) {
      // Nothing more came, or a key curses knows by a code: that key stays
      // a key of its own, after what the first byte began, which is decoded
      // as far as it goes.
      if (r != ERR) ungetch(r);
      decoder.EndOfInput();
      decoder.Next(&key);
      break;
    }
    fed.push_back(static_cast<char>(r));
    decoder.Feed(static_cast<uint8_t>(r));
  }
  // What the decoder leaves over is the last bytes read; each goes back in
  // front of the one after it.
  const size_t left = std::min(decoder.buffered(), fed.size());
  for (size_t i = fed.size(); i > fed.size() - left; --i) {
    ungetch(static_cast<uint8_t>(fed[i - 1]));
  }
  return key;
}

// ESC, then a key curses reports by its own code: Alt with Backspace or
// Enter; any other key stays a key of its own after the Escape.
int CursesTerminal::AltOfCursesKey(int code) {
  auto it = c_->keys.find(code);
  const int alt = it == c_->keys.end() ? -1 : AltKey(it->second);
  if (alt >= 0) return alt;
  ungetch(code);
  return kEscape;
}

int CursesTerminal::ReadKey() {
  if (platform::InterruptPending()) return kInterrupted;
  if (!pending_keys_.empty()) {
    int key = pending_keys_.front();
    pending_keys_.pop_front();
    return key;
  }
  if (closed_) return kEndOfInput;
  return ReadOne(/*wait=*/true);
}

bool CursesTerminal::KeyWaiting() {
  if (!pending_keys_.empty()) return true;
  if (closed_) return false;
  const int key = ReadOne(/*wait=*/false);
  if (key < 0) return false;
  pending_keys_.push_back(key);
  return true;
}

void CursesTerminal::DiscardTypeAhead() {
  pending_keys_.clear();
  if (!closed_) flushinp();
}

void CursesTerminal::EnableSignalKeys() {
  struct termios t;
  if (tty_fd_ < 0 || tcgetattr(tty_fd_, &t) != 0) return;
  t.c_lflag |= ISIG;
  // Only the interrupt key: a quit would dump core with the terminal in
  // raw mode, and a suspend would leave it so.
  t.c_cc[VQUIT] = _POSIX_VDISABLE;
  t.c_cc[VSUSP] = _POSIX_VDISABLE;
  if (t.c_cc[VINTR] == _POSIX_VDISABLE) t.c_cc[VINTR] = 0x03;
  tcsetattr(tty_fd_, TCSANOW, &t);
  // Curses keeps these modes as its own, should it set them again.
  if (!closed_ && c_->screen) def_prog_mode();
}

void CursesTerminal::Close() {
  if (closed_ || !c_->screen) {
    closed_ = true;
    if (c_->out) fclose(c_->out);
    if (c_->in) fclose(c_->in);
    c_->out = c_->in = nullptr;
    return;
  }
  closed_ = true;
  set_term(c_->screen);
  const int r = std::clamp(cursor_row_, 1, rows_);
  const int c = std::clamp(cursor_col_, 1, cols_);
  if (drawn_) {
    wmove(stdscr, r - 1, c - 1);
    wnoutrefresh(stdscr);
    doupdate();
  }
  if (shape_applied_ && c_->set_shape) Emit(c_->out, c_->reset_shape);
  curs_set(1);
  if (keep_keys_hidden_ && c_->have_modes_before) {
    // The modes endwin gives back, without the echo: set here and made
    // curses' own, so that no key is shown between the two.
    struct termios hidden = c_->modes_before;
    hidden.c_lflag &= ~(ECHO | ECHONL);
    if (tcsetattr(tty_fd_, TCSADRAIN, &hidden) == 0) {
      def_shell_mode();
      keys_hidden_ = true;
    }
  }
  endwin();
  // endwin leaves the cursor at the bottom-left corner: put it back.
  if (drawn_) {
    if (const char* cup = Capability("cup")) {
      Emit(c_->out, tparm(const_cast<char*>(cup), r - 1, c - 1));
    }
  }
  fflush(c_->out);
  if (c_->input) delwin(c_->input);
  c_->input = nullptr;
  delscreen(c_->screen);
  c_->screen = nullptr;
  fclose(c_->out);
  fclose(c_->in);
  c_->out = c_->in = nullptr;
  if (g_open == this) g_open = nullptr;
}

bool CursesTerminal::WaitForAnyKey() {
  Close();
  if (tty_fd_ < 0) return false;
  struct termios saved, raw;
  if (tcgetattr(tty_fd_, &saved) != 0) return false;
  raw = saved;
  raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~(IXON | ICRNL);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSAFLUSH throws away what was typed ahead.
  if (tcsetattr(tty_fd_, TCSAFLUSH, &raw) != 0) return false;
  // A signal ends the wait as a key does (the terminal's own keys, Ctrl-C
  // included, are keys here).
  uint8_t byte;
  const platform::Result<size_t> n =
      platform::RealFileSystem()->ReadInterruptible(tty_fd_, &byte, 1);
  // The rest of a key that sends several bytes goes with the flush.
  tcsetattr(tty_fd_, TCSAFLUSH, keys_hidden_ ? &c_->modes_before : &saved);
  keys_hidden_ = false;
  return n.ok() && *n == 1;
}

void CursesTerminal::ShowKeysAgain() {
  if (!keys_hidden_ || tty_fd_ < 0) return;
  tcsetattr(tty_fd_, TCSADRAIN, &c_->modes_before);
  keys_hidden_ = false;
}

}  // namespace terminal
