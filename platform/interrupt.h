// The interrupt-pending flag: SIGINT, SIGTERM and SIGHUP only set it; the
// programs test it at their service points.
#ifndef PLATFORM_INTERRUPT_H_
#define PLATFORM_INTERRUPT_H_

namespace platform {

// Installs the handler for SIGINT, SIGTERM and SIGHUP, without SA_RESTART,
// so that a blocking read returns EINTR. They stay until the process exits.
void InstallInterruptHandlers();

bool InterruptPending();
// Sets the flag as the handler does; also for Ctrl-C read as a key.
void SetInterruptPending();
void ClearInterruptPending();

}  // namespace platform

#endif  // PLATFORM_INTERRUPT_H_
