/*
 * Turns the text of a port name into a PortName and back, finds the device path behind it, and
 * words the errno of a failed open. ParsePortName sets the kind, and the kind decides which other
 * field the later functions read. A PortName filled in by hand must keep that pairing.
 */
#include "link/port_name.h"

#include <cerrno>
#include <cstring>

namespace marvolen {
namespace {

// Only a is folded to upper case, so b must be upper case already.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (x != b[i]) return false;
  }
  return true;
}

}  // namespace

std::string PortName::Text() const {
  switch (kind) {
    case Usb: return "USB";
    case Com: return "COM" + std::to_string(comNumber);
    case Path: return path;
  }
  return {};
}

std::optional<PortName> ParsePortName(std::string_view text) {
  PortName port;
  if (EqualsNoCase(text, "USB")) return port;
  if (text.size() == 4 && EqualsNoCase(text.substr(0, 3), "COM") && text[3] >= '1' && text[3] <= '8') {
    port.kind = PortName::Com;
    port.comNumber = text[3] - '0';
    return port;
  }
  // An embedded NUL would cut the path short once it is passed on as a C string.
  if (!text.empty() && text.front() == '/' && text.find('\0') == std::string_view::npos) {
    port.kind = PortName::Path;
    port.path = std::string(text);
    return port;
  }
  return std::nullopt;
}

std::string DevicePathOf(const PortName& port, const LinkSettings& settings) {
  switch (port.kind) {
    case PortName::Usb: return {};
    // COM3 reads comPorts[2]; a comNumber of 0 would index far outside the array.
    case PortName::Com: return settings.comPorts[static_cast<std::size_t>(port.comNumber - 1)];
    case PortName::Path: return port.path;
  }
  return {};
}

std::string PortOpenErrorText(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "permission denied; the user must be a member of the dialout group "
             "(sudo usermod -aG dialout $USER, then log in again)";
    case EBUSY:
      return "the port is in use by another program (a UPS daemon?)";
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "no such port";
    case ENOTTY:
      return "not a serial port";
    default:
      return std::strerror(error);
  }
}

}  // namespace marvolen
