// The value fields of the configuration records, each described once: which record and which
// bits hold it, how the stored number relates to the number people see (scale), in which unit,
// the largest number that stores, and the item list that names its values. The editor's show
// and gather, the decoded text of a configuration (and with it the comparison of two) read
// their scales and units from here; single-bit flags are named in config/record_bits.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/record_lists.h"
#include "config/record_set.h"

namespace marvolen {

// How a field's stored number becomes the number shown.
enum class FieldScale {
  Plain,    // shown = stored
  Steps,    // stored counts steps of `factor` units: shown = stored × factor, stored = shown ÷ factor
  Hundredths,  // stored counts hundredths: shown = stored ÷ 100 (whole), stored = shown × 100
};

struct RecordField {
  const char* name;  // the record's catalogue name
  int record;
  uint16_t mask;  // the bits of the record the field occupies (one run of bits)
  FieldScale scale = FieldScale::Plain;
  unsigned factor = 1;      // units per step (Steps), 100 (Hundredths), else 1
  const char* unit = "";    // "s", "ms", "V", "A", "Ah", "%", "min", "Hz/s", or none
  const lists::ItemList& (*items)() = nullptr;  // the list its value indexes, when it has one
};

// Delays the device counts in 20 ms steps: the Splitwatt delay under the emergency-only switch
// condition, the input 3 and remote emergency input delays, the emergency switch outputs.
constexpr unsigned kDelayStepMs = 20;

namespace fields {

constexpr RecordField kBatteryVoltage{"BatteryVoltage", BatteryVoltage, 0xFFFF, FieldScale::Plain, 1, "V"};
constexpr RecordField kInternalCapacity{"InternalCapacity", InternalCapacity, 0xFFFF, FieldScale::Plain, 1, "Ah"};
constexpr RecordField kNominalVoltage{"NominalVoltage", NominalVoltage, 0x00FF, FieldScale::Plain, 1, "V"};
constexpr RecordField kSplitwattCondition{"GeneralFlags", GeneralFlags, 0x000F, FieldScale::Plain, 1, "",
                                          &lists::SplitwattConditions};
constexpr RecordField kEcoSensitivity{"GeneralFlags", GeneralFlags, 0xC000, FieldScale::Plain, 1, "",
                                      &lists::Sensitivity};
constexpr RecordField kBatteryLowTime{"BatteryLowTime", BatteryLowTime, 0x00FF, FieldScale::Plain, 1, "min"};
constexpr RecordField kAutonomyLimit{"AutonomyLimit", AutonomyLimit, 0xFFFF, FieldScale::Plain, 1, "s"};
constexpr RecordField kBypassMinVoltage{"BypassMinVoltage", BypassMinVoltage, 0xFFFF, FieldScale::Plain, 1, "V"};
constexpr RecordField kBypassMaxVoltage{"BypassMaxVoltage", BypassMaxVoltage, 0xFFFF, FieldScale::Plain, 1, "V"};
constexpr RecordField kPowerOffDelay{"PowerOffDelay", PowerOffDelay, 0xFFFF, FieldScale::Plain, 1, "s"};
constexpr RecordField kEcoMinVoltage{"EcoMinVoltage", EcoMinVoltage, 0xFFFF, FieldScale::Plain, 1, "V"};
constexpr RecordField kEcoMaxVoltage{"EcoMaxVoltage", EcoMaxVoltage, 0xFFFF, FieldScale::Plain, 1, "V"};
constexpr RecordField kFrequencyTolerance{"SyncSettings", SyncSettings, 0x00FF, FieldScale::Plain, 1, "%",
                                          &lists::FrequencyTolerance};
constexpr RecordField kSynchSpeed{"SyncSettings", SyncSettings, 0xFF00, FieldScale::Plain, 1, "Hz/s",
                                  &lists::SynchSpeed};
constexpr RecordField kAutorestartDelay{"RestartLoad", RestartLoad, 0x00FF, FieldScale::Plain, 1, "s"};
constexpr RecordField kMaximumLoad{"RestartLoad", RestartLoad, 0xFF00, FieldScale::Plain, 1, "%"};
// Seconds, or 20 ms steps under the emergency-only switch condition: see SplitwattDelayField.
constexpr RecordField kSplitwattDelaySeconds{"SplitwattDelay", SplitwattDelay, 0xFFFF, FieldScale::Plain, 1, "s"};
constexpr RecordField kSplitwattDelaySteps{"SplitwattDelay", SplitwattDelay, 0xFFFF, FieldScale::Steps,
                                           kDelayStepMs, "ms"};
constexpr RecordField kPowerWalkInTime{"PowerWalkIn", PowerWalkIn, 0x00FF, FieldScale::Plain, 1, "s"};
constexpr RecordField kAdditionalChargerCurrent{"AdditionalChargerCurrent", AdditionalChargerCurrent, 0xFFFF,
                                                FieldScale::Hundredths, 100, "A"};
constexpr RecordField kExternalCapacity{"ExternalCapacity", ExternalCapacity, 0xFFFF, FieldScale::Plain, 1, "Ah"};
constexpr RecordField kRechargingCurrent{"RechargingCurrent", RechargingCurrent, 0xFFFF, FieldScale::Plain, 1, "%"};
constexpr RecordField kPowerWalkInDelay{"PowerWalkInDelay", PowerWalkInDelay, 0x00FF, FieldScale::Plain, 1, "s"};
constexpr RecordField kRepoDelay{"RepoInput", RepoInput, 0xFF00, FieldScale::Steps, kDelayStepMs, "ms"};
constexpr RecordField kRepoFunction{"RepoInput", RepoInput, 0x00FF, FieldScale::Plain, 1, "", &lists::RepoFunction};

// Statistics: event counters.
constexpr RecordField kBatteryWorkCount{"BatteryWorkCount", 64, 0xFFFF};
constexpr RecordField kBypassWorkCount{"BypassWorkCount", 65, 0xFFFF};
constexpr RecordField kShortCircuitLockCount{"ShortCircuitLockCount", 66, 0xFFFF};
constexpr RecordField kOverloadLockCount{"OverloadLockCount", 67, 0xFFFF};
constexpr RecordField kOtherLockCount{"OtherLockCount", 68, 0xFFFF};
constexpr RecordField kOvertemperatureLockCount{"OvertemperatureLockCount", 69, 0xFFFF};

}  // namespace fields

// A 32-bit value held in two records: high × 65536 + low.
struct RecordPairField {
  const char* name;
  int low;
  int high;
  const char* unit;
};

namespace fields {

constexpr RecordPairField kReducedPowerVa{"ReducedPowerVa", ReducedPowerVaLow, ReducedPowerVaHigh, "VA"};
constexpr RecordPairField kReducedPowerW{"ReducedPowerW", ReducedPowerWLow, ReducedPowerWHigh, "W"};
// Statistics: operating-time totals in minutes.
constexpr RecordPairField kTotalWorkTime{"TotalWorkTime", 72, 73, "min"};
constexpr RecordPairField kBatteryWorkTime{"BatteryWorkTime", 74, 75, "min"};
constexpr RecordPairField kHighLoadWorkTime{"HighLoadWorkTime", 76, 77, "min"};

}  // namespace fields

inline uint32_t PairValue(const ConfigRecordSet& set, const RecordPairField& field) {
  return static_cast<uint32_t>(set[field.high]) << 16 | set[field.low];
}
inline void PutPairValue(ConfigRecordSet& set, const RecordPairField& field, uint32_t value) {
  set[field.high] = static_cast<uint16_t>(value >> 16);
  set[field.low] = static_cast<uint16_t>(value & 0xFFFFu);
}

// The nominal battery voltage counts 12 V per battery block.
constexpr unsigned kVoltsPerBlock = 12;
constexpr unsigned BlocksOfVoltage(unsigned volts) { return volts / kVoltsPerBlock; }

// An autonomy limit of 0xFFFF means none.
constexpr unsigned kAutonomyLimitOff = 0xFFFF;
// A maximum load of 103 % or more means none.
constexpr unsigned kMaximumLoadOff = 103;
// The power walk-in start delay shown: the stored seconds up to 120, else 3.
constexpr unsigned kPowerWalkInDelayMax = 120;
constexpr unsigned kPowerWalkInDelayDefault = 3;
unsigned ShownPowerWalkInDelay(const ConfigRecordSet& set);
// The custom charging voltages (records 161-164) are entered per battery of 20 blocks.
constexpr int kCustomChargingBlocks = 20;

// The Splitwatt condition whose delay counts 20 ms steps ("Emergency only switch").
constexpr unsigned kSplitwattConditionMs = 14;
// The delay field that goes with a Splitwatt condition (an index of its list).
const RecordField& SplitwattDelayField(unsigned condition);
// The delay field the set's own condition selects.
const RecordField& SplitwattDelayField(const ConfigRecordSet& set);

// The field's bits as a number (shifted down).
unsigned FieldBits(const ConfigRecordSet& set, const RecordField& field);
// Puts a number into the field's bits; the other bits of the record are kept. A number wider
// than the field is cut to its width.
void PutFieldBits(ConfigRecordSet& set, const RecordField& field, unsigned bits);
// The number shown for the field.
unsigned ShownValue(const ConfigRecordSet& set, const RecordField& field);
// Stores a shown number (Steps: divided by the factor, truncated; Hundredths: × 100).
void StoreShown(ConfigRecordSet& set, const RecordField& field, unsigned shown);
// The largest shown number that stores without loss of its field's bits: the field's largest
// stored number scaled, plus the remainder a truncating division drops (Steps).
unsigned MaxShown(const RecordField& field);
// "1000 ms", "230 V", "12 Ah": the shown number and the unit.
std::string ShownText(const ConfigRecordSet& set, const RecordField& field);

// ---- Power reduction: the output power left, in percent, for the output voltage ----

// The nominal voltage choices of the editor: the 220-240 V range, 208 V, or 200 V (every other
// stored voltage).
enum class NominalVoltageChoice { Range, V208, V200 };
// The choice a stored voltage (record 7 low byte) shows as.
NominalVoltageChoice NominalVoltageChoiceOf(unsigned volts);
// The percent shown, or nullopt for none: 70 while the device converts (VX series with the
// frequency converter mode or the free-running bypass); else in the 220-240 V range 96 for a
// model subtype up to 224 V and none otherwise (also none for an unreadable voltage); 208 V:
// 90 with a subtype, else 95; 200 V: 87 with a subtype, else 90.
std::optional<unsigned> PowerReductionPercent(bool converting, NominalVoltageChoice choice,
                                              std::optional<long long> volts, bool subtype);

}  // namespace marvolen
