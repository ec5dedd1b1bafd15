// Port names from the command line and the window: any text is a port name or not, and a port
// name's shown text parses back to the same port.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "link/link_settings.h"
#include "link/port_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace marvolen;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto port = ParsePortName(text);
  if (!port) return 0;
  (void)DevicePathOf(*port, LinkSettings{});
  const auto again = ParsePortName(port->Text());
  if (!again || again->kind != port->kind || again->comNumber != port->comNumber ||
      again->path != port->path)
    std::abort();
  return 0;
}
