// AutoResetEvent: an in-process event that releases one waiter and then resets itself, the
// "ReadUsb" event of the USB path. The reply detector signals it when a reply frame is complete;
// the receive routine tests it without waiting and resets it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace marvolen {

class AutoResetEvent {
 public:
  AutoResetEvent() = default;
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  // Signals the event; one waiter (present or future) takes it.
  void Set();
  // Clears the signal.
  void Reset();
  // True when signalled; does not consume the signal (a poll, like a zero-time test that the
  // caller follows with Reset).
  bool IsSet() const;
  // Waits until signalled or the timeout passes; a successful wait consumes the signal.
  bool Wait(std::chrono::milliseconds timeout);
  // Consumes the signal if present, without waiting.
  bool TryWait() { return Wait(std::chrono::milliseconds(0)); }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

// The process-wide "ReadUsb" event: auto-reset, not signalled when created. Created by start-up
// (the first call creates it); lives until the process ends.
AutoResetEvent& ReadUsbEvent();

}  // namespace marvolen
