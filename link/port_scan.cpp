/*
 * Builds a list of ports by walking sysfs class folders, climbing from each node to the USB device
 * and driver behind it, and then adding the by-id links. Serial ports are collected and sorted
 * first and the HID adapters appended after them, and the naming functions below work on the
 * finished entries alone. Path comparisons rely on every folder being resolved before the climb
 * starts. The last two functions tie a chosen port to a COM number and store that mapping.
 */
#include "link/port_scan.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <system_error>

#include "base/bounded_file.h"
#include "base/tool_settings.h"
#include "link/link_settings.h"

namespace marvolen {
namespace {

namespace fs = std::filesystem;

// A sysfs attribute is one short line; 4096 bytes is the most the kernel hands out.
constexpr std::size_t kAttributeMaxBytes = 4096;

// A failed read and an empty attribute both give an empty string, so callers treat them alike.
std::string Attribute(const fs::path& folder, const char* name) {
  std::string text;
  if (ReadBoundedFile((folder / name).string(), kAttributeMaxBytes, text, nullptr, true) !=
      BoundedReadStatus::Ok)
    return {};
  // Trimming comes before the replacement below, which would otherwise turn the closing newline
  // into a '?' and break the comparison of ids.
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\0'))
    text.pop_back();
  // Strings of a USB device are the device's own: keep them printable.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

bool IsFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The folder a sysfs link points at, resolved; empty when there is none.
fs::path Resolved(const fs::path& link) {
  std::error_code ec;
  fs::path target = fs::canonical(link, ec);
  return ec ? fs::path() : target;
}

// The nearest folder at or above `from`, still inside `top`, that describes a USB device (it
// has idVendor); empty when the device does not hang on USB.
fs::path UsbDeviceOf(fs::path from, const fs::path& top) {
  // Plain text comparison is enough because both paths come in resolved. With top "/sys", the
  // climb from a ttyUSB0 folder passes the interface folder and ends at the device folder holding
  // idVendor; reaching "/sys" itself ends it without a result.
  const std::string limit = top.string();
  while (!from.empty() && from.string().size() > limit.size() &&
         from.string().compare(0, limit.size(), limit) == 0) {
    if (IsFile(from / "idVendor")) return from;
    from = from.parent_path();
  }
  return {};
}

void TakeUsbStrings(const fs::path& usb, FoundPort& port) {
  port.vendorId = Attribute(usb, "idVendor");
  port.productId = Attribute(usb, "idProduct");
  port.manufacturer = Attribute(usb, "manufacturer");
  port.product = Attribute(usb, "product");
  port.serial = Attribute(usb, "serial");
}

// The driver of the hardware behind a port. Newer kernels put the serial core's own port and
// controller devices (bus "serial-base") between the terminal and the hardware: they are
// passed over.
std::string DriverOf(fs::path device, const fs::path& top) {
  const std::string limit = top.string();
  while (!device.empty() && device.string().size() > limit.size()) {
    // Only serial-base levels are climbed past. The first other device settles the answer, even
    // when it has no driver link and the result is empty.
    if (Resolved(device / "subsystem").filename() != "serial-base") {
      const fs::path driver = Resolved(device / "driver");
      return driver.empty() ? std::string() : driver.filename().string();
    }
    device = device.parent_path();
  }
  return {};
}

// Names of the serial core's UART types (the kernel's PORT_* numbers).
std::string UartName(int type) {
  static const char* const kNames[] = {"",      "8250",     "16450",  "16550",  "16550A",
                                       "Cirrus", "16650",   "16650V2", "16750",  "Startech",
                                       "16C950", "16654",   "16850",   "RSA",    "NS16550A",
                                       "XScale"};
  // The type is the index into the table: 4 gives "16550A". A number past the end gives an empty
  // name, and PortDescription then shows the number instead.
  if (type > 0 && type < static_cast<int>(sizeof kNames / sizeof kNames[0])) return kNames[type];
  return {};
}

std::vector<fs::path> SortedEntries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  // The error_code forms keep a missing folder from throwing: the loop is not entered and the list
  // stays empty. An error midway keeps the entries read so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(it->path());
  std::sort(entries.begin(), entries.end());
  return entries;
}

// "ttyUSB10" after "ttyUSB9": letters compared as text, digit runs as numbers.
bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = a[i] >= '0' && a[i] <= '9';
    const bool db = b[j] >= '0' && b[j] <= '9';
    if (da && db) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && a[ei] >= '0' && a[ei] <= '9') ++ei;
      while (ej < b.size() && b[ej] >= '0' && b[ej] <= '9') ++ej;
      const std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
      // Leading zeros are dropped and the runs compared as text, the shorter one being the smaller
      // number: "9" comes before "10". No conversion takes place, so a long run of digits cannot
      // overflow.
      const std::size_t la = na.find_first_not_of('0'), lb = nb.find_first_not_of('0');
      const std::string ta = la == std::string::npos ? "" : na.substr(la);
      const std::string tb = lb == std::string::npos ? "" : nb.substr(lb);
      if (ta.size() != tb.size()) return ta.size() < tb.size();
      if (ta != tb) return ta < tb;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  // One name is used up here, so the one with less left comes first. Comparing what is left, not
  // the whole lengths, makes "a01" and "a1" equal.
  return a.size() - i < b.size() - j;
}

// Lower case and padded to four digits, as sysfs writes the ids: 0x04B4 becomes "04b4".
std::string Hex4(std::uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

}  // namespace

const std::vector<HidAdapterId>& KnownHidAdapters() {
  static const std::vector<HidAdapterId> kAdapters = {
      {'A', 0x0A6D, 0x0005},
      {'B', 0x04B4, 0x5500},
  };
  return kAdapters;
}

std::vector<FoundPort> ScanPorts(const std::string& rootText) {
  // The root is resolved first, and sys after it, since device links resolve to real paths and
  // would not match a prefix that still holds a link.
  const fs::path root = Resolved(rootText.empty() ? fs::path("/") : fs::path(rootText));
  if (root.empty()) return {};
  const fs::path sys = Resolved(root / "sys");
  std::vector<FoundPort> serial;

  if (!sys.empty()) {
    for (const fs::path& entry : SortedEntries(sys / "class" / "tty")) {
      const fs::path device = Resolved(entry / "device");
      if (device.empty()) continue;  // a virtual terminal, a pty
      FoundPort port;
      port.device = "/dev/" + entry.filename().string();
      port.driver = DriverOf(device, sys);
      const fs::path usb = UsbDeviceOf(device, sys);
      // USB is checked before the UART type, so a USB port is kept whatever its type attribute
      // says.
      if (!usb.empty()) {
        port.kind = FoundPort::UsbSerial;
        TakeUsbStrings(usb, port);
      } else {
        const std::string type = Attribute(entry, "type");
        // A missing type attribute reads as empty text, which atoi turns into 0, so the port is
        // dropped like one of type 0.
        port.uartType = std::atoi(type.c_str());
        if (port.uartType <= 0) continue;  // no UART behind it
        port.kind = FoundPort::OnBoard;
        port.uartName = UartName(port.uartType);
      }
      serial.push_back(std::move(port));
    }
  }

  // The by-id links, attached to the port they point at.
  for (const fs::path& link : SortedEntries(root / "dev" / "serial" / "by-id")) {
    std::error_code ec;
    // Just the last part of the link's target is used, so "../../ttyUSB0" becomes "/dev/ttyUSB0"
    // even when the target does not exist under the root.
    const fs::path target = fs::read_symlink(link, ec);
    if (ec) continue;
    const std::string name = "/dev/serial/by-id/" + link.filename().string();
    const std::string device = "/dev/" + target.filename().string();
    auto it = std::find_if(serial.begin(), serial.end(),
                           [&](const FoundPort& p) { return p.device == device; });
    // The new entry has no ids and no driver, which is how PortDescription recognises a port known
    // by its link alone.
    if (it == serial.end()) {
      FoundPort port;
      port.kind = FoundPort::UsbSerial;
      port.device = device;
      serial.push_back(std::move(port));
      // push_back may move the elements, so the iterator is taken anew.
      it = serial.end() - 1;
    }
    it->byId.push_back(name);
  }
  // Sorting waits until the links are attached, because the loop above can append ports at the
  // end.
  std::sort(serial.begin(), serial.end(), [](const FoundPort& a, const FoundPort& b) {
    return NaturalLess(a.device, b.device);
  });

  // The USB HID adapters, by the vendor and product ids of their USB device.
  std::vector<FoundPort> adapters;
  if (!sys.empty()) {
    for (const fs::path& entry : SortedEntries(sys / "class" / "hidraw")) {
      const fs::path device = Resolved(entry / "device");
      if (device.empty()) continue;
      const fs::path usb = UsbDeviceOf(device, sys);
      if (usb.empty()) continue;
      FoundPort port;
      port.kind = FoundPort::HidAdapter;
      port.device = "/dev/" + entry.filename().string();
      TakeUsbStrings(usb, port);
      // Without a match adapterType stays 0, and the check below drops the node; other HID devices
      // such as keyboards end there.
      for (const HidAdapterId& known : KnownHidAdapters())
        if (port.vendorId == Hex4(known.vendorId) && port.productId == Hex4(known.productId))
          port.adapterType = known.type;
      if (!port.adapterType) continue;
      port.driver = DriverOf(device, sys);
      adapters.push_back(std::move(port));
    }
  }
  std::sort(adapters.begin(), adapters.end(), [](const FoundPort& a, const FoundPort& b) {
    return NaturalLess(a.device, b.device);
  });
  serial.insert(serial.end(), adapters.begin(), adapters.end());
  return serial;
}

std::string PortArgument(const FoundPort& port) {
  if (port.kind == FoundPort::HidAdapter) return "USB";
  return port.byId.empty() ? port.device : port.byId.front();
}

std::vector<std::string> PortArguments(const std::vector<FoundPort>& ports) {
  std::vector<std::string> names;
  // Several adapters share the one name "USB", so a flag is kept and the name added once, after
  // the serial ports.
  bool usb = false;
  for (const FoundPort& port : ports) {
    if (port.kind == FoundPort::HidAdapter)
      usb = true;
    else
      names.push_back(PortArgument(port));
  }
  if (usb) names.push_back("USB");
  return names;
}

std::string PortDescription(const FoundPort& port) {
  std::string text;
  // Appends to text, so the case must set its opening words before the call. Parts that are empty
  // are left out together with their separators.
  auto usbPart = [&] {
    if (!port.vendorId.empty()) text += " " + port.vendorId + ":" + port.productId;
    std::string name = port.manufacturer;
    if (!port.product.empty()) name += (name.empty() ? "" : " ") + port.product;
    if (!name.empty()) text += " " + name;
    if (!port.serial.empty()) text += ", serial " + port.serial;
  };
  switch (port.kind) {
    case FoundPort::UsbSerial:
      // Only a by-id link names it: the device tree does not show the port.
      if (port.vendorId.empty() && port.driver.empty()) return "serial port not in the device tree";
      text = "USB serial";
      usbPart();
      break;
    case FoundPort::OnBoard:
      text = "on-board UART";
      text += port.uartName.empty() ? " type " + std::to_string(port.uartType) : " " + port.uartName;
      break;
    case FoundPort::HidAdapter:
      text = std::string("USB HID adapter type ") + port.adapterType;
      usbPart();
      break;
  }
  if (!port.driver.empty()) text += " (" + port.driver + ")";
  return text;
}

int ComNumberForPort(const LinkSettings& settings, const std::vector<std::string>& portNames,
                     const std::vector<std::string>& foundPaths) {
  // An existing mapping wins over a free number, so this pass must finish before the next begins.
  // With COM1 on a found /dev/ttyS0 and COM2 on an absent /dev/ttyS1, a new /dev/ttyUSB0 gets 2.
  for (std::size_t i = 0; i < settings.comPorts.size(); ++i)
    for (const std::string& name : portNames)
      if (settings.comPorts[i] == name) return static_cast<int>(i) + 1;
  for (std::size_t i = 0; i < settings.comPorts.size(); ++i) {
    bool used = false;
    for (const std::string& found : foundPaths) used = used || settings.comPorts[i] == found;
    if (!used) return static_cast<int>(i) + 1;
  }
  return static_cast<int>(settings.comPorts.size());
}

bool StoreComMapping(const std::string& settingsPath, int comNumber, const std::string& path,
                     std::string* error) {
  // The file is loaded before the change so that its other lines are there to be saved again.
  // comNumber is not checked here: outside 1..8 it would write a key that LinkSettings::FromIni
  // does not read.
  IniFile ini;
  if (!ini.Load(settingsPath, error)) return false;
  ini.Set("ports", "COM" + std::to_string(comNumber), path);
  return ini.Save(settingsPath, error);
}

}  // namespace marvolen
