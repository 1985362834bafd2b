#include "platform/interrupt.h"

#include <signal.h>

namespace platform {
namespace {

volatile sig_atomic_t g_interrupt_pending = 0;

void OnSignal(int) { g_interrupt_pending = 1; }

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a waiting read ends with EINTR
  for (int sig : kSignals) sigaction(sig, &sa, nullptr);
}

bool InterruptPending() { return g_interrupt_pending != 0; }
void SetInterruptPending() { g_interrupt_pending = 1; }
void ClearInterruptPending() { g_interrupt_pending = 0; }

}  // namespace platform
