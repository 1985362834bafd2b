// The interrupt-pending flag. Every signal that asks the process to end
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT and the other signals whose default is
// to end the process, apart from the ones that report a fault of the
// program itself) only sets it; the programs test it at their service
// points. SIGPIPE and SIGXFSZ are ignored: a write to a pipe nobody reads,
// or past the file-size limit, fails with EPIPE or EFBIG and takes the
// failure path of that write.
#ifndef PLATFORM_INTERRUPT_H_
#define PLATFORM_INTERRUPT_H_

#include "platform/status.h"

namespace platform {

// Installs the handler for the interrupt signals, without SA_RESTART, so
// that a blocking call returns EINTR, and ignores SIGPIPE and SIGXFSZ. They
// stay until the process exits. A signal the process was started with
// ignored (as nohup and a shell's background jobs start it) stays ignored.
void InstallInterruptHandlers();

bool InterruptPending();
// Sets the flag as the handler does; also for Ctrl-C read as a key.
void SetInterruptPending();
void ClearInterruptPending();

// Waits until `fd` is ready for the poll(2) `events`, or an interrupt is
// pending. Fails with EINTR when the flag is set (also when it was set
// before the call), or with the errno of a failed wait. The interrupt
// signals are held back while the flag is looked at and let in only during
// the wait itself, so a signal that comes just before the wait ends it too.
Status WaitReadyUnlessInterrupted(int fd, short events);

}  // namespace platform

#endif  // PLATFORM_INTERRUPT_H_
