// The serial speed each port's device answered at, kept between connects in a small file of
// the data folder ("portspeeds"; never the settings file), so that a connect to a known port
// tries that speed first instead of waiting for the slower speeds' time-outs.
//
// One line per port, the most recent first, at most kPortSpeedEntries lines:
//
//   /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0 19200
//
// The key is the device path the link opens (a COM name's mapped path, a by-id name as given).
// Lines that do not read as a path and one of the three speeds are ignored, and so is a file
// that cannot be read; the next change rewrites the file without them. The file is written
// whole through a temporary file and a rename, readable by its owner only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace marvolen {

constexpr std::size_t kPortSpeedEntries = 32;
constexpr const char* kPortSpeedsFileName = "portspeeds";

class PortSpeeds {
 public:
  explicit PortSpeeds(std::string path) : path_(std::move(path)) {}
  // "portspeeds" in the data folder.
  static std::string DefaultPath();

  const std::string& Path() const { return path_; }
  // The speed index (0 → 1200, 1 → 9600, 2 → 19200 baud) last remembered for the device path.
  std::optional<int> Recall(const std::string& device) const;
  // Remembers the speed index of the device path, unless it is remembered already. False when
  // the file could not be written (the connect goes on; the next one probes as before).
  bool Remember(const std::string& device, int baudIndex);

 private:
  std::string path_;
};

class SerialPortParameter;

// Opens the port of link.Port() as OpenSerialLink(link) does (link/connection.h), trying the
// speed remembered for the port first; when it does not answer, the usual order follows
// without it. The speed the link runs at in the end is remembered. With null `speeds`, the
// usual order alone.
bool OpenSerialLink(SerialPortParameter& link, PortSpeeds* speeds);

}  // namespace marvolen
