#include "terminal/stream_keyboard.h"

#include <errno.h>
#include <poll.h>

#include "platform/interrupt.h"
#include "terminal/keys.h"

namespace terminal {

StreamKeyboard::StreamKeyboard(int fd, platform::FileSystem* fs)
    : fd_(fd), fs_(fs) {}

bool StreamKeyboard::Fill(bool wait, bool* interrupted) {
  *interrupted = false;
  if (ended_) return false;
  if (!wait) {
    struct pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
  }
  uint8_t buf[4096];
  platform::Result<size_t> n = fs_->ReadInterruptible(fd_, buf, sizeof buf);
  if (n.status().Is(EINTR)) {
    *interrupted = true;
    return false;
  }
  if (!n.ok() || *n == 0) {
    // The end of the stream; a read error ends it as well, since no more
    // keys can come from it.
    ended_ = true;
    decoder_.EndOfInput();
    return true;
  }
  for (size_t i = 0; i < *n; ++i) decoder_.Feed(buf[i]);
  return true;
}

int StreamKeyboard::ReadKey() {
  if (platform::InterruptPending()) return kInterrupted;
  int key;
  for (;;) {
    if (decoder_.Next(&key)) return key;
    if (ended_) return kEndOfInput;
    bool interrupted;
    Fill(/*wait=*/true, &interrupted);
    if (interrupted) return kInterrupted;
  }
}

bool StreamKeyboard::KeyWaiting() {
  int key;
  for (;;) {
    {
      // Peek: a decoder copy keeps the key for the next ReadKey.
      KeyDecoder copy = decoder_;
      if (copy.Next(&key)) return true;
    }
    bool interrupted;
    if (!Fill(/*wait=*/false, &interrupted)) return false;
  }
}

}  // namespace terminal
