// What the read-only service dialogs and their marvolen-cli counterparts show about a
// configuration record set: the statistics (event counters and operating-time totals), the
// identification (identity, nominal data, construction type) and the service dates and alarm
// intervals. The Describe functions are pure functions of the set; the Read functions fill the
// records a readout needs from the connected device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/record_fields.h"
#include "config/record_set.h"
#include "device/device_session.h"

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
// The batteries per bench shown: the identity's number, or, from a device that does not report
// it, one 12 V block per 12 V of nominal battery voltage.
unsigned BatteriesPerBench(const ConfigRecordSet& set);
// Texts of the I/O configuration (1..4) and of the UPS type (1..5); empty for other values.
const char* IoConfigurationText(unsigned value);
const char* UpsTypeText(unsigned value);

struct ServiceDateReadout {
  std::string firstInst, lastChange;        // "dd/mm/yyyy" or "Not initialized"
  std::string upsMonths, upsDays;           // "---" when the interval is not set
  std::string batteryMonths, batteryDays;
};
ServiceDateReadout DescribeServiceDates(const ConfigRecordSet& set);

// ---- The same readouts from the connected device ----

// The records each readout reads: the six counters and the three 32-bit times; the nominal
// powers, battery voltage and capacities.
const std::vector<int>& StatisticsRecords();
const std::vector<int>& IdentificationRecords();
// Read from the device (GM each; the identification also GI and GE) what the readout shows,
// into `set`; its other records and, for the statistics, its identity stay as they were.
TransferOutcome ReadStatistics(DeviceSession& session, ConfigRecordSet& set);
TransferOutcome ReadIdentification(DeviceSession& session, ConfigRecordSet& set);

}  // namespace marvolen
