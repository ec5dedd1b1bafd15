#include "link/usb_frame_watcher.h"

#include <algorithm>

#include "link/frames.h"

namespace marvolen {

bool UsbFrameWatcher::Feed(std::uint8_t byte, std::size_t expected) {
  std::rotate(window_.begin(), window_.begin() + 1, window_.end());
  window_.back() = byte;

  // Start of a reply: STX then the first address character.
  if (length_ == 0 && !collecting_ && byte > 0x20 && window_[6] == kStx) {
    collecting_ = true;
    frame_.fill(0);
    frame_[0] = kStx;
    length_ = 1;
  }
  if (collecting_ && length_ < kFrameCapacity) frame_[length_++] = byte;
  if (!collecting_) return false;

  bool end;
  if (expected != kEventBlockBytes) {
    end = byte == kEtx;
  } else if (window_[1] == '0' && window_[2] == '0' && length_ == kEmptyReplyBytes) {
    // The empty reply that ends the history: 12 bytes with length field "00" (six and five
    // places before this byte). Only at the twelfth byte, so that a "00" followed four bytes
    // later by 0x03 inside a block's binary data does not cut the block short.
    end = byte == kEtx;
  } else {
    end = length_ == kEventBlockBytes;
  }
  if (!end) return false;
  collecting_ = false;
  window_.fill(0);
  return true;
}

}  // namespace marvolen
