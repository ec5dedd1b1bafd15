// Port names, one grammar for both front ends:
//
//   "USB"             the USB adapter (case does not matter)
//   "COM1" .. "COM8"  a serial port, mapped to a device path by the tool settings
//   "/..."            a device path, e.g. /dev/ttyUSB0 or a /dev/serial/by-id/... link
//
// Anything else is not a port name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "link/link_settings.h"

namespace marvolen {

struct PortName {
  enum Kind { Usb, Com, Path };
  Kind kind = Usb;
  int comNumber = 0;  // 1..8 for Com
  std::string path;   // for Path

  // The name as the log and the messages show it: "USB", "COM3", or the path.
  std::string Text() const;
};

std::optional<PortName> ParsePortName(std::string_view text);

// Device path of a serial port name (Com through the settings, Path as given); empty for USB.
std::string DevicePathOf(const PortName& port, const LinkSettings& settings);

// A plain sentence for a port that could not be opened, naming what to do about it.
std::string PortOpenErrorText(int error);

}  // namespace marvolen
