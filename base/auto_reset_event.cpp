/*
 * Guards one flag with a mutex: Set raises it, a successful Wait lowers it under the same lock, so
 * two Sets in a row release one waiter.
 */
#include "base/auto_reset_event.h"

namespace marvolen {

void AutoResetEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  changed_.notify_one();
}

void AutoResetEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = false;
}

bool AutoResetEvent::IsSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return signalled_;
}

bool AutoResetEvent::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate ignores spurious wake-ups and notices an earlier Set.
  if (!changed_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
  signalled_ = false;
  return true;
}

AutoResetEvent& ReadUsbEvent() {
  static AutoResetEvent event;
  return event;
}

}  // namespace marvolen
