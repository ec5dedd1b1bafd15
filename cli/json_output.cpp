/*
 * Prints a JSON value as one line and prepares the texts and keys that go into it. JsonKey passes
 * the name through SnakeCase and the unit through UnitWord, then joins them with an underscore. No
 * state is kept between calls.
 */
#include "cli/json_output.h"

#include <cctype>
#include <cstdio>

#include "config/record_describe.h"

namespace marvolen::cli {

void PrintJson(const Json& value) {
  // Texts are ASCII already (JsonText); a stray byte is replaced rather than ending the output.
  const std::string line = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::printf("%s\n", line.c_str());
}

std::string JsonText(const std::string& text) { return PrintableText(text); }

namespace {

// "TotalWorkTime" -> "total_work_time", "ReducedPowerVa" -> "reduced_power_va".
std::string SnakeCase(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (std::isupper(c)) {
      // Every capital starts a new word, so a name written "PowerVA" becomes "power_v_a", not
      // "power_va".
      if (!out.empty() && out.back() != '_') out += '_';
      out += static_cast<char>(std::tolower(c));
    } else if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else if (!out.empty() && out.back() != '_') {
      out += '_';
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

// "%" -> "percent", "Hz/s" -> "hz_per_s", "Ah" -> "ah".
std::string UnitWord(const std::string& unit) {
  if (unit == "%") return "percent";
  std::string out;
  for (const char c : unit) {
    if (c == '/') {
      out += "_per_";
    } else {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return out;
}

}  // namespace

std::string JsonKey(const std::string& name, const std::string& unit) {
  std::string key = SnakeCase(name);
  if (unit.empty()) return key;
  const std::string suffix = "_" + UnitWord(unit);
  // The suffix is compared with its underscore, so only a whole last word counts:
  // "reduced_power_va" stays as it is for "VA", while "nova" becomes "nova_va".
  if (key.size() >= suffix.size() && key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
    return key;
  return key + suffix;
}

}  // namespace marvolen::cli
