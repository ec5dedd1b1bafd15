// The tool's settings that the GUI-free core reads: the device paths behind the port names
// COM1..COM8 and the two password-encoding constants of the device firmware.
//
// They live in one INI file, the same file the desktop program keeps its settings in:
// $MARVOLEN_SETTINGS when that is set, else $XDG_CONFIG_HOME/Ardentel/Marvolen.conf
// (~/.config/Ardentel/Marvolen.conf). The keys this reader uses:
//
//   [ports]
//   COM1=/dev/ttyS0            ... COM8=/dev/ttyS7 (the defaults), or e.g. /dev/ttyUSB0
//   [device]
//   PasswordEncodingBase=80    decimal or 0x-prefixed hexadecimal, 0..255 (default 0x50)
//   PasswordEncodingStep=7     (default 0x07)
//
// Lines starting with ';' or '#' are comments; other sections and keys are ignored. A missing
// or unreadable file gives the defaults, a value that does not parse keeps its default.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace marvolen {

struct ToolSettings {
  std::array<std::string, 8> comPorts{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3",
                                      "/dev/ttyS4", "/dev/ttyS5", "/dev/ttyS6", "/dev/ttyS7"};
  std::uint8_t PasswordEncodingBase = 0x50;
  std::uint8_t PasswordEncodingStep = 0x07;

  // Reads the settings file (see above).
  static ToolSettings Load();
  // Parses an INI text over the defaults.
  static ToolSettings FromIni(std::string_view text);
};

// Path of the settings file the core reads.
std::string ToolSettingsPath();

// A small INI reader: section → key → value, values unquoted and trimmed.
using IniSections = std::map<std::string, std::map<std::string, std::string>>;
IniSections ParseIni(std::string_view text);

}  // namespace marvolen
