#include "platform/hand_off.h"

namespace platform {

HandOff::~HandOff() {
  pthread_cond_destroy(&changed_);
  pthread_mutex_destroy(&mutex_);
}

bool HandOff::WaitRoom(long n) {
  pthread_mutex_lock(&mutex_);
  bool room = WaitWhile([&] { return n - taken_ >= slots_; });
  pthread_mutex_unlock(&mutex_);
  return room;
}

bool HandOff::WaitTaken(long n) {
  pthread_mutex_lock(&mutex_);
  bool taken = WaitWhile([&] { return taken_ <= n; });
  pthread_mutex_unlock(&mutex_);
  return taken;
}

void HandOff::Filled(long n) {
  pthread_mutex_lock(&mutex_);
  filled_ = n + 1;
  pthread_cond_broadcast(&changed_);
  pthread_mutex_unlock(&mutex_);
}

long HandOff::TakenCount() {
  pthread_mutex_lock(&mutex_);
  const long taken = taken_;
  pthread_mutex_unlock(&mutex_);
  return taken;
}

void HandOff::WaitFilled(long n) {
  pthread_mutex_lock(&mutex_);
  while (filled_ <= n) pthread_cond_wait(&changed_, &mutex_);
  pthread_mutex_unlock(&mutex_);
}

void HandOff::Taken(long n) {
  pthread_mutex_lock(&mutex_);
  taken_ = n + 1;
  pthread_cond_broadcast(&changed_);
  pthread_mutex_unlock(&mutex_);
}

void HandOff::Stop() {
  pthread_mutex_lock(&mutex_);
  stop_ = true;
  pthread_cond_broadcast(&changed_);
  pthread_mutex_unlock(&mutex_);
}

}  // namespace platform
