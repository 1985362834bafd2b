#include "platform/interrupt.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

volatile sig_atomic_t g_interrupt_pending = 0;
volatile sig_atomic_t g_from_elsewhere = 0;

// Only the terminal itself raises SIGINT with SI_KERNEL (its interrupt
// key); kill(2) gives SI_USER, sigqueue(3) SI_QUEUE, and no process may
// send a positive si_code to another.
void OnSignal(int sig, siginfo_t* info, void*) {
  if (sig != SIGINT || info == nullptr || info->si_code != SI_KERNEL) {
    g_from_elsewhere = 1;
  }
  g_interrupt_pending = 1;
}

// The signals that end a process unless it handles them, sent to it from
// outside: a terminal's keys and hang-up, kill(1), timers, the CPU time
// limit (ulimit -t) and the real-time signals. The ones that report a fault of
// the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS,
// SIGABRT) keep their default: nothing sound can go on after them.
constexpr int kSignals[] = {SIGINT,  SIGTERM,   SIGHUP,    SIGQUIT, SIGUSR1,
                            SIGUSR2, SIGALRM,   SIGVTALRM, SIGPROF, SIGIO,
                            SIGPWR,  SIGSTKFLT, SIGXCPU};

// Ignored: the write that raised them fails with EPIPE or EFBIG instead.
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

// Calls `f(sig)` for every interrupt signal.
template <typename F>
void ForEachInterruptSignal(F f) {
  for (int sig : kSignals) f(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

sigset_t InterruptSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  ForEachInterruptSignal([&set](int sig) { sigaddset(&set, sig); });
  return set;
}

// Installs `sa` for `sig`, unless the process was started with `sig`
// ignored: whoever started it (nohup, a shell's background job) asked that
// this signal not end it, and it stays ignored.
void HandleUnlessIgnored(int sig, const struct sigaction& sa) {
  struct sigaction old;
  if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) return;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction sa = {};
  sa.sa_sigaction = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO;  // no SA_RESTART: a waiting read ends with EINTR
  ForEachInterruptSignal([&sa](int sig) { HandleUnlessIgnored(sig, sa); });
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig : kIgnoredSignals) sigaction(sig, &ignore, nullptr);
}

bool InterruptPending() { return g_interrupt_pending != 0; }
bool InterruptFromElsewhere() {
  return g_interrupt_pending != 0 && g_from_elsewhere != 0;
}
void SetInterruptPending(InterruptSource source) {
  if (source == InterruptSource::kElsewhere) g_from_elsewhere = 1;
  g_interrupt_pending = 1;
}
void ClearInterruptPending() {
  // In this order: a signal between the two is taken, at worst, for one
  // from elsewhere.
  g_from_elsewhere = 0;
  g_interrupt_pending = 0;
}

bool ClearInterruptUnlessFromElsewhere() {
  const sigset_t interrupts = InterruptSignalSet();
  sigset_t outside;
  const bool held = sigprocmask(SIG_BLOCK, &interrupts, &outside) == 0;
  const bool cleared = !InterruptFromElsewhere();
  if (cleared) ClearInterruptPending();
  if (held) sigprocmask(SIG_SETMASK, &outside, nullptr);
  return cleared;
}

Status WaitReadyUnlessInterrupted(int fd, short events) {
  const sigset_t interrupts = InterruptSignalSet();
  sigset_t outside;
  if (sigprocmask(SIG_BLOCK, &interrupts, &outside) != 0) {
    return Status::SystemError(FsOp::kNone, errno);
  }
  Status rc = Status::SystemError(FsOp::kNone, EINTR);
  while (!InterruptPending()) {
    // ppoll lets the signals in only for the wait; one that came since
    // they were held back is delivered at once and ends it.
    struct pollfd p = {fd, events, 0};
    int n = ppoll(&p, 1, nullptr, &outside);
    if (n > 0) {
      rc = Status();
      break;
    }
    // Another signal (a window change) ended the wait: wait on.
    if (n < 0 && errno != EINTR) {
      rc = Status::SystemError(FsOp::kNone, errno);
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &outside, nullptr);
  return rc;
}

void WriteAllUnlessEnding(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    if (InterruptPending()) {
      // A write now may wait for the first signal's second: only what the
      // file takes at once is written.
      struct pollfd p = {fd, POLLOUT, 0};
      if (::poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0) return;
    }
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

}  // namespace platform
