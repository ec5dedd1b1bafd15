// Machine-readable output of marvolen-cli: with --json a command prints its result as one JSON
// object on one line of standard output (monitor: one object per sample) instead of its text.
// The shape of each command's object is documented in docs/json.md; diagnostics stay on
// standard error and the exit codes stay as they are.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "cli/cli_common.h"

namespace marvolen::cli {

// Keys keep the order in which a command puts them, the order docs/json.md lists them in.
using Json = nlohmann::ordered_json;

constexpr const char* kJsonOption = "--json";
// The object as one line on standard output.
void PrintJson(const Json& value);

// A text from a device or a file, as the text output shows it: bytes outside printable ASCII
// as \xNN, so that every text is plain ASCII whatever the device sent.
std::string JsonText(const std::string& text);

// The key of a value field: its catalogue name in snake_case, followed by its unit when it has
// one and the name does not already end with it ("TotalWorkTime", "min" -> "total_work_time_min";
// "ReducedPowerVa", "VA" -> "reduced_power_va").
std::string JsonKey(const std::string& name, const std::string& unit = {});

}  // namespace marvolen::cli
