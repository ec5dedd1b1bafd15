// What the read-only service dialogs and their marvolen-cli counterparts show about a
// configuration record set: the statistics (event counters and operating-time totals), the
// identification (identity, nominal data, construction type) and the service dates and alarm
// intervals. Pure functions of the set; the device is not asked.
#pragma once

#include <cstdint>
#include <string>

#include "config/record_fields.h"
#include "config/record_set.h"

namespace marvolen {

struct StatisticsReadout {
  std::string battWork, bypassWork, lockShort, lockOver, lockTemp, otherLock;  // counters
  std::string workTime, timeBatt, workTime75;                                  // "%uh %um"
};
StatisticsReadout DescribeStatistics(const ConfigRecordSet& set);

// "%uh %um" of a number of minutes.
std::string FormatWorkTime(std::uint32_t minutes);
// A 32-bit value held in two records: high x 65536 + low.
inline std::uint32_t RecordPair(const ConfigRecordSet& set, int low, int high) {
  return PairValue(set, RecordPairField{"", low, high, ""});
}

struct IdentificationReadout {
  std::string model, code, firmware, firmwareDsp;        // texts as stored
  std::string nomPowerVA, nomPowerW, nomBattCap, nomBattVolt;
  std::string upsType, ioConf, battNum, battBench;
};
IdentificationReadout DescribeIdentification(const ConfigRecordSet& set);
// Texts of the I/O configuration (1..4) and of the UPS type (1..5); empty for other values.
const char* IoConfigurationText(unsigned value);
const char* UpsTypeText(unsigned value);

struct ServiceDateReadout {
  std::string firstInst, lastChange;        // "dd/mm/yyyy" or "Not initialized"
  std::string upsMonths, upsDays;           // "---" when the interval is not set
  std::string batteryMonths, batteryDays;
};
ServiceDateReadout DescribeServiceDates(const ConfigRecordSet& set);

}  // namespace marvolen
