// "marvolen-cli ports" as a process, over a device tree of its own.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_device_tree.h"
#include "tests/support/run_program.h"

namespace marvolen {
namespace {

class PortsCli : public ::testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& args) {
    return RunProgram(std::string(MARVOLEN_BIN_DIR) + "/marvolen-cli", args, tree_.Root());
  }
  testing::FakeDeviceTree tree_;
};

TEST_F(PortsCli, ListsEachPortWithItsPortValueAndDescription) {
  ASSERT_FALSE(tree_.Root().empty());
  tree_.BuildSample();
  const RunResult r = Run({"ports", "--root", tree_.Root()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "/dev/ttyACM0 -> /dev/ttyACM0\n"
            "    USB serial 2341:0043 (cdc_acm)\n"
            "/dev/ttyS0 -> /dev/ttyS0\n"
            "    on-board UART 16550A (serial)\n"
            "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0 -> /dev/ttyUSB0\n"
            "    USB serial 0403:6001 FTDI FT232R USB UART, serial A12345 (ftdi_sio)\n"
            "/dev/serial/by-id/usb-Prolific_gone-if00-port0 -> /dev/ttyUSB7\n"
            "    serial port not in the device tree\n"
            "USB -> /dev/hidraw0\n"
            "    USB HID adapter type A 0a6d:0005 Ardentel UPS USB adapter (hid-generic)\n");

  const RunResult names = Run({"ports", "--names", "--root", tree_.Root()});
  ASSERT_EQ(names.exitCode, 0) << names.err;
  EXPECT_EQ(names.out,
            "/dev/ttyACM0\n/dev/ttyS0\n"
            "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0\n"
            "/dev/serial/by-id/usb-Prolific_gone-if00-port0\nUSB\n");
}

TEST_F(PortsCli, NothingFoundIsSaidAndNotAnError) {
  ASSERT_FALSE(tree_.Root().empty());
  RunResult r = Run({"ports", "--root", tree_.Root()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "No serial port or USB adapter found.\n");
  r = Run({"ports", "--names", "--root", tree_.Root()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // An argument it does not take is a usage error.
  r = Run({"ports", "extra"});
  EXPECT_EQ(r.exitCode, 2);
}

}  // namespace
}  // namespace marvolen
