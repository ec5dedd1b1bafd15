/*
 * Finds the settings file, parses it as INI text and lays the recognised values over the built-in
 * defaults. Load gets the path from ToolSettingsPath and passes the file's contents to FromIni,
 * which looks up its keys in the map built by ParseIni. No step reports an error: whatever is
 * absent or unusable leaves the default in place.
 */
#include "link/tool_settings.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace marvolen {
namespace {

// Removing '\r' lets files with CRLF line ends parse like the others.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Leaves `out` untouched on failure. The first character must be a digit because strtoul would
// also take spaces and a sign. Base 0 reads "80" and "0x50" both as 80, and a leading zero as
// octal, so "010" gives 8.
bool ParseByte(const std::string& text, std::uint8_t& out) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (errno != 0 || end == text.c_str() || *end != '\0' || value > 255) return false;
  out = static_cast<std::uint8_t>(value);
  return true;
}

}  // namespace

IniSections ParseIni(std::string_view text) {
  IniSections sections;
  std::string section;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    std::string_view line = Trim(text.substr(0, eol));
    // A last line without a newline empties the text, which ends the loop.
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // For "[ports]" the bracket is at 6, so five characters from 1 give "ports"; without a
      // closing bracket the rest of the line is the name.
      section = std::string(Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1)));
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key(Trim(line.substr(0, eq)));
    std::string_view value = Trim(line.substr(eq + 1));
    // The length check keeps a lone quote from counting as a pair. Spaces inside the quotes
    // survive, as trimming came earlier.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // A repeated key keeps its last value, repeated sections merge, and keys ahead of any header
    // go under the empty name.
    sections[section][key] = std::string(value);
  }
  return sections;
}

ToolSettings ToolSettings::FromIni(std::string_view text) {
  ToolSettings settings;
  const IniSections ini = ParseIni(text);
  if (auto ports = ini.find("ports"); ports != ini.end()) {
    for (int i = 0; i < 8; ++i) {
      auto it = ports->second.find("COM" + std::to_string(i + 1));
      // COM1 fills index 0; an empty value does not erase the default path.
      if (it != ports->second.end() && !it->second.empty()) settings.comPorts[static_cast<std::size_t>(i)] = it->second;
    }
  }
  if (auto device = ini.find("device"); device != ini.end()) {
    if (auto it = device->second.find("PasswordEncodingBase"); it != device->second.end()) {
      ParseByte(it->second, settings.PasswordEncodingBase);
    }
    if (auto it = device->second.find("PasswordEncodingStep"); it != device->second.end()) {
      ParseByte(it->second, settings.PasswordEncodingStep);
    }
  }
  return settings;
}

std::string ToolSettingsPath() {
  if (const char* path = std::getenv("MARVOLEN_SETTINGS"); path && *path) return path;
  std::string base;
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    // An empty path makes Load return the defaults without opening a file.
    return {};
  }
  return base + "/Ardentel/Marvolen.conf";
}

ToolSettings ToolSettings::Load() {
  const std::string path = ToolSettingsPath();
  if (path.empty()) return ToolSettings{};
  std::ifstream in(path, std::ios::binary);
  if (!in) return ToolSettings{};
  std::stringstream text;
  text << in.rdbuf();
  return FromIni(text.str());
}

}  // namespace marvolen
