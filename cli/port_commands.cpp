// "ports": the serial ports and USB HID adapters of the machine, found in the kernel's device
// tree (link/port_scan.h), with the --port value that opens each one.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/json_output.h"
#include "link/port_scan.h"

namespace marvolen::cli {
namespace {

// Lists the serial ports and USB adapters found by one scan, as text for people, as bare --port
// values for scripts or as one JSON object. The command entry refers to its handler, so the
// handler is declared ahead of the entry and defined after the JSON helpers it uses. It checks the
// options first, scans once and gives that same list to the output form chosen, so the three forms
// describe the same scan.
int RunPorts(const std::vector<std::string>& args);

const Command kPorts = {
    "ports", "ports [--names | --json] [--root DIR]",
    "list the machine's serial ports and USB adapters",
    "Lists the serial ports of this machine, as the kernel shows them: USB-serial cables\n"
    "(ttyUSB*, ttyACM*) with their /dev/serial/by-id names, vendor and product ids,\n"
    "manufacturer, product and serial number; on-board ports that have a UART; and the USB\n"
    "HID adapters of the UPS (reached with --port USB). The first line of each entry is the\n"
    "--port value that opens it: the by-id name when the port has one (it stays the same when\n"
    "the cable is plugged into another socket), the device path otherwise.\n"
    "\n"
    "  --names            print only the --port values, one per line (for scripts and\n"
    "                     completion)\n"
    "  --json             print one JSON object: ports, a list of objects with port, device,\n"
    "                     kind, by_id, driver, vendor_id, product_id, manufacturer, product,\n"
    "                     serial, uart_type, uart_name, adapter_type, description\n"
    "                     (docs/json.md, \"ports\")\n"
    "  --root DIR         scan the device tree (sys/ and dev/) under DIR instead of /\n"
    "\n"
    "Exit code 0 also when nothing is found.",
    RunPorts};

// A text of the device tree, or null when it has none.
Json TextOrNull(const std::string& text) { return text.empty() ? Json(nullptr) : Json(JsonText(text)); }

// Sets the same keys for each port and uses null where a value does not apply, so a reader can
// look up any key without testing for it first. A scan that finds nothing gives an object whose
// "ports" list is empty.
Json PortsJson(const std::vector<FoundPort>& ports) {
  Json list = Json::array();
  for (const FoundPort& port : ports) {
    // True for USB-serial cables and HID adapters alike. For an on-board port the five USB
    // identity keys below become null, whatever the scan stored in those fields.
    const bool usb = port.kind != FoundPort::OnBoard;
    Json p;
    p["port"] = JsonText(PortArgument(port));
    p["device"] = JsonText(port.device);
    p["kind"] = port.kind == FoundPort::UsbSerial ? "usb_serial"
                : port.kind == FoundPort::OnBoard ? "on_board"
                                                  : "hid_adapter";
    // A port without links gets an empty list here, not null as the text fields do.
    Json byId = Json::array();
    for (const std::string& link : port.byId) byId.push_back(JsonText(link));
    p["by_id"] = std::move(byId);
    p["driver"] = TextOrNull(port.driver);
    p["vendor_id"] = usb ? TextOrNull(port.vendorId) : Json(nullptr);
    p["product_id"] = usb ? TextOrNull(port.productId) : Json(nullptr);
    p["manufacturer"] = usb ? TextOrNull(port.manufacturer) : Json(nullptr);
    p["product"] = usb ? TextOrNull(port.product) : Json(nullptr);
    p["serial"] = usb ? TextOrNull(port.serial) : Json(nullptr);
    p["uart_type"] = port.kind == FoundPort::OnBoard ? Json(port.uartType) : Json(nullptr);
    p["uart_name"] = port.kind == FoundPort::OnBoard ? TextOrNull(port.uartName) : Json(nullptr);
    // The type is one character, with zero standing for none. The string constructor turns it into
    // a one-character text, so JSON shows a letter and not a character code.
    p["adapter_type"] =
        port.kind == FoundPort::HidAdapter && port.adapterType ? Json(std::string(1, port.adapterType))
                                                               : Json(nullptr);
    p["description"] = JsonText(PortDescription(port));
    list.push_back(std::move(p));
  }
  Json out;
  out["ports"] = std::move(list);
  return out;
}

int RunPorts(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  const std::vector<OptionSpec> table = {{"--names"}, {"--root", true}, {kJsonOption}};
  // A code of zero or more ends the command with that exit code; a negative one means go on. The
  // two zeros allow no positional argument.
  if (const int code = ParseArgs(kPorts, args, table, 0, 0, parsed); code >= 0) return code;
  if (parsed.Has("--names") && parsed.Has(kJsonOption))
    return UsageError(kPorts, "--names and --json exclude each other");
  // An empty folder given on purpose is refused, while a missing --root falls back to "/" in the
  // scan below.
  if (parsed.Has("--root") && parsed.Value("--root").empty())
    return UsageError(kPorts, "--root needs a folder");
  const std::vector<FoundPort> ports = ScanPorts(parsed.Value("--root", "/"));

  // Returns before the "No serial port" sentence further down, so a script never reads that
  // sentence as a port name.
  if (parsed.Has("--names")) {
    for (const std::string& name : PortArguments(ports)) std::printf("%s\n", name.c_str());
    return kExitOk;
  }
  if (parsed.Has(kJsonOption)) {
    PrintJson(PortsJson(ports));
    return kExitOk;
  }
  if (ports.empty()) {
    std::printf("No serial port or USB adapter found.\n");
    return kExitOk;
  }
  for (const FoundPort& port : ports) {
    const std::string name = PortArgument(port);
    std::printf("%s -> %s\n", name.c_str(), port.device.c_str());
    // Starts at 1 because the heading line already shows the by-id name of a port that has one.
    // With three links the second and third are listed here; with none the loop does not run.
    for (std::size_t i = 1; i < port.byId.size(); ++i)
      std::printf("    also %s\n", port.byId[i].c_str());
    std::printf("    %s\n", PortDescription(port).c_str());
  }
  return kExitOk;
}

}  // namespace

// The table lives until the program ends, which matters because AllCommands takes the address of
// the returned reference.
const std::vector<Command>& PortCommands() {
  static const std::vector<Command> commands = {kPorts};
  return commands;
}

}  // namespace marvolen::cli
