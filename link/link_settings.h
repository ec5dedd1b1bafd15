// The settings of the tool that the link reads: the device paths behind the port names
// COM1..COM8 and the two password-encoding constants of the device firmware. They live in the
// tool's settings file (app/tool_settings.h: $MARVOLEN_SETTINGS, else the user's marvolen.ini):
//
//   [ports]
//   COM1=/dev/ttyS0            ... COM8=/dev/ttyS7 (the defaults), or e.g. /dev/ttyUSB0
//   [device]
//   PasswordEncodingBase=80    decimal or 0x-prefixed hexadecimal, 0..255 (default 0x50)
//   PasswordEncodingStep=7     (default 0x07)
//
// A missing or unreadable file gives the defaults; a value that does not parse keeps its default.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace marvolen {

class IniFile;

struct LinkSettings {
  std::array<std::string, 8> comPorts{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3",
                                      "/dev/ttyS4", "/dev/ttyS5", "/dev/ttyS6", "/dev/ttyS7"};
  std::uint8_t PasswordEncodingBase = 0x50;
  std::uint8_t PasswordEncodingStep = 0x07;

  // Reads the tool's settings file.
  static LinkSettings Load();
  // Takes the values from an INI text or file already read, over the defaults.
  static LinkSettings FromIni(const IniFile& ini);
};

}  // namespace marvolen
