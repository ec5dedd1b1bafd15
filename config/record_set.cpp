/*
 * Implements the shared rules of the configuration image: resetting and comparing it, naming its
 * records, writing defaults and converting values between the stored layout and readable numbers.
 * Functions that change a set do so in place, while the conversions keep no state and answer
 * unusable input with nullopt or 0. ApplyDefaults begins by overwriting everything, so
 * ApplyVariantRecords has to run after it: both write records 30 and 52.
 */
#include "config/record_set.h"

#include <cstring>

#include "config/record_bits.h"
#include "config/record_fields.h"

namespace marvolen {

std::string FixedText(const char* field, std::size_t width) {
  // Testing the width before the byte keeps the loop inside a field that is full and has no NUL. A
  // field of 0xFF bytes yields a full-width text, not an empty one.
  std::size_t n = 0;
  while (n < width && field[n] != '\0') ++n;
  return std::string(field, n);
}

void SetFixedText(char* field, std::size_t width, std::string_view text) {
  const std::size_t n = text.size() < width ? text.size() : width;
  // Clearing the whole field removes the tail of a longer earlier text, which the identity
  // comparison would otherwise still see.
  std::memset(field, 0, width);
  // An empty string_view may hold a null pointer, which memcpy must not receive even for zero
  // bytes.
  if (n) std::memcpy(field, text.data(), n);
}

void ConfigRecordSet::Clear() {
  // Filling raw bytes works because DeviceIdentity has only char arrays and byte fields; a
  // std::string member would break this and FillFF.
  std::memset(&identity, 0, sizeof identity);
  records.fill(0);
  RecordSum = 0;
}

void ConfigRecordSet::FillFF() {
  std::memset(&identity, 0xFF, sizeof identity);
  records.fill(0xFFFF);
  RecordSum = 0xFFFF;
}

bool operator==(const DeviceIdentity& a, const DeviceIdentity& b) {
  // Compares the full width of the texts, including bytes after a NUL, so equal texts with
  // different padding count as different.
  return std::memcmp(a.code, b.code, sizeof a.code) == 0 &&
         std::memcmp(a.model, b.model, sizeof a.model) == 0 &&
         std::memcmp(a.firmware, b.firmware, sizeof a.firmware) == 0 &&
         std::memcmp(a.dspFirmware, b.dspFirmware, sizeof a.dspFirmware) == 0 &&
         a.ioConfiguration == b.ioConfiguration && a.upsType == b.upsType &&
         a.batteryBenches == b.batteryBenches && a.batteriesPerBench == b.batteriesPerBench;
}

bool operator==(const ConfigRecordSet& a, const ConfigRecordSet& b) {
  // RecordSum takes part, and writing through operator[] does not update it. Two sets with the
  // same records can therefore still be unequal.
  return a.identity == b.identity && a.records == b.records && a.RecordSum == b.RecordSum;
}

namespace {

struct NamedRecord {
  int no;
  const char* name;
};

// A row here is also what makes a record interpreted, since IsInterpretedRecord asks RecordName. A
// new enum value needs its own row.
constexpr NamedRecord kCatalogue[] = {
    {ReducedPowerVaLow, "ReducedPowerVaLow"},
    {ReducedPowerWLow, "ReducedPowerWLow"},
    {BatteryVoltage, "BatteryVoltage"},
    {InternalCapacity, "InternalCapacity"},
    {NominalVoltage, "NominalVoltage"},
    {ModelCode, "ModelCode"},
    {GeneralFlags, "GeneralFlags"},
    {ModeFlags, "ModeFlags"},
    {BatteryLowTime, "BatteryLowTime"},
    {AutorestartVoltage, "AutorestartVoltage"},
    {AutonomyLimit, "AutonomyLimit"},
    {BypassMinVoltage, "BypassMinVoltage"},
    {BypassMaxVoltage, "BypassMaxVoltage"},
    {PowerOffDelay, "PowerOffDelay"},
    {EcoMinVoltage, "EcoMinVoltage"},
    {EcoMaxVoltage, "EcoMaxVoltage"},
    {SyncSettings, "SyncSettings"},
    {RestartLoad, "RestartLoad"},
    {BatteryTestSchedule, "BatteryTestSchedule"},
    {OutputModes, "OutputModes"},
    {SplitwattDelay, "SplitwattDelay"},
    {PowerWalkIn, "PowerWalkIn"},
    {OptionFlags, "OptionFlags"},
    {InternalChargerCurrent, "InternalChargerCurrent"},
    {AdditionalChargerCurrent, "AdditionalChargerCurrent"},
    {ExternalCapacity, "ExternalCapacity"},
    {ReducedPowerVaHigh, "ReducedPowerVaHigh"},
    {ReducedPowerWHigh, "ReducedPowerWHigh"},
    {ChargeProfile, "ChargeProfile"},
    {RechargingVoltage, "RechargingVoltage"},
    {FloatingVoltage, "FloatingVoltage"},
    {EndDischargeVoltage, "EndDischargeVoltage"},
    {BatteryLowVoltage, "BatteryLowVoltage"},
    {RechargingCurrent, "RechargingCurrent"},
    {NominalPower, "NominalPower"},
    {InputContact, "InputContact"},
    {FirstInstallDate, "FirstInstallDate"},
    {FirstInstallDateDay, "FirstInstallDate"},
    {LastBatteryChangeDate, "LastBatteryChangeDate"},
    {LastBatteryChangeDateDay, "LastBatteryChangeDate"},
    {PowerWalkInDelay, "PowerWalkInDelay"},
    {PanelLock, "PanelLock"},
    {RelayOutput1, "RelayOutput1"},
    {RelayOutput2, "RelayOutput2"},
    {RelayOutput3, "RelayOutput3"},
    {RelayOutput4, "RelayOutput4"},
    {RelayOutput5, "RelayOutput5"},
    {RelayOutput6, "RelayOutput6"},
    {RelayOutput7, "RelayOutput7"},
    {RelayOutput8, "RelayOutput8"},
    {TimerOn, "TimerOn"},
    {TimerOff, "TimerOff"},
    {RepoInput, "RepoInput"},
};

}  // namespace

const char* RecordName(int no) {
  for (const auto& r : kCatalogue)
    if (r.no == no) return r.name;
  return nullptr;
}

bool IsInterpretedRecord(int no) { return RecordName(no) != nullptr; }

void ApplyDefaults(ConfigRecordSet& set, int modelSeries) {
  // Records not assigned below keep 0xFFFF. Record 27 is one of them, so the model code reads
  // 0xFF, which SeriesOfModelCode rejects; the series has to come from the caller.
  set.FillFF();
  auto& r = set.records;
  // Both ends are included: fill(1, 2, 0) clears two records.
  auto fill = [&r](int from, int to, uint16_t value) {
    for (int i = from; i <= to; ++i) r[static_cast<std::size_t>(i)] = value;
  };
  fill(1, 2, 0);
  r[3] = 240;
  // Any series other than 1 and 2 takes the last branch and gets 7.
  r[4] = modelSeries == 1 ? 6 : modelSeries == 2 ? 0 : 7;
  r[7] = 0xFFE6;  // 230 V, high byte as the device leaves it
  fill(16, 23, 0);
  r[28] = 0x4340;
  r[29] = 0x0100;
  r[30] = 3;
  // Hundredths of a volt per block: with 20 blocks, 1180 is shown as 236 V.
  r[39] = 1180;
  r[41] = 0xFFFF;
  r[42] = 180;
  r[43] = 264;
  r[44] = 0;
  r[45] = 200;
  r[46] = 255;
  r[47] = 0x010A;
  r[48] = 0xFF05;
  r[49] = 2400;
  r[50] = 3;
  r[51] = 3;
  r[52] = 0;
  r[53] = 0xFFDF;
  r[54] = 600;
  fill(55, 58, 0);
  fill(80, 116, 0);
  r[117] = 0x030A;
  fill(118, 120, 0);
  // 0xFFFF in record 160 differs from kCustomChargeProfile, so the custom charging values are not
  // in force.
  fill(160, 165, 0xFFFF);
  r[167] = 0x1807;
  r[175] = 0x780F;
  r[182] = 0x0000;
  r[183] = 0x0100;
  r[184] = 0x0300;
  r[185] = 0x0200;
  r[186] = 0x0F00;
  r[187] = 0x1300;
  r[188] = 0x0600;
  r[189] = 0x0500;
  r[190] = 0x8000;
  // Bit 15 marks the timer as off, and the remaining 0x2359 is 23:59 in BCD.
  r[191] = 0xA359;
  r[208] = kRepoInputDefault;
}

std::optional<int> SeriesOfModelCode(uint8_t highByte) {
  // The series interleave, so a simple range test would not do: 0x22 and 0x25 are series 1, while
  // 0x23 and 0x24 between them are series 2.
  switch (highByte) {
    case 0x21: case 0x22: case 0x25: case 0x26:
      return 1;
    case 0x23: case 0x24: case 0x27: case 0x28: case 0x29:
      return 2;
    default:
      return std::nullopt;
  }
}

ProductKindValue ProductKindOfIdentity(const DeviceIdentity& identity) {
  // Everything except 5 counts as a UPS, including the 0 decoded from a non-digit and the 0xFF
  // left by the defaults.
  return identity.upsType == kCpsUpsType ? ProductCps : ProductUps;
}

void AddToRecordSum(ConfigRecordSet& set, uint8_t high, uint8_t low) {
  // The addition runs in int and the cast wraps it: 65500 plus a record of 0xFFFF (510) gives 474.
  set.RecordSum = static_cast<uint16_t>(set.RecordSum + high + low);
}

void SetBit(uint16_t& record, unsigned bit, unsigned value) {
  // Must precede the shift, which is undefined once the bit number reaches the width of unsigned.
  if (bit > 15) return;
  const uint16_t mask = static_cast<uint16_t>(1u << bit);
  record = value ? static_cast<uint16_t>(record | mask) : static_cast<uint16_t>(record & ~mask);
}

std::optional<uint8_t> ToBcd(unsigned value) {
  if (value > 99) return std::nullopt;
  // 47 gives 4 << 4 | 7, which is 0x47.
  return static_cast<uint8_t>((value / 10) << 4 | (value % 10));
}

unsigned FromBcd(uint8_t bcd) { return (bcd >> 4) * 10u + (bcd & 0x0Fu); }

std::optional<InstallationDate> InstallationDateValue(int year, int month, int day) {
  if (year < 2000 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31)
    return std::nullopt;
  // The range check above guarantees that these three ToBcd results hold a value, so they can be
  // dereferenced.
  const uint8_t y = *ToBcd(static_cast<unsigned>(year - 2000));
  const uint8_t m = *ToBcd(static_cast<unsigned>(month));
  const uint8_t d = *ToBcd(static_cast<unsigned>(day));
  return InstallationDate{static_cast<uint16_t>(y << 8 | m), static_cast<uint16_t>(d << 8)};
}

int VoltageBlocks(int modelSeries, uint16_t nominalBatteryVoltage) {
  return (modelSeries != 0 && BlocksOfVoltage(nominalBatteryVoltage) == 15) ? 15 : 20;
}

uint16_t StoredPerBlockVoltage(unsigned totalVolts, int blocks) {
  if (blocks <= 0) return 0;
  // Multiplying first keeps the hundredths. Both directions round down, so 235 V over 15 blocks is
  // stored as 1566 and shown as 234 V.
  return static_cast<uint16_t>(totalVolts * 100u / static_cast<unsigned>(blocks));
}

unsigned ShownPerBlockVoltage(uint16_t stored, int blocks) {
  if (blocks <= 0) return 0;
  return static_cast<unsigned>(stored) * static_cast<unsigned>(blocks) / 100u;
}

uint8_t ModelSubtypeFor(const ConfigRecordSet& set, uint8_t productKind, uint8_t current) {
  if (productKind != ProductUps) return current;
  const uint8_t code = ModelCodeOf(set);
  return (code >= 23 && code <= 26) ? code : 0;
}

void ApplyVariantRecords(ConfigRecordSet& set, uint8_t productKind) {
  if (productKind == ProductCps) {
    set[BatteryLowTime] = 10;
    Put(set, bits::kSeparatedBypassLine, true);
  } else {
    // The bypass line bit is left as it stands in this branch; only record 30 is written.
    set[BatteryLowTime] = 3;
  }
}

}  // namespace marvolen
