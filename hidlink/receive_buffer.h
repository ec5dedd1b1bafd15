// The receive buffer shared by the reader thread (appends one report's bytes at a time) and
// Get_USB_Packet (takes everything). Whoever holds the buffer sets an atomic busy flag by
// test-and-set; a fetch that finds it set returns 0 at once so the caller polls again, the
// reader waits for the (short) fetch to finish.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace marvolen::hidlink {

inline constexpr std::size_t kReceiveBufferSize = 1200;
// Bytes held at most; later bytes are dropped until the next fetch.
inline constexpr std::size_t kReceiveLimit = 1199;

class ReceiveBuffer {
 public:
  // Holds the buffer for appending while it lives (the reader's side).
  class Hold {
   public:
    explicit Hold(ReceiveBuffer& buffer);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    // Appends while fewer than kReceiveLimit bytes are held; returns the bytes kept.
    std::size_t Append(const std::uint8_t* data, std::size_t n);
    std::size_t Count() const { return buffer_.count_; }

   private:
    ReceiveBuffer& buffer_;
  };

  // Appends under a hold; returns the count held before.
  std::size_t Append(const std::uint8_t* data, std::size_t n);

  // Copies the held bytes to out (kReceiveBufferSize bytes), empties and zeroes the buffer and
  // returns the number copied; 0 (out untouched) when nothing is held or the reader holds it.
  std::size_t Fetch(std::uint8_t* out);

 private:
  std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
  std::uint8_t bytes_[kReceiveBufferSize] = {};
  std::size_t count_ = 0;
};

}  // namespace marvolen::hidlink
