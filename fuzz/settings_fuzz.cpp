// The settings file: any text parses, and what the link takes from it (port paths, password
// encoding constants) is read without fault. A set written back parses to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/tool_settings.h"
#include "link/link_settings.h"
#include "link/port_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace marvolen;
  const std::string text(reinterpret_cast<const char*>(data), size);
  IniFile ini;
  ini.Parse(text);
  const LinkSettings settings = LinkSettings::FromIni(ini);
  for (int com = 1; com <= 8; ++com) {
    const auto port = ParsePortName("COM" + std::to_string(com));
    if (!port || DevicePathOf(*port, settings).empty()) std::abort();
  }
  (void)IniUnescapeValue(text);

  // What the file holds survives a save and a reread: the same entries, hence the same text.
  const std::string written = ini.Format();
  IniFile again;
  again.Parse(written);
  if (again.Format() != written) std::abort();
  if (LinkSettings::FromIni(again).comPorts != settings.comPorts) std::abort();
  for (const char* key : {"PasswordEncodingBase", "PasswordEncodingStep"})
    if (ini.Get("device", key) != again.Get("device", key)) std::abort();
  return 0;
}
