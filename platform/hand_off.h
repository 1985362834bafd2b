// The hand-over between a thread that fills a fixed ring of slots and a
// thread that takes them in the order they were filled (either one may be
// the helper). Slots are counted from 0; slot n lives in place n % slots.
// What the filler writes into a slot before Filled(n) is seen by the taker
// after WaitFilled(n) returns, and what the taker writes into it (or is
// done with) before Taken(n) is seen by the filler, which may write the
// place again, after WaitRoom(n + slots), WaitTaken(n) or a TakenCount()
// above n.
#ifndef PLATFORM_HAND_OFF_H_
#define PLATFORM_HAND_OFF_H_

#include <pthread.h>

namespace platform {

class HandOff {
 public:
  // Requires slots >= 1.
  explicit HandOff(long slots) : slots_(slots) {}
  ~HandOff();
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;

  // The filling side. Waits until slot `n` has room (the one `slots`
  // before it was taken); false when the taker stopped the filler.
  bool WaitRoom(long n);
  // Waits until slot `n` itself was taken; false when stopped.
  bool WaitTaken(long n);
  // Slot `n` is filled: the taker may have it.
  void Filled(long n);

  // How many slots were taken so far.
  long TakenCount();

  // The taking side. Waits until slot `n` is filled.
  void WaitFilled(long n);
  // Slot `n` is taken: the filler may fill its place again.
  void Taken(long n);
  // Tells the filler to stop at its next wait.
  void Stop();

 private:
  // Waits while `waiting()` holds and no stop was asked for; false when
  // stopped. Requires the mutex held.
  template <typename Waiting>
  bool WaitWhile(Waiting waiting) {
    while (!stop_ && waiting()) pthread_cond_wait(&changed_, &mutex_);
    return !stop_;
  }

  const long slots_;
  pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
  // Guarded by mutex_: slots filled and taken, counted from the start.
  long filled_ = 0;
  long taken_ = 0;
  bool stop_ = false;
};

}  // namespace platform

#endif  // PLATFORM_HAND_OFF_H_
