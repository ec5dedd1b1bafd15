// SerialChannel: the serial port as a byte channel, on POSIX termios. This is the only class that
// touches the file descriptor of a port.
//
// The port is opened exclusively (TIOCEXCL and an advisory flock, so a UPS daemon holding the
// same port is detected), without becoming the controlling terminal, in raw 8N1 mode without
// flow control, with RTS and DTR raised. Every wait sleeps on the descriptor with poll().
#pragma once

#include <memory>

#include "link/byte_channel.h"

namespace marvolen {

class SerialChannel final : public ByteChannel {
 public:
  explicit SerialChannel(ChannelTimings timings = {});
  ~SerialChannel() override;
  SerialChannel(const SerialChannel&) = delete;
  SerialChannel& operator=(const SerialChannel&) = delete;

  // Fails with EACCES (no permission: the user is not in the port's group), EBUSY (another
  // program holds the port), ENOTTY (the path is not a serial port), EINVAL (unsupported speed)
  // or whatever the system reports.
  ChannelResult Open(const std::string& device, unsigned baud) override;
  bool IsOpen() const override;
  ChannelResult Purge() override;
  ChannelResult Write(const std::uint8_t* bytes, std::size_t count) override;
  ChannelResult Read(std::uint8_t* buffer, std::size_t expected,
                     SteadyClock::time_point deadline) override;
  void Close() override;
  const ChannelTimings& Timings() const override { return timings_; }

 private:
  struct Port;  // the open port's descriptor and speed (serial_channel.cpp)
  std::unique_ptr<Port> port_;
  ChannelTimings timings_;
};

}  // namespace marvolen
