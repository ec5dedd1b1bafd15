// SerialPortParameter: the one link object through which the tool talks to the device.
//
// It owns the byte channel of the open connection (the serial port, or the USB binding when the
// port name is "USB"), traces every byte sent and received through the diagnostic log (password
// bytes masked), and validates every reply before the caller sees it. Callers run each exchange
// as Purge, Send, Receive with the reply length of the command; any false result means the
// exchange failed (the reason is in the log). The object never shows a message itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "link/byte_channel.h"
#include "link/frames.h"
#include "link/link_settings.h"
#include "link/port_name.h"

namespace marvolen {

// Speeds by index: 0 → 1200, 1 → 9600, anything else → 19200 baud.
unsigned BaudOfIndex(int baudIndex);

// Result code of the last OpenUsb: 0 success; 81 library missing or not loadable; 82 library
// lacking an entry point; other codes from the library's open.
constexpr int kUsbLibraryMissing = 81;
constexpr int kUsbLibraryBad = 82;

class SerialPortParameter {
 public:
  // `timings` are the waits of the serial port (tests shorten them); `settings` map COM1..COM8
  // to device paths.
  explicit SerialPortParameter(ChannelTimings timings = {}, LinkSettings settings = LinkSettings::Load());
  ~SerialPortParameter();
  SerialPortParameter(const SerialPortParameter&) = delete;
  SerialPortParameter& operator=(const SerialPortParameter&) = delete;

  // Calendar time in whole seconds of the last open and of the last reply that passed
  // validation; the keep-alive reads it.
  std::time_t LastActivity = 0;

  // The port this link opens, parsed by the front end (see link/port_name.h); USB until set.
  void SetPort(PortName port) { port_ = std::move(port); }
  const PortName& Port() const { return port_; }

  // Opens and configures the serial port of Port(). On failure the reason is logged and
  // LastOpenError() holds the system error number.
  bool OpenSerial(int baudIndex);
  // Switches this link to USB. Note the inverted sense: true when the USB library could not be
  // loaded or bound (UsbResultCode() says why), false otherwise, even when the adapter itself is
  // not open yet.
  bool OpenUsb();
  bool Purge();
  bool Send(const std::uint8_t* bytes, std::size_t count);
  bool Send(const Frame& frame) { return Send(frame.data(), frame.size()); }
  // Receives one reply of at most `expected` bytes (buffer must hold that many) and validates it.
  // `received` is set even on failure when known.
  bool Receive(std::uint8_t* buffer, std::size_t& received, std::size_t expected);
  // Traces and validates a reply that is in the buffer.
  bool CheckReceived(const std::uint8_t* buffer, std::size_t count, std::size_t expected);
  void Close();

  bool IsOpen() const;
  bool UsbMode() const { return usbMode_; }
  int LastOpenError() const { return lastOpenError_; }
  int UsbResultCode() const { return usbCode_; }
  const ChannelTimings& Timings() const { return timings_; }
  const LinkSettings& Settings() const { return settings_; }

  // The calendar clock used for LastActivity; tests move it.
  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
  std::time_t Now() const { return clock_(); }

 private:
  ChannelTimings timings_;
  LinkSettings settings_;
  PortName port_;
  std::unique_ptr<ByteChannel> channel_;
  bool usbMode_ = false;
  bool lastWasPasswordRead_ = false;
  int lastOpenError_ = 0;
  int usbCode_ = 0;
  std::function<std::time_t()> clock_;
};

}  // namespace marvolen
