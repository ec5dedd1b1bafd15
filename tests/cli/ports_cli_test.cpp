// "marvolen-cli ports" as a process, over a device tree of its own.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/fake_device_tree.h"
#include "tests/support/run_program.h"

namespace marvolen {
namespace {

// Runs marvolen-cli ports as a child process and compares its exit code and output with exact
// expectations. The fixture gives each test its own fake device tree, which lists no ports until
// BuildSample() is called, so a test can check the empty result first and the sample result after.
// The runs that list ports point the program at that tree with --root; those that expect a usage
// error leave it out.
class PortsCli : public ::testing::Test {
 protected:
  RunResult Run(const std::vector<std::string>& args) {
    return RunProgram(std::string(MARVOLEN_BIN_DIR) + "/marvolen-cli", args, tree_.Root());
  }
  testing::FakeDeviceTree tree_;
};

TEST_F(PortsCli, ListsEachPortWithItsPortValueAndDescription) {
  // Stops the test here, since an empty root would make every --root below meaningless.
  ASSERT_FALSE(tree_.Root().empty());
  tree_.BuildSample();
  const RunResult r = Run({"ports", "--root", tree_.Root()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The whole text is compared, so the order of the entries is fixed too. The value left of the
  // arrow is what --names prints, and the device node is on the right. A by-id link whose target,
  // ttyUSB7, is not in the tree is still listed.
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

// --json: the same entries as one object, each field of the found port in its own key.
TEST_F(PortsCli, JsonListsTheSameEntriesFieldByField) {
  ASSERT_FALSE(tree_.Root().empty());
  // BuildSample() has not run yet: with --json an empty tree gives an empty array, not a sentence.
  RunResult r = Run({"ports", "--json", "--root", tree_.Root()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The first newline must also be the last character, so the object takes exactly one line.
  ASSERT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json::parse(R"({"ports":[]})"));

  tree_.BuildSample();
  r = Run({"ports", "--json", "--root", tree_.Root()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  // With exceptions off, malformed text gives a discarded value, so the is_object() check fails
  // and prints the output instead of the parse throwing.
  const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(j.is_object()) << r.out;
  const nlohmann::json& ports = j["ports"];
  // Must stop the test on a mismatch, because the fixed indexes 0 to 4 are read below.
  ASSERT_EQ(ports.size(), 5u) << r.out;
  std::string names;
  // Rebuilds the --names text, one port and a newline per entry, so both forms must agree in
  // values and order.
  for (const nlohmann::json& p : ports) names += p["port"].get<std::string>() + "\n";
  EXPECT_EQ(names, Run({"ports", "--names", "--root", tree_.Root()}).out);

  const nlohmann::json& acm = ports[0];
  EXPECT_EQ(acm["kind"], "usb_serial");
  EXPECT_EQ(acm["device"], "/dev/ttyACM0");
  // A port without a by-id link has an empty array here, while missing single values such as the
  // manufacturer are null.
  EXPECT_EQ(acm["by_id"], nlohmann::json::array());
  EXPECT_EQ(acm["vendor_id"], "2341");
  EXPECT_EQ(acm["product_id"], "0043");
  EXPECT_TRUE(acm["manufacturer"].is_null());
  EXPECT_TRUE(acm["uart_type"].is_null());

  const nlohmann::json& uart = ports[1];
  EXPECT_EQ(uart["kind"], "on_board");
  EXPECT_EQ(uart["driver"], "serial");
  EXPECT_TRUE(uart["uart_type"].is_number_integer());
  EXPECT_EQ(uart["uart_name"], "16550A");
  EXPECT_TRUE(uart["vendor_id"].is_null());

  const nlohmann::json& ftdi = ports[2];
  EXPECT_EQ(ftdi["port"], "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0");
  EXPECT_EQ(ftdi["device"], "/dev/ttyUSB0");
  EXPECT_EQ(ftdi["by_id"], nlohmann::json::array({ftdi["port"]}));
  EXPECT_EQ(ftdi["driver"], "ftdi_sio");
  EXPECT_EQ(ftdi["vendor_id"], "0403");
  EXPECT_EQ(ftdi["manufacturer"], "FTDI");
  EXPECT_EQ(ftdi["product"], "FT232R USB UART");
  EXPECT_EQ(ftdi["serial"], "A12345");
  EXPECT_EQ(ftdi["description"], "USB serial 0403:6001 FTDI FT232R USB UART, serial A12345 (ftdi_sio)");

  // The device comes from the link's target even though the tree has no such port; the driver is
  // then null.
  EXPECT_EQ(ports[3]["device"], "/dev/ttyUSB7");
  EXPECT_TRUE(ports[3]["driver"].is_null());

  const nlohmann::json& hid = ports[4];
  EXPECT_EQ(hid["port"], "USB");
  EXPECT_EQ(hid["kind"], "hid_adapter");
  EXPECT_EQ(hid["device"], "/dev/hidraw0");
  EXPECT_EQ(hid["adapter_type"], "A");
  EXPECT_EQ(hid["vendor_id"], "0a6d");

  // The two output forms exclude each other: exit code 2 and nothing on standard output.
  r = Run({"ports", "--json", "--names"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
}

TEST_F(PortsCli, NothingFoundIsSaidAndNotAnError) {
  ASSERT_FALSE(tree_.Root().empty());
  RunResult r = Run({"ports", "--root", tree_.Root()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "No serial port or USB adapter found.\n");
  r = Run({"ports", "--names", "--root", tree_.Root()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Unlike the plain form, --names prints no sentence, so a script reading lines does not take it
  // for a port.
  EXPECT_EQ(r.out, "");
  // An argument it does not take is a usage error.
  r = Run({"ports", "extra"});
  EXPECT_EQ(r.exitCode, 2);
}

}  // namespace
}  // namespace marvolen
