#include "cli/cli_common.h"

#include <cerrno>
#include <cstdlib>

namespace marvolen::cli {

void PrintError(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgramName, text.c_str());
}

int UsageError(const Command& command, const std::string& text) {
  PrintError(text);
  std::fprintf(stderr, "usage: %s %s\n", kProgramName, command.synopsis);
  return kExitUsage;
}

bool IsHelpOption(const std::string& arg) { return arg == "-h" || arg == "--help"; }

bool ParseInt(const std::string& text, int min, int max, int& value) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  if (text.size() > 9) return false;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (v < min || v > max) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace marvolen::cli
