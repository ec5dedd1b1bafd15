/*
 * Keeps received bytes in one fixed array in arrival order, with the busy flag as a spin lock for
 * appending and a try-lock for fetching.
 */
#include "hidlink/receive_buffer.h"

#include <cstring>
#include <thread>

namespace marvolen::hidlink {

ReceiveBuffer::Hold::Hold(ReceiveBuffer& buffer) : buffer_(buffer) {
  // A fetch holds the buffer only for one copy of at most 1200 bytes.
  while (buffer_.busy_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}

ReceiveBuffer::Hold::~Hold() { buffer_.busy_.clear(std::memory_order_release); }

std::size_t ReceiveBuffer::Hold::Append(const std::uint8_t* data, std::size_t n) {
  std::size_t kept = 0;
  // With 1197 bytes held and n = 4, two bytes are kept and count_ stops at 1199.
  for (std::size_t i = 0; i < n && buffer_.count_ < kReceiveLimit; ++i) {
    buffer_.bytes_[buffer_.count_++] = data[i];
    ++kept;
  }
  return kept;
}

std::size_t ReceiveBuffer::Append(const std::uint8_t* data, std::size_t n) {
  Hold hold(*this);
  std::size_t before = hold.Count();
  hold.Append(data, n);
  return before;
}

std::size_t ReceiveBuffer::Fetch(std::uint8_t* out) {
  if (busy_.test_and_set(std::memory_order_acquire)) return 0;
  std::size_t n = count_;
  // A null out leaves the held bytes in place for a later fetch and returns 0.
  if (n > 0 && out != nullptr) {
    std::memcpy(out, bytes_, n);
    count_ = 0;
    std::memset(bytes_, 0, sizeof bytes_);
  } else {
    n = 0;
  }
  busy_.clear(std::memory_order_release);
  return n;
}

}  // namespace marvolen::hidlink
