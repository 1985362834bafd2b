// The hand-over between a thread that fills a fixed ring of slots and a
// thread that takes them in the order they were filled (either one may be
// the helper). Slots are counted from 0; slot n lives in place n % slots.
// What the filler writes into a slot before Filled(n) is seen by the taker
// after WaitFilled(n) returns, and what the taker writes into it (or is
// done with) before Taken(n) is seen by the filler, which may write the
// place again, after WaitRoom(n + slots), WaitTaken(n) or a TakenCount()
// above n.
//
// Either side ends the hand-over with Stop: from then on every wait, on
// both sides, returns false at once, also one that was already waiting.
#ifndef PLATFORM_HAND_OFF_H_
#define PLATFORM_HAND_OFF_H_

#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace platform {

class HandOff {
 public:
  // Requires slots >= 1.
  explicit HandOff(long slots) : slots_(slots) {}
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;

  // The filling side. Waits until slot `n` has room (the one `slots`
  // before it was taken); false when stopped.
  bool WaitRoom(long n) LOCKS_EXCLUDED(mutex_);
  // Waits until slot `n` itself was taken; false when stopped.
  bool WaitTaken(long n) LOCKS_EXCLUDED(mutex_);
  // Slot `n` is filled: the taker may have it.
  void Filled(long n) LOCKS_EXCLUDED(mutex_);

  // How many slots were taken so far.
  long TakenCount() LOCKS_EXCLUDED(mutex_);

  // The taking side. Waits until slot `n` is filled; false when stopped.
  bool WaitFilled(long n) LOCKS_EXCLUDED(mutex_);
  // Slot `n` is taken: the filler may fill its place again.
  void Taken(long n) LOCKS_EXCLUDED(mutex_);

  // Either side: the other one stops at its next wait.
  void Stop() LOCKS_EXCLUDED(mutex_);

 private:
  const long slots_;
  Mutex mutex_;
  CondVar changed_{&mutex_};
  // Slots filled and taken, counted from the start.
  long filled_ GUARDED_BY(mutex_) = 0;
  long taken_ GUARDED_BY(mutex_) = 0;
  bool stopped_ GUARDED_BY(mutex_) = false;
};

}  // namespace platform

#endif  // PLATFORM_HAND_OFF_H_
