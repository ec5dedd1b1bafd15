// A small copy of a machine's device tree in a scratch folder, laid out as the kernel and udev
// lay out theirs: devices under sys/devices, class folders of links into them, relative links
// throughout, the by-id links under dev/serial/by-id.
//
// The machine it shows: an FTDI USB-serial cable (ttyUSB0) with its by-id link, a CDC modem
// (ttyACM0) without serial number or by-id link, an on-board 16550A (ttyS0), a ttyS1 the
// kernel keeps for an absent port (UART type 0), a virtual terminal, a type A HID adapter
// (hidraw0), a keyboard's hidraw node (hidraw1) and a by-id link whose port the device tree
// does not show (ttyUSB7).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace marvolen::testing {

class FakeDeviceTree {
 public:
  FakeDeviceTree() {
    char tmpl[] = "/tmp/fake-device-tree-XXXXXX";
    if (::mkdtemp(tmpl)) root_ = tmpl;
  }
  ~FakeDeviceTree() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  FakeDeviceTree(const FakeDeviceTree&) = delete;
  FakeDeviceTree& operator=(const FakeDeviceTree&) = delete;

  const std::string& Root() const { return root_; }

  // Writes a file (an attribute) under the root, making its folders.
  void File(const std::string& path, const std::string& text) {
    const std::filesystem::path full = std::filesystem::path(root_) / path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full) << text;
  }
  void Folder(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(root_) / path);
  }
  // A relative link at `path` pointing at `target` (both under the root).
  void Link(const std::string& path, const std::string& target) {
    namespace fs = std::filesystem;
    const fs::path from = fs::path(root_) / path;
    fs::create_directories(from.parent_path());
    fs::create_symlink(fs::relative(fs::path(root_) / target, from.parent_path()), from);
  }

  // A USB device folder with its ids and strings (an empty string leaves the file out).
  void UsbDevice(const std::string& folder, const std::string& vendor, const std::string& product,
                 const std::string& manufacturer, const std::string& name, const std::string& serial) {
    File(folder + "/idVendor", vendor + "\n");
    File(folder + "/idProduct", product + "\n");
    if (!manufacturer.empty()) File(folder + "/manufacturer", manufacturer + "\n");
    if (!name.empty()) File(folder + "/product", name + "\n");
    if (!serial.empty()) File(folder + "/serial", serial + "\n");
  }
  // A terminal: its class folder inside the device folder, the class link and its device link.
  void Tty(const std::string& name, const std::string& deviceFolder, const std::string& driver) {
    const std::string ttyFolder = deviceFolder + "/tty/" + name;
    File(ttyFolder + "/dev", "188:0\n");
    Link(ttyFolder + "/device", deviceFolder);
    Link("sys/class/tty/" + name, ttyFolder);
    if (!driver.empty()) {
      Folder("sys/bus/drivers/" + driver);
      Link(deviceFolder + "/driver", "sys/bus/drivers/" + driver);
    }
  }

  // The machine described above.
  void BuildSample() {
    const std::string usb = "sys/devices/pci0000:00/0000:00:14.0/usb1";
    UsbDevice(usb + "/1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A12345");
    Tty("ttyUSB0", usb + "/1-2/1-2:1.0/ttyUSB0", "ftdi_sio");
    Link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0", "dev/ttyUSB0");

    UsbDevice(usb + "/1-3", "2341", "0043", "", "", "");
    Tty("ttyACM0", usb + "/1-3/1-3:1.0", "cdc_acm");

    // Newer kernels: the terminal hangs on the serial core's port device, the hardware above.
    Tty("ttyS0", "sys/devices/pnp0/00:00/00:00:0/00:00:0.0", "port");
    File("sys/devices/pnp0/00:00/00:00:0/00:00:0.0/tty/ttyS0/type", "4\n");
    Folder("sys/bus/serial-base");
    Link("sys/devices/pnp0/00:00/00:00:0/00:00:0.0/subsystem", "sys/bus/serial-base");
    Link("sys/devices/pnp0/00:00/00:00:0/subsystem", "sys/bus/serial-base");
    Folder("sys/bus/drivers/serial");
    Link("sys/devices/pnp0/00:00/driver", "sys/bus/drivers/serial");
    Tty("ttyS1", "sys/devices/platform/serial8250", "serial8250");
    File("sys/devices/platform/serial8250/tty/ttyS1/type", "0\n");

    Folder("sys/devices/virtual/tty/tty0");
    Link("sys/class/tty/tty0", "sys/devices/virtual/tty/tty0");

    UsbDevice(usb + "/1-4", "0a6d", "0005", "Ardentel", "UPS USB adapter", "");
    const std::string hid = usb + "/1-4/1-4:1.0/0003:0A6D:0005.0001";
    Folder(hid + "/hidraw/hidraw0");
    Link(hid + "/hidraw/hidraw0/device", hid);
    Link("sys/class/hidraw/hidraw0", hid + "/hidraw/hidraw0");
    Folder("sys/bus/drivers/hid-generic");
    Link(hid + "/driver", "sys/bus/drivers/hid-generic");

    UsbDevice(usb + "/1-5", "046d", "c31c", "Logitech", "USB Keyboard", "");
    const std::string keyboard = usb + "/1-5/1-5:1.0/0003:046D:C31C.0002";
    Folder(keyboard + "/hidraw/hidraw1");
    Link(keyboard + "/hidraw/hidraw1/device", keyboard);
    Link("sys/class/hidraw/hidraw1", keyboard + "/hidraw/hidraw1");

    Folder("dev");
    std::filesystem::create_symlink("../../ttyUSB7",
                                    std::filesystem::path(root_) / "dev/serial/by-id/usb-Prolific_gone-if00-port0");
  }

 private:
  std::string root_;
};

}  // namespace marvolen::testing
