// The interrupt-pending flag. Every signal that asks the process to end
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU and the other signals whose
// default is to end the process, apart from the ones that report a fault
// of the program itself) only sets it; the programs test it at their service
// points. The flag also tells where the interrupt came from: the terminal's
// own interrupt key (Ctrl-C read as a key, or SIGINT that the terminal
// raised, whose si_code is SI_KERNEL) or elsewhere (a signal another process
// sent with kill(2) or sigqueue(3), a hang-up, a timer, any other signal).
// SIGPIPE and SIGXFSZ are ignored: a write to a pipe nobody reads,
// or past the file-size limit, fails with EPIPE or EFBIG and takes the
// failure path of that write.
#ifndef PLATFORM_INTERRUPT_H_
#define PLATFORM_INTERRUPT_H_

#include <string_view>

#include "platform/status.h"

namespace platform {

// Installs the handler for the interrupt signals, without SA_RESTART, so
// that a blocking call returns EINTR, and ignores SIGPIPE and SIGXFSZ. They
// stay until the process exits. A signal the process was started with
// ignored (as nohup and a shell's background jobs start it) stays ignored.
void InstallInterruptHandlers();

// Where an interrupt came from.
enum class InterruptSource { kKeyboard, kElsewhere };

bool InterruptPending();
// True while the flag is set and at least one of the interrupts that set it
// came from elsewhere than the terminal's interrupt key.
bool InterruptFromElsewhere();
// Sets the flag as the handler does; kKeyboard also for Ctrl-C read as a
// key.
void SetInterruptPending(InterruptSource source = InterruptSource::kKeyboard);
void ClearInterruptPending();
// For a wait that every signal from now on is to end: when no interrupt
// from elsewhere is pending, clears the flag and returns true; otherwise
// leaves it and returns false. The look and the clearing are one step for
// the handler: a signal that comes meanwhile counts.
bool ClearInterruptUnlessFromElsewhere();

// Waits until `fd` is ready for the poll(2) `events`, or an interrupt is
// pending. Fails with EINTR when the flag is set (also when it was set
// before the call), or with the errno of a failed wait. The interrupt
// signals are held back while the flag is looked at and let in only during
// the wait itself, so a signal that comes just before the wait ends it too.
Status WaitReadyUnlessInterrupted(int fd, short events);

// Writes all of `text` to `fd`, giving up at a failure and, once an
// interrupt is pending, at any write that would wait (a terminal stopped
// with Ctrl-S, a pipe nobody empties): a program that is ending is never
// held up by its reports or its progress line. A signal that is no
// interrupt (a window change) does not end the write.
void WriteAllUnlessEnding(int fd, std::string_view text);

}  // namespace platform

#endif  // PLATFORM_INTERRUPT_H_
