/*
 * Runs request and reply exchanges with the device over one byte channel, either a serial port or
 * the USB binding. OpenSerial or OpenUsb picks the channel and sets the mode flag that the other
 * methods branch on. Send traces a request and notes whether it reads a password; Receive waits
 * for the answer and passes it to CheckReceived, which uses that note for masking before it
 * validates. Failures are logged and returned as a bool.
 */
#include "link/serial_link.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/debug_log.h"
#include "link/port_name.h"
#include "link/serial_channel.h"
#include "link/usb_binding.h"

namespace marvolen {
namespace {

// `format` must hold exactly one %d, since the count is passed as an int; text beyond 63
// characters is cut off.
void TraceHeaderF(const char* format, std::size_t count) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<int>(count));
  TraceHeader(text);
}

// Finishes the log line that OpenUsb starts with "[Error: %u", so each ending, the default too,
// has to close the bracket.
const char* UsbOpenEnding(int code) {
  switch (code) {
    case 81: return " - HIDLINK.DLL not found or cannot to load] ! \n ";
    case 82: return " - HIDLINK.DLL is bad] ! \n ";
    case 91: return " - USB port not found or cannot to open] ! \n ";
    case 98: return " - USB adapter is not connected] ! \n ";
    default: return "] ! \n ";
  }
}

}  // namespace

unsigned BaudOfIndex(int baudIndex) {
  if (baudIndex == 0) return 1200;
  if (baudIndex == 1) return 9600;
  return 19200;
}

SerialPortParameter::SerialPortParameter(ChannelTimings timings, LinkSettings settings)
    : timings_(timings), settings_(std::move(settings)), clock_([] { return std::time(nullptr); }) {}

SerialPortParameter::~SerialPortParameter() = default;

bool SerialPortParameter::IsOpen() const { return channel_ && channel_->IsOpen(); }

bool SerialPortParameter::OpenSerial(int baudIndex) {
  lastOpenError_ = 0;
  // A USB channel cannot be reused here because its Open always fails with EINVAL, so it is
  // dropped; a serial channel is only closed and then reopened.
  if (usbMode_) {
    channel_.reset();
    usbMode_ = false;
  } else if (channel_) {
    channel_->Close();
  }
  const std::string name = port_.Text();
  const std::string device = DevicePathOf(port_, settings_);
  if (device.empty()) {
    lastOpenError_ = ENODEV;
    DebugLogF("Serial Error: cannot open port %s: not a serial port name\n", name.c_str());
    return false;
  }
  if (!channel_) channel_ = std::make_unique<SerialChannel>(timings_);
  const ChannelResult opened = channel_->Open(device, BaudOfIndex(baudIndex));
  if (!opened.ok()) {
    lastOpenError_ = opened.error;
    DebugLogF("Serial Error: cannot open port %s (%s) [%u]: %s\n", name.c_str(), device.c_str(),
              static_cast<unsigned>(opened.error), PortOpenErrorText(opened.error).c_str());
    return false;
  }
  LastActivity = clock_();
  return true;
}

bool SerialPortParameter::OpenUsb() {
  // Closing first matters because USB channels share one binding: an old channel still open when
  // it is replaced below would shut the connection just made.
  if (channel_) channel_->Close();
  int code = 0;
  std::unique_ptr<ByteChannel> usb = OpenUsbChannel(code, timings_);
  usbCode_ = code;
  // A nonzero code alone does not decide the result: the library may be bound while its adapter
  // failed to open, and the channel is then kept.
  if (code != 0) {
    DebugLogF("\n Cannot open USB communication [Error: %u%s", static_cast<unsigned>(code),
              UsbOpenEnding(code));
  }
  if (!usb) {
    channel_.reset();
    usbMode_ = false;
    return true;
  }
  channel_ = std::move(usb);
  usbMode_ = true;
  LastActivity = clock_();
  return false;
}

bool SerialPortParameter::Purge() {
  if (usbMode_) return true;
  const ChannelResult r = channel_ ? channel_->Purge() : ChannelResult{ChannelStatus::Failed, EBADF, 0};
  if (r.ok()) return true;
  DebugLogF("Serial Error: Free Buffer %u\n", static_cast<unsigned>(r.error));
  // A failed purge also closes the port, so the caller has to open it again before the next
  // exchange.
  if (channel_) channel_->Close();
  return false;
}

bool SerialPortParameter::Send(const std::uint8_t* bytes, std::size_t count) {
  TraceHeaderF("sent %d bytes: \n", count);
  const MaskRange mask = PasswordBytesOfRequest(bytes, count);
  for (std::size_t i = 0; i < count; ++i) {
    // With first 4 and count 3, bytes 4, 5 and 6 are masked.
    const bool masked = mask.count > 0 && i >= mask.first && i < mask.first + mask.count;
    TraceByte(bytes[i], TraceSent, masked);
  }
  TraceByte(0, TraceFlush);
  // Kept for CheckReceived, which masks a reply according to the request before it.
  lastWasPasswordRead_ = IsPasswordRead(bytes, count);

  if (usbMode_) {
    // The write result is dropped, so over USB a failed exchange can show only in Receive.
    if (channel_) (void)channel_->Write(bytes, count);
    return true;
  }
  if (!channel_ || !channel_->IsOpen()) {
    DebugLogF("Serial Error WriteFile: %u\n", static_cast<unsigned>(EBADF));
    return false;
  }
  const ChannelResult r = channel_->Write(bytes, count);
  if (r.status == ChannelStatus::TimedOut) {
    DebugLogF("Serial Error Timeout WriteFile: %u\n", static_cast<unsigned>(r.error));
    return false;
  }
  // A failure without an error number falls through to the count check, which reports it if bytes
  // are missing.
  if (r.status == ChannelStatus::Failed && r.error != 0) {
    DebugLogF("Serial Error WriteFile: %u\n", static_cast<unsigned>(r.error));
    return false;
  }
  if (r.count != count) {
    std::uint8_t head[6] = {0, 0, 0, 0, 0, 0};
    // Copies at most six bytes; a 4-byte frame shows zeros in the last two places.
    std::memcpy(head, bytes, count < 6 ? count : 6);
    DebugLogF("Serial Error: Number of writed byte %u <> Number of written bytes %u [%X %X %X %X %X %X]\n",
              static_cast<unsigned>(r.count), static_cast<unsigned>(count), head[0], head[1], head[2],
              head[3], head[4], head[5]);
    return false;
  }
  return true;
}

bool SerialPortParameter::Receive(std::uint8_t* buffer, std::size_t& received, std::size_t expected) {
  received = 0;
  if (!channel_ || !channel_->IsOpen()) {
    DebugLogF("Serial Error ReadFile: %u\n", static_cast<unsigned>(EBADF));
    return false;
  }
  // The wait comes from the channel, not from timings_, because the USB channel puts its own reply
  // time in replyMs.
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(channel_->Timings().replyMs);
  const ChannelResult r = channel_->Read(buffer, expected, deadline);
  // Set before the status checks so that the caller sees a partial count after a time-out.
  received = r.count;
  if (r.status == ChannelStatus::TimedOut) {
    // The USB path gives up silently after its own wait; the serial path logs the time-out.
    if (!usbMode_) DebugLogF("Serial Error Timeout ReadFile: %u\n", static_cast<unsigned>(r.error));
    return false;
  }
  if (r.status == ChannelStatus::Failed) {
    DebugLogF("Serial Error ReadFile: %u\n", static_cast<unsigned>(r.error));
    return false;
  }
  return CheckReceived(buffer, received, expected);
}

bool SerialPortParameter::CheckReceived(const std::uint8_t* buffer, std::size_t count,
                                        std::size_t expected) {
  // Tracing comes before validation, so a rejected reply is in the log too, but only an accepted
  // one moves LastActivity.
  TraceHeaderF("received %d bytes: \n", count);
  const MaskRange mask = lastWasPasswordRead_ ? PasswordBytesOfReply(buffer, count) : MaskRange{};
  for (std::size_t i = 0; i < count; ++i) {
    const bool masked = mask.count > 0 && i >= mask.first && i < mask.first + mask.count;
    TraceByte(buffer[i], TraceReceived, masked);
  }
  TraceByte(0, TraceEndOfReply);
  if (ValidateReply(buffer, count, expected) != ReplyCheck::Accepted) return false;
  LastActivity = clock_();
  return true;
}

void SerialPortParameter::Close() {
  if (channel_) channel_->Close();
  // The serial channel object stays for the next OpenSerial, while leaving USB also clears the
  // mode.
  if (usbMode_) {
    channel_.reset();
    usbMode_ = false;
  }
}

}  // namespace marvolen
