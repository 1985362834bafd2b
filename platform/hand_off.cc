/*
 * Both sides wait on two running counts under one mutex; each change wakes every waiter, since
 * either side may be waiting on a different condition.
 */
#include "platform/hand_off.h"

namespace platform {

// With 3 slots, slot 3 waits while 3 - taken_ >= 3, that is, until slot 0 is taken.
bool HandOff::WaitRoom(long n) {
  MutexLock lock(&mutex_);
  while (!stopped_ && n - taken_ >= slots_) changed_.Wait();
  return !stopped_;
}

bool HandOff::WaitTaken(long n) {
  MutexLock lock(&mutex_);
  while (!stopped_ && taken_ <= n) changed_.Wait();
  return !stopped_;
}

void HandOff::Filled(long n) {
  MutexLock lock(&mutex_);
  filled_ = n + 1;
  changed_.SignalAll();
}

long HandOff::TakenCount() {
  MutexLock lock(&mutex_);
  return taken_;
}

bool HandOff::WaitFilled(long n) {
  MutexLock lock(&mutex_);
  while (!stopped_ && filled_ <= n) changed_.Wait();
  return !stopped_;
}

void HandOff::Taken(long n) {
  MutexLock lock(&mutex_);
  taken_ = n + 1;
  changed_.SignalAll();
}

void HandOff::Stop() {
  MutexLock lock(&mutex_);
  stopped_ = true;
  changed_.SignalAll();
}

}  // namespace platform
