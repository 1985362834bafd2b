// A private copy of the terminal's terminfo entry without the alternate
// screen, so that what is drawn stays on the terminal after the program
// ends. Loading it needs no other program: the compiled entry is copied with
// its enter_ca_mode and exit_ca_mode strings marked absent.
#ifndef TERMINAL_TERMINFO_ENTRY_H_
#define TERMINAL_TERMINFO_ENTRY_H_

#include <string>
#include <vector>

namespace terminal {

// Marks enter_ca_mode (smcup) and exit_ca_mode (rmcup) absent in the
// compiled terminfo entry `entry` (the term(5) format, 16- or 32-bit
// numbers). False, with `entry` unchanged, when it is not such an entry.
bool RemoveAlternateScreen(std::string* entry);

// The directories searched for the compiled entry of a terminal, in the
// order the terminal library searches them: $TERMINFO, ~/.terminfo, each of
// $TERMINFO_DIRS, then the system directories.
std::vector<std::string> TerminfoDirs();

// A directory made for this process (mkdtemp) holding the entry of `term`
// without the alternate screen. The directory and its contents are removed
// by Remove() or the destructor.
class PrivateTerminfo {
 public:
  PrivateTerminfo() = default;
  PrivateTerminfo(const PrivateTerminfo&) = delete;
  PrivateTerminfo& operator=(const PrivateTerminfo&) = delete;
  ~PrivateTerminfo() { Remove(); }

  // Finds, copies and changes the entry of `term`. False when the entry
  // cannot be found or read, or the copy cannot be written.
  bool Create(const std::string& term);
  // The directory to name in TERMINFO; empty before Create().
  const std::string& dir() const { return dir_; }
  void Remove();

 private:
  std::string dir_;
  std::string subdir_;
  std::string file_;
};

}  // namespace terminal

#endif  // TERMINAL_TERMINFO_ENTRY_H_
