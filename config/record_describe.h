// Plain-text reading of a configuration image for people: the identity, every record the tool
// interprets (by catalogue name, with its decoded meaning) and the opaque records as numbers.
// Used by the command-line tool's "show"; the item names are the editor's own list entries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/record_set.h"

namespace marvolen {

// Bytes outside printable ASCII written as \xNN, so a text from a file or a device cannot
// drive the terminal.
std::string PrintableText(std::string_view text);

// One decoded item of a configuration: its name, the records it reads (none for an identity
// item) and its decoded text, e.g. {"BatteryLowTime", {30}, "3 min"}, {"ReducedPowerVa",
// {1, 57}, "0 VA"}, {"UPS Code", {}, "..."}; a record the tool does not interpret is
// {kOpaqueRecordName, {12}, "0 (0x0000)"}. The texts below are these items as lines.
struct DescribedItem {
  std::string name;
  std::vector<int> records;
  std::string text;
};
inline constexpr const char* kOpaqueRecordName = "Record";

// "BatteryLowTime (30)", "ReducedPowerVa (1, 57)", "Record 12", "UPS Code".
std::string ItemHeadText(const DescribedItem& item);
// The head, ": " and the text.
std::string ItemLine(const DescribedItem& item);

std::vector<DescribedItem> DescribeIdentityItems(const ConfigRecordSet& set);
std::vector<DescribedItem> DescribeRecordItems(const ConfigRecordSet& set, const ConfigContext& ctx);
std::vector<DescribedItem> DescribeOtherRecordItems(const ConfigRecordSet& set);

// "UPS Code: ...", "UPS Type: 5 (CPS)", ..., "RecordSum: 65535".
std::vector<std::string> DescribeIdentity(const ConfigRecordSet& set);

// One line per interpreted record (pairs such as 1/57 and 169/170 share one line), in record
// order, e.g. "NominalVoltage (7): 230 V". The context supplies the product kind, the model
// series and the nominal battery voltage.
std::vector<std::string> DescribeRecords(const ConfigRecordSet& set, const ConfigContext& ctx);

// "Record 0: 65535 (0xFFFF)" for every record the tool does not interpret.
std::vector<std::string> DescribeOtherRecords(const ConfigRecordSet& set);

}  // namespace marvolen
