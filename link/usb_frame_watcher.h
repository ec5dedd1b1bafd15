// UsbFrameWatcher: tells when a reply frame is complete in the byte stream the USB adapter
// delivers. The adapter carries no frame boundaries, so the receive loop passes every byte it
// fetches through this watcher and stops when it reports the end of a reply.
//
// A reply starts at an STX followed by a byte above 0x20 (the first address character) and ends
// at its ETX. An event history block (140 bytes expected) is the exception: its 128 data bytes
// are binary and may hold 0x03, so it ends by its length instead, unless it is the empty 12-byte
// reply (length field "00") that closes the history, which ends at its ETX.
//
// After one complete reply no further reply is detected until the next request resets the
// frame (ResetFrame), so bytes that trail a reply are never taken for a new one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace marvolen {

class UsbFrameWatcher {
 public:
  static constexpr std::size_t kFrameCapacity = 2200;
  static constexpr std::size_t kEventBlockBytes = 140;
  static constexpr std::size_t kEmptyReplyBytes = 12;

  // Called when a request has been sent: the next reply may be detected.
  void ResetFrame() { length_ = 0; }

  // Takes one received byte; true when it completes a reply (collecting then stops and the
  // window is cleared).
  bool Feed(std::uint8_t byte, std::size_t expected);

  bool Collecting() const { return collecting_; }
  std::size_t Length() const { return length_; }
  const std::uint8_t* Frame() const { return frame_.data(); }

 private:
  std::array<std::uint8_t, 8> window_{};  // last eight bytes, oldest first
  std::array<std::uint8_t, kFrameCapacity> frame_{};
  std::size_t length_ = 0;
  bool collecting_ = false;
};

}  // namespace marvolen
