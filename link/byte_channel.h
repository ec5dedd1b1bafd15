// The byte channel under the link object: a medium that opens, discards queued bytes, writes a
// frame and reads a reply. The serial port is one implementation (SerialChannel); the USB binding
// is another. Channels know nothing of frames beyond telling where a reply ends, and they never
// write to the diagnostic log: the link object owns the log lines and the byte trace.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace marvolen {

using SteadyClock = std::chrono::steady_clock;

// The link's waits. The defaults are the device's real time-outs; tests shorten them.
struct ChannelTimings {
  int writeMs = 3000;    // a write must be taken by the port within this time
  int replyMs = 3000;    // the whole reply must have arrived within this time
  int silenceMs = 1000;  // a reply shorter than expected ends after this much silence
  int usbReplyMs = 10000;  // a reply over the USB adapter must be complete within this time
};

// Outcome of one channel operation. `error` is the system error number (errno) when the
// operation failed, or ETIMEDOUT when a wait ran out.
enum class ChannelStatus {
  Ok,
  Failed,    // the system refused the operation
  TimedOut,  // the wait ran out before the operation completed
};

struct ChannelResult {
  ChannelStatus status = ChannelStatus::Ok;
  int error = 0;
  std::size_t count = 0;  // bytes written or read, also on failure when known

  bool ok() const { return status == ChannelStatus::Ok; }
};

class ByteChannel {
 public:
  virtual ~ByteChannel() = default;

  // Opens the device at one of the three speeds (1200, 9600 or 19200 baud).
  virtual ChannelResult Open(const std::string& device, unsigned baud) = 0;
  virtual bool IsOpen() const = 0;
  // Discards everything queued in both directions.
  virtual ChannelResult Purge() = 0;
  // Writes exactly count bytes; the result's count says how many the port took.
  virtual ChannelResult Write(const std::uint8_t* bytes, std::size_t count) = 0;
  // Reads one reply of at most `expected` bytes into buffer. It returns as soon as `expected`
  // bytes are in, or the bytes received form one complete frame by their own length field, or
  // (with at least one byte in) after the silence wait; it fails with TimedOut when the deadline
  // passes first.
  virtual ChannelResult Read(std::uint8_t* buffer, std::size_t expected,
                             SteadyClock::time_point deadline) = 0;
  virtual void Close() = 0;

  virtual const ChannelTimings& Timings() const = 0;
};

}  // namespace marvolen
