// Differences between two configuration images, in the words of "show": one line per differing
// identity field ("UPS Code: A -> B") first, then one line per differing record, decoded by the
// same field texts ("BatteryLowTime (30): 3 min -> 5 min"). Records the tool does not interpret
// read "Record 12: 0 (0x0000) -> 1 (0x0001)". When two values decode to the same text (bits the
// text does not show), the raw values follow in brackets so the line still shows the change.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "config/record_set.h"

namespace marvolen {

struct DiffScope {
  bool identity = true;                   // compare the identity texts and digits
  std::bitset<kRecordCount> records;      // the records compared
  static DiffScope All();                 // identity and every record
  static DiffScope Records(const std::vector<int>& records);  // only these records, no identity
};

// One difference: an identity field or one line of decoded records.
struct DiffEntry {
  bool identity = false;          // an identity field ("UPS Code"), else records
  std::string head;               // as the line shows it: "UPS Code", "BatteryLowTime (30)",
                                  // "Record 12"
  std::string name;               // "UPS Code", "BatteryLowTime"; empty for a record the tool
                                  // does not interpret
  std::vector<int> records;       // the records of the line (none for an identity field)
  std::string before, after;      // the decoded texts ("3 min"; "12 (0x000C)" when opaque)
  std::vector<std::uint16_t> beforeRaw, afterRaw;  // the records' values, in `records` order
};

// The differences for `before` -> `after`, empty when the compared parts are equal. Both sides
// are decoded with `ctx` (product kind, model series, nominal battery voltage).
std::vector<DiffEntry> DiffEntries(const ConfigRecordSet& before, const ConfigRecordSet& after,
                                   const ConfigContext& ctx, const DiffScope& scope);
// The line of one difference, as described above.
std::string DiffLine(const DiffEntry& entry);
// The lines of DiffEntries.
std::vector<std::string> DiffConfigurations(const ConfigRecordSet& before, const ConfigRecordSet& after,
                                            const ConfigContext& ctx, const DiffScope& scope);

// The context a set decodes under on its own: product kind from its identity, series from its
// model code (0 when unknown), nominal battery voltage from record 3.
ConfigContext ContextOfSet(const ConfigRecordSet& set);

}  // namespace marvolen
