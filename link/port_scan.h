// The serial ports and USB HID adapters of the machine, found through the kernel's device tree
// (sysfs) and the names udev gives (/dev/serial/by-id), never through a list of names kept by
// hand:
//
//   - every terminal of /sys/class/tty that hangs on a USB device (ttyUSB*, ttyACM*, ...), with
//     the USB vendor and product ids, manufacturer, product and serial number of that device;
//   - every other terminal with a UART behind it (the serial core's "type" is not 0): the
//     on-board ports (ttyS*, ttyAMA*, ...); the ttyS* the kernel keeps for absent ports have
//     type 0 and are left out;
//   - the /dev/serial/by-id links, each with the port it points at (a link whose target the
//     device tree does not show is listed on its own);
//   - the hidraw nodes of the USB HID adapters the tool talks to (the same vendor and product
//     ids the udev rule of the package names), over the "USB" port.
//
// The scan takes a root folder so that a test can hand it a tree of its own; paths in the
// result are the machine's paths ("/dev/ttyUSB0"), without the root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace marvolen {

struct FoundPort {
  enum Kind { UsbSerial, OnBoard, HidAdapter };
  Kind kind = UsbSerial;
  std::string device;             // "/dev/ttyUSB0", "/dev/ttyS0", "/dev/hidraw0"
  std::vector<std::string> byId;  // "/dev/serial/by-id/..." links pointing at device, sorted
  std::string driver;             // kernel driver of the port ("ftdi_sio", "serial8250", ...)
  // The USB device (UsbSerial, HidAdapter): ids as four lower-case hexadecimal digits and the
  // device's own strings (empty when it has none).
  std::string vendorId;
  std::string productId;
  std::string manufacturer;
  std::string product;
  std::string serial;
  // OnBoard: the serial core's UART type number and its name ("16550A"; empty when unknown).
  int uartType = 0;
  std::string uartName;
  // HidAdapter: 'A' or 'B', the adapter type the library drives.
  char adapterType = 0;
};

// Vendor and product ids of the USB HID adapters the tool drives.
struct HidAdapterId {
  char type;
  std::uint16_t vendorId;
  std::uint16_t productId;
};
const std::vector<HidAdapterId>& KnownHidAdapters();

// Scans the device tree under root ("/" for the machine itself). Serial ports come first, in
// the order of their device names (USB serial and on-board alike), then the HID adapters. A
// missing or unreadable part of the tree gives no entries, never an error.
std::vector<FoundPort> ScanPorts(const std::string& root = "/");

// The --port value that opens a found port: its first by-id link (stable across replugging and
// renumbering) when it has one, its device path otherwise, "USB" for a HID adapter.
std::string PortArgument(const FoundPort& port);

// The --port values of a scan, one per serial port, then "USB" once when an adapter was found.
std::vector<std::string> PortArguments(const std::vector<FoundPort>& ports);

// One line describing the port: "USB serial 0403:6001 FTDI FT232R USB UART, serial A1B2C3",
// "on-board UART 16550A", "USB HID adapter type A 0a6d:0005 ...".
std::string PortDescription(const FoundPort& port);

// ---- A found port chosen in the window ----

struct LinkSettings;

// The COM number a serial port chosen from the ports found gets. `portNames` are the chosen
// port's names (its device path and by-id names); `foundPaths` those of every port found. The
// first COMn that maps to one of the port's names already; else the first COMn whose mapping
// names none of the ports found, so that no working mapping is overwritten; else COM8.
int ComNumberForPort(const LinkSettings& settings, const std::vector<std::string>& portNames,
                     const std::vector<std::string>& foundPaths);

// Stores "[ports] COMn=path" in the settings file at settingsPath, keeping every other line,
// as editing the file by hand does. False with the reason when the file cannot be read as a
// settings file or cannot be written.
bool StoreComMapping(const std::string& settingsPath, int comNumber, const std::string& path,
                     std::string* error = nullptr);

}  // namespace marvolen
