/*
 * Turns configuration records into the display strings of three readouts and fetches the records
 * that two of them need. The Describe functions work on a ConfigRecordSet alone, so they need no
 * connection. StatisticsRecords and IdentificationRecords must list what the matching Describe
 * function reads: a field added to a readout but not to its list would be shown from whatever the
 * set already held.
 */
#include "device/record_readouts.h"

#include <cstdio>

#include "device/service_records.h"

namespace marvolen {

namespace {

std::string Decimal(unsigned long value) { return std::to_string(value); }

void DescribeInterval(std::uint16_t value, std::string& months, std::string& days) {
  // The not-set mark is compared with the raw record before decoding, since the decoded months and
  // days are printed as plain numbers.
  if (value == kRecordNotSet) {
    months = days = "---";
    return;
  }
  const ServiceInterval interval = DecodeServiceInterval(value);
  months = Decimal(interval.months);
  days = Decimal(interval.days);
}

}  // namespace

// 135 minutes give "2h 15m". Hours are not folded into days, and the largest 32-bit total,
// "71582788h 15m", fits the buffer.
std::string FormatWorkTime(std::uint32_t minutes) {
  char text[32];
  std::snprintf(text, sizeof text, "%uh %um", static_cast<unsigned>(minutes / 60),
                static_cast<unsigned>(minutes % 60));
  return text;
}

StatisticsReadout DescribeStatistics(const ConfigRecordSet& set) {
  StatisticsReadout r;
  r.battWork = Decimal(ShownValue(set, fields::kBatteryWorkCount));
  r.bypassWork = Decimal(ShownValue(set, fields::kBypassWorkCount));
  r.lockShort = Decimal(ShownValue(set, fields::kShortCircuitLockCount));
  r.lockOver = Decimal(ShownValue(set, fields::kOverloadLockCount));
  r.lockTemp = Decimal(ShownValue(set, fields::kOvertemperatureLockCount));
  r.otherLock = Decimal(ShownValue(set, fields::kOtherLockCount));
  r.workTime = FormatWorkTime(PairValue(set, fields::kTotalWorkTime));
  r.timeBatt = FormatWorkTime(PairValue(set, fields::kBatteryWorkTime));
  r.workTime75 = FormatWorkTime(PairValue(set, fields::kHighLoadWorkTime));
  return r;
}

// A value outside 1..4 gives an empty text, not null, so DescribeIdentification can assign the
// result to a std::string.
const char* IoConfigurationText(unsigned value) {
  switch (value) {
    case 1: return "Monophase/Monophase";
    case 2: return "Monophase/Threephase";
    case 3: return "Threephase/Monophase";
    case 4: return "Threephase/Threephase";
    default: return "";
  }
}

const char* UpsTypeText(unsigned value) {
  switch (value) {
    case 1: return "Line Interactive with Step-Wave Output";
    case 2: return "Line Interactive with Sinus-Wave Output";
    case 3: return "On Line";
    case 4: return "On Line and Line Interactive";
    case 5: return "Central Power System";
    default: return "";
  }
}

IdentificationReadout DescribeIdentification(const ConfigRecordSet& set) {
  const DeviceIdentity& id = set.identity;
  IdentificationReadout r;
  r.model = id.Model();
  r.code = id.Code();
  r.firmware = id.Firmware();
  r.firmwareDsp = id.DspFirmware();
  r.nomPowerVA = Decimal(PairValue(set, fields::kReducedPowerVa));
  r.nomPowerW = Decimal(PairValue(set, fields::kReducedPowerW));
  // Internal and external capacity appear as one sum: shown values of 7 and 40 give "47".
  r.nomBattCap = Decimal(static_cast<unsigned long>(ShownValue(set, fields::kInternalCapacity)) +
                         ShownValue(set, fields::kExternalCapacity));
  r.nomBattVolt = Decimal(ShownValue(set, fields::kBatteryVoltage));
  r.upsType = UpsTypeText(id.upsType);
  r.ioConf = IoConfigurationText(id.ioConfiguration);
  r.battBench = Decimal(id.batteryBenches);
  r.battNum = Decimal(BatteriesPerBench(set));
  return r;
}

unsigned BatteriesPerBench(const ConfigRecordSet& set) {
  // A device that does not report its batteries per bench has one 12 V block per 12 V of
  // nominal battery voltage.
  const DeviceIdentity& id = set.identity;
  // The fallback needs the battery voltage in the set, even when only the battery count is wanted;
  // IdentificationRecords lists that record.
  return id.batteriesPerBench != 0 ? id.batteriesPerBench
                                   : BlocksOfVoltage(ShownValue(set, fields::kBatteryVoltage));
}

ServiceDateReadout DescribeServiceDates(const ConfigRecordSet& set) {
  ServiceDateReadout r;
  r.firstInst = FormatServiceDate(set[FirstInstallDate], set[FirstInstallDateDay]);
  r.lastChange = FormatServiceDate(set[LastBatteryChangeDate], set[LastBatteryChangeDateDay]);
  DescribeInterval(set[kUpsServiceInterval], r.upsMonths, r.upsDays);
  DescribeInterval(set[kBatteryServiceInterval], r.batteryMonths, r.batteryDays);
  return r;
}

const std::vector<int>& StatisticsRecords() {
  // Built on the first call and shared by later ones. Each 32-bit time contributes both its low
  // and its high record, as half a pair would give a wrong total.
  static const std::vector<int> records = {
      fields::kBatteryWorkCount.record,      fields::kBypassWorkCount.record,
      fields::kShortCircuitLockCount.record, fields::kOverloadLockCount.record,
      fields::kOtherLockCount.record,        fields::kOvertemperatureLockCount.record,
      fields::kTotalWorkTime.low,            fields::kTotalWorkTime.high,
      fields::kBatteryWorkTime.low,          fields::kBatteryWorkTime.high,
      fields::kHighLoadWorkTime.low,         fields::kHighLoadWorkTime.high};
  return records;
}

const std::vector<int>& IdentificationRecords() {
  static const std::vector<int> records = {ReducedPowerVaLow, ReducedPowerVaHigh, ReducedPowerWLow,
                                           ReducedPowerWHigh, BatteryVoltage,     InternalCapacity,
                                           ExternalCapacity};
  return records;
}

TransferOutcome ReadStatistics(DeviceSession& session, ConfigRecordSet& set) {
  return session.ReadRecords(StatisticsRecords(), set);
}

TransferOutcome ReadIdentification(DeviceSession& session, ConfigRecordSet& set) {
  TransferOutcome identity = session.ReadIdentity(set.identity);
  // Without an identity no record is requested, and the caller gets the identity's own failure.
  if (!identity.ok()) return identity;
  TransferOutcome records = session.ReadRecords(IdentificationRecords(), set);
  // The outcome returned is that of the record transfer, so the identity's exchanges are added to
  // make the count cover both steps: 2 and 7 give 9.
  records.exchanges += identity.exchanges;
  return records;
}

}  // namespace marvolen
