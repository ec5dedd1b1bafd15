/*
 * Lays the values of an INI file over the defaults built into LinkSettings, so that a failed load
 * or a bad value still leaves a complete set of settings.
 */
#include "link/link_settings.h"

#include <cerrno>
#include <cstdlib>

#include "base/tool_settings.h"

namespace marvolen {
namespace {

bool ParseByte(const std::string& text, std::uint8_t& out) {
  // strtoul would skip leading spaces and accept a sign, so the first character must be a digit;
  // "0x50" passes because it starts with 0.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || value > 255) return false;
  out = static_cast<std::uint8_t>(value);
  return true;
}

}  // namespace

LinkSettings LinkSettings::FromIni(const IniFile& ini) {
  LinkSettings settings;
  for (std::size_t i = 0; i < settings.comPorts.size(); ++i) {
    const auto path = ini.Get("ports", "COM" + std::to_string(i + 1));
    if (path && !path->empty()) settings.comPorts[i] = *path;
  }
  if (const auto base = ini.Get("device", "PasswordEncodingBase")) ParseByte(*base, settings.PasswordEncodingBase);
  if (const auto step = ini.Get("device", "PasswordEncodingStep")) ParseByte(*step, settings.PasswordEncodingStep);
  return settings;
}

LinkSettings LinkSettings::Load() {
  IniFile ini;
  if (!ini.Load(ToolSettingsPath())) return LinkSettings{};
  return FromIni(ini);
}

}  // namespace marvolen
