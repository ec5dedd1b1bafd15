// The port scan over a device tree laid out as the kernel's and udev's.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hidlink/adapter_types.h"
#include "link/link_settings.h"
#include "link/port_scan.h"
#include "tests/support/fake_device_tree.h"

namespace marvolen {
namespace {

const FoundPort* Find(const std::vector<FoundPort>& ports, const std::string& device) {
  for (const FoundPort& p : ports)
    if (p.device == device) return &p;
  return nullptr;
}

TEST(PortScan, FindsUsbSerialOnBoardAndAdaptersOfTheTree) {
  testing::FakeDeviceTree tree;
  ASSERT_FALSE(tree.Root().empty());
  tree.BuildSample();
  const std::vector<FoundPort> ports = ScanPorts(tree.Root());

  std::vector<std::string> devices;
  for (const FoundPort& p : ports) devices.push_back(p.device);
  // Serial ports first in name order, the adapter last; no absent UART, no virtual terminal,
  // no keyboard.
  EXPECT_EQ(devices, (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyUSB0",
                                               "/dev/ttyUSB7", "/dev/hidraw0"}));

  const FoundPort* ftdi = Find(ports, "/dev/ttyUSB0");
  ASSERT_NE(ftdi, nullptr);
  EXPECT_EQ(ftdi->kind, FoundPort::UsbSerial);
  EXPECT_EQ(ftdi->byId, (std::vector<std::string>{
                            "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0"}));
  EXPECT_EQ(ftdi->vendorId, "0403");
  EXPECT_EQ(ftdi->productId, "6001");
  EXPECT_EQ(ftdi->manufacturer, "FTDI");
  EXPECT_EQ(ftdi->product, "FT232R USB UART");
  EXPECT_EQ(ftdi->serial, "A12345");
  EXPECT_EQ(ftdi->driver, "ftdi_sio");
  EXPECT_EQ(PortArgument(*ftdi), "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0");
  EXPECT_EQ(PortDescription(*ftdi), "USB serial 0403:6001 FTDI FT232R USB UART, serial A12345 (ftdi_sio)");

  const FoundPort* acm = Find(ports, "/dev/ttyACM0");
  ASSERT_NE(acm, nullptr);
  EXPECT_EQ(acm->kind, FoundPort::UsbSerial);
  EXPECT_TRUE(acm->byId.empty());
  EXPECT_EQ(PortArgument(*acm), "/dev/ttyACM0");
  EXPECT_EQ(PortDescription(*acm), "USB serial 2341:0043 (cdc_acm)");

  const FoundPort* uart = Find(ports, "/dev/ttyS0");
  ASSERT_NE(uart, nullptr);
  EXPECT_EQ(uart->kind, FoundPort::OnBoard);
  EXPECT_EQ(uart->uartType, 4);
  EXPECT_EQ(PortDescription(*uart), "on-board UART 16550A (serial)");

  // A by-id link whose port the tree does not show is still named with its target.
  const FoundPort* gone = Find(ports, "/dev/ttyUSB7");
  ASSERT_NE(gone, nullptr);
  EXPECT_EQ(PortArgument(*gone), "/dev/serial/by-id/usb-Prolific_gone-if00-port0");

  const FoundPort* adapter = Find(ports, "/dev/hidraw0");
  ASSERT_NE(adapter, nullptr);
  EXPECT_EQ(adapter->kind, FoundPort::HidAdapter);
  EXPECT_EQ(adapter->adapterType, 'A');
  EXPECT_EQ(PortArgument(*adapter), "USB");
  EXPECT_EQ(PortDescription(*adapter), "USB HID adapter type A 0a6d:0005 Ardentel UPS USB adapter (hid-generic)");

  EXPECT_EQ(PortArguments(ports),
            (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyS0",
                                      "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0",
                                      "/dev/serial/by-id/usb-Prolific_gone-if00-port0", "USB"}));
}

TEST(PortScan, AnEmptyOrMissingTreeFindsNothing) {
  testing::FakeDeviceTree tree;
  ASSERT_FALSE(tree.Root().empty());
  EXPECT_TRUE(ScanPorts(tree.Root()).empty());
  EXPECT_TRUE(ScanPorts(tree.Root() + "/missing").empty());
}

TEST(PortScan, NumberedNamesSortAsNumbers) {
  testing::FakeDeviceTree tree;
  ASSERT_FALSE(tree.Root().empty());
  const std::string usb = "sys/devices/usb1";
  for (const char* n : {"10", "2", "1"}) {
    const std::string folder = usb + "/1-" + n;
    tree.UsbDevice(folder, "0403", "6001", "", "", "");
    tree.Tty(std::string("ttyUSB") + n, folder + "/port", "");
  }
  std::vector<std::string> devices;
  for (const FoundPort& p : ScanPorts(tree.Root())) devices.push_back(p.device);
  EXPECT_EQ(devices, (std::vector<std::string>{"/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB10"}));
}

// The adapters the scan recognises are the ones the library drives.
TEST(PortScan, KnownAdaptersAreTheLibrarysAdapterTypes) {
  ASSERT_EQ(KnownHidAdapters().size(), std::size(hidlink::kAdapterTypes));
  for (std::size_t i = 0; i < KnownHidAdapters().size(); ++i) {
    EXPECT_EQ(KnownHidAdapters()[i].type, hidlink::kAdapterTypes[i]->name);
    EXPECT_EQ(KnownHidAdapters()[i].vendorId, hidlink::kAdapterTypes[i]->vendorId);
    EXPECT_EQ(KnownHidAdapters()[i].productId, hidlink::kAdapterTypes[i]->productId);
  }
  // The udev rule that gives the user access to them names the same ids.
  std::ifstream rule(std::string(MARVOLEN_SOURCE_DIR) + "/packaging/70-marvolen-hid.rules");
  ASSERT_TRUE(rule.good());
  const std::string rules((std::istreambuf_iterator<char>(rule)), std::istreambuf_iterator<char>());
  for (const HidAdapterId& a : KnownHidAdapters()) {
    char line[96];
    std::snprintf(line, sizeof line, "ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\"", a.vendorId, a.productId);
    EXPECT_NE(rules.find(line), std::string::npos) << line;
  }
}

// The COM number a chosen port is given: one mapped to it already, else the first whose
// mapping names no port found, else COM8.
TEST(PortScan, AChosenPortTakesAComNumberThatOverwritesNoWorkingMapping) {
  const std::vector<std::string> found = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0", "/dev/serial/by-id/usb-x"};
  const std::vector<std::string> cable = {"/dev/serial/by-id/usb-x", "/dev/ttyUSB0"};
  LinkSettings settings;
  EXPECT_EQ(ComNumberForPort(settings, cable, found), 3);  // COM1, COM2: ports found
  settings.comPorts[4] = "/dev/ttyUSB0";
  EXPECT_EQ(ComNumberForPort(settings, cable, found), 5);  // mapped already, by its device path
  for (std::string& path : settings.comPorts) path = "/dev/ttyS0";
  EXPECT_EQ(ComNumberForPort(settings, cable, found), 8);  // every mapping names a port found
}

}  // namespace
}  // namespace marvolen
