// The value fields of the configuration records, each described once (one object per row:
// the rows are inline, so a row's address names it in every file): which record and which
// bits hold it, how the stored number relates to the number people see (scale), in which unit,
// the largest number that stores, the item list that names its values, and for the fields the
// editor offers as numbers their caption and the device's limits. The editor's show, gather,
// up-down ranges and page checks, the decoded text of a configuration (and with it the
// comparison of two) read them from here; single-bit flags are named in config/record_bits.h.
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
  PerBlock,    // stored counts hundredths of a volt per battery block, `factor` blocks:
               // shown = stored × factor ÷ 100, stored = shown × 100 ÷ factor (both truncated)
};

// The numbers the editor accepts for a field, in shown units.
struct FieldLimits {
  long long min = 0;        // the smallest number offered (the up-down's minimum)
  long long max = -1;       // the largest number the device takes; below 0: no limit stated
  bool minChecked = false;  // a number below min is refused too (the "between" message)
  const char* word = "";    // the unit as the limit message names it: "seconds", "volt", "%"
};

struct RecordField {
  const char* name;  // the record's catalogue name
  int record;
  uint16_t mask;  // the bits of the record the field occupies (one run of bits)
  FieldScale scale = FieldScale::Plain;
  unsigned factor = 1;      // units per step (Steps), 100 (Hundredths), else 1
  const char* unit = "";    // "s", "ms", "V", "A", "Ah", "%", "min", "Hz/s", or none
  const lists::ItemList& (*items)() = nullptr;  // the list its value indexes, when it has one
  const char* caption = "";  // the editor's name of the value: "Delay power share"
  FieldLimits limits{};

  // The row with its editor caption, and with its limits: up to `max` (no lower limit is
  // checked), or from `min` to `max`.
  constexpr RecordField Named(const char* text) const {
    RecordField f = *this;
    f.caption = text;
    return f;
  }
  constexpr RecordField AtMost(long long max, const char* word) const {
    RecordField f = *this;
    f.limits = FieldLimits{0, max, false, word};
    return f;
  }
  constexpr RecordField Between(long long min, long long max, const char* word) const {
    RecordField f = *this;
    f.limits = FieldLimits{min, max, true, word};
    return f;
  }
};

// Delays the device counts in 20 ms steps: the Splitwatt delay under the emergency-only switch
// condition, the input 3 and remote emergency input delays, the emergency switch outputs.
constexpr unsigned kDelayStepMs = 20;

// The nominal battery voltage counts 12 V per battery block.
constexpr unsigned kVoltsPerBlock = 12;
// The custom charging voltages (records 161-164) are entered per battery of 20 blocks.
constexpr int kCustomChargingBlocks = 20;
// An autonomy limit of 0xFFFF means none.
constexpr unsigned kAutonomyLimitOff = 0xFFFF;
// A maximum load of 103 % or more means none.
constexpr unsigned kMaximumLoadOff = 103;
// The power walk-in start delay shown: the stored seconds up to 120, else 3.
constexpr unsigned kPowerWalkInDelayMax = 120;
constexpr unsigned kPowerWalkInDelayDefault = 3;

namespace fields {

inline constexpr RecordField kBatteryVoltage{"BatteryVoltage", BatteryVoltage, 0xFFFF, FieldScale::Plain, 1, "V"};
inline constexpr RecordField kInternalCapacity =
    RecordField{"InternalCapacity", InternalCapacity, 0xFFFF, FieldScale::Plain, 1, "Ah"}
        .Named("Internal battery capacity")
        .AtMost(65535, "Ah");
inline constexpr RecordField kNominalVoltage =
    RecordField{"NominalVoltage", NominalVoltage, 0x00FF, FieldScale::Plain, 1, "V"}
        .Named("Nominal voltage")
        .Between(220, 240, "volt");
inline constexpr RecordField kSplitwattCondition{"GeneralFlags", GeneralFlags, 0x000F, FieldScale::Plain, 1, "",
                                          &lists::SplitwattConditions};
inline constexpr RecordField kEcoSensitivity{"GeneralFlags", GeneralFlags, 0xC000, FieldScale::Plain, 1, "",
                                      &lists::Sensitivity};
// The battery low time of a UPS; a CPS takes 10 minutes at least (see BatteryLowTimeField).
inline constexpr RecordField kBatteryLowTime =
    RecordField{"BatteryLowTime", BatteryLowTime, 0x00FF, FieldScale::Plain, 1, "min"}
        .Named("Battery low time")
        .AtMost(255, "minutes");
inline constexpr RecordField kBatteryLowTimeCps = kBatteryLowTime.Between(10, 255, "minutes");
// The autorestart voltage of a battery of 20 blocks, and of 15 blocks (see
// AutorestartVoltageField).
inline constexpr RecordField kAutorestartVoltage =
    RecordField{"AutorestartVoltage", AutorestartVoltage, 0xFFFF, FieldScale::PerBlock, 20, "V"}
        .Named("Autorestart voltage")
        .Between(200, 260, "volt");
inline constexpr RecordField kAutorestartVoltage15 =
    RecordField{"AutorestartVoltage", AutorestartVoltage, 0xFFFF, FieldScale::PerBlock, 15, "V"}
        .Named("Autorestart voltage")
        .Between(150, 195, "volt");
// kAutonomyLimitOff means none; the editor takes any number below it.
inline constexpr RecordField kAutonomyLimit =
    RecordField{"AutonomyLimit", AutonomyLimit, 0xFFFF, FieldScale::Plain, 1, "s"}
        .Named("Autonomy limitation")
        .AtMost(kAutonomyLimitOff - 1, "seconds");
inline constexpr RecordField kBypassMinVoltage =
    RecordField{"BypassMinVoltage", BypassMinVoltage, 0xFFFF, FieldScale::Plain, 1, "V"}
        .Named("Bypass OK minimum threshold")
        .Between(180, 220, "volt");
inline constexpr RecordField kBypassMaxVoltage =
    RecordField{"BypassMaxVoltage", BypassMaxVoltage, 0xFFFF, FieldScale::Plain, 1, "V"}
        .Named("Bypass OK maximum threshold")
        .Between(240, 264, "volt");
inline constexpr RecordField kPowerOffDelay =
    RecordField{"PowerOffDelay", PowerOffDelay, 0xFFFF, FieldScale::Plain, 1, "s"}
        .Named("Delay power off")
        .AtMost(65534, "seconds");
inline constexpr RecordField kEcoMinVoltage =
    RecordField{"EcoMinVoltage", EcoMinVoltage, 0xFFFF, FieldScale::Plain, 1, "V"}
        .Named("Bypass ECO minimum threshold")
        .Between(180, 220, "volt");
inline constexpr RecordField kEcoMaxVoltage =
    RecordField{"EcoMaxVoltage", EcoMaxVoltage, 0xFFFF, FieldScale::Plain, 1, "V"}
        .Named("Bypass ECO maximum threshold")
        .Between(240, 264, "volt");
inline constexpr RecordField kFrequencyTolerance{"SyncSettings", SyncSettings, 0x00FF, FieldScale::Plain, 1, "%",
                                          &lists::FrequencyTolerance};
inline constexpr RecordField kSynchSpeed{"SyncSettings", SyncSettings, 0xFF00, FieldScale::Plain, 1, "Hz/s",
                                  &lists::SynchSpeed};
inline constexpr RecordField kAutorestartDelay =
    RecordField{"RestartLoad", RestartLoad, 0x00FF, FieldScale::Plain, 1, "s"}
        .Named("Delay autorestart")
        .AtMost(255, "seconds");
// kMaximumLoadOff or more means none; the editor offers it as the largest number.
inline constexpr RecordField kMaximumLoad =
    RecordField{"RestartLoad", RestartLoad, 0xFF00, FieldScale::Plain, 1, "%"}
        .Named("Maximum load")
        .AtMost(kMaximumLoadOff, "%");
// Seconds, or 20 ms steps under the emergency-only switch condition: see SplitwattDelayField.
inline constexpr RecordField kSplitwattDelaySeconds =
    RecordField{"SplitwattDelay", SplitwattDelay, 0xFFFF, FieldScale::Plain, 1, "s"}
        .Named("Delay power share")
        .AtMost(65535, "seconds");
inline constexpr RecordField kSplitwattDelaySteps =
    RecordField{"SplitwattDelay", SplitwattDelay, 0xFFFF, FieldScale::Steps, kDelayStepMs, "ms"}
        .Named("Delay power share")
        .AtMost(5000, "milliseconds");
inline constexpr RecordField kPowerWalkInTime =
    RecordField{"PowerWalkIn", PowerWalkIn, 0x00FF, FieldScale::Plain, 1, "s"}
        .Named("Power walk in time")
        .AtMost(125, "seconds");
inline constexpr RecordField kInternalChargerCurrent{"InternalChargerCurrent", InternalChargerCurrent, 0xFFFF,
                                              FieldScale::Hundredths, 100, "A"};
inline constexpr RecordField kAdditionalChargerCurrent =
    RecordField{"AdditionalChargerCurrent", AdditionalChargerCurrent, 0xFFFF, FieldScale::Hundredths, 100, "A"}
        .Named("Additional charger")
        .AtMost(655, "Ampere");
// Up to 120 Ah; the small charger of the VX1/VX2 series takes 7 to 30 Ah (a page rule).
inline constexpr RecordField kExternalCapacity =
    RecordField{"ExternalCapacity", ExternalCapacity, 0xFFFF, FieldScale::Plain, 1, "Ah"}
        .Named("External battery capacity")
        .AtMost(120, "Ah");
// The custom charging values, entered per battery of kCustomChargingBlocks blocks.
inline constexpr RecordField kRechargingVoltage =
    RecordField{"RechargingVoltage", RechargingVoltage, 0xFFFF, FieldScale::PerBlock, kCustomChargingBlocks, "V"}
        .Named("Recharging voltage")
        .Between(240, 300, "volt");
inline constexpr RecordField kFloatingVoltage =
    RecordField{"FloatingVoltage", FloatingVoltage, 0xFFFF, FieldScale::PerBlock, kCustomChargingBlocks, "V"}
        .Named("Floating voltage")
        .Between(240, 300, "volt");
inline constexpr RecordField kEndDischargeVoltage =
    RecordField{"EndDischargeVoltage", EndDischargeVoltage, 0xFFFF, FieldScale::PerBlock, kCustomChargingBlocks,
                "V"}
        .Named("Discharge voltage")
        .Between(190, 230, "volt");
inline constexpr RecordField kBatteryLowVoltage =
    RecordField{"BatteryLowVoltage", BatteryLowVoltage, 0xFFFF, FieldScale::PerBlock, kCustomChargingBlocks, "V"}
        .Named("Battery low voltage")
        .Between(200, 240, "volt");
inline constexpr RecordField kRechargingCurrent =
    RecordField{"RechargingCurrent", RechargingCurrent, 0xFFFF, FieldScale::Plain, 1, "%"}
        .Named("Recharging current")
        .Between(3, 50, "%");
// Stored seconds up to kPowerWalkInDelayMax; the editor shows any other number as the
// default (see ShownPowerWalkInDelay).
inline constexpr RecordField kPowerWalkInDelay =
    RecordField{"PowerWalkInDelay", PowerWalkInDelay, 0x00FF, FieldScale::Plain, 1, "s"}
        .Named("Power walk in start delay")
        .Between(kPowerWalkInDelayDefault, kPowerWalkInDelayMax, "seconds");
// Input 3: the delay in the high byte (the function and the GE mode bits are codec fields, see
// DecodeInputContact).
inline constexpr RecordField kInputDelay =
    RecordField{"InputContact", InputContact, 0xFF00, FieldScale::Steps, kDelayStepMs, "ms"}
        .Named("Input delay")
        .AtMost(5000, "ms");
inline constexpr RecordField kRepoDelay =
    RecordField{"RepoInput", RepoInput, 0xFF00, FieldScale::Steps, kDelayStepMs, "ms"}
        .Named("Input delay REPO")
        .AtMost(5000, "ms");
inline constexpr RecordField kRepoFunction{"RepoInput", RepoInput, 0x00FF, FieldScale::Plain, 1, "", &lists::RepoFunction};

// Statistics: event counters.
inline constexpr RecordField kBatteryWorkCount{"BatteryWorkCount", 64, 0xFFFF};
inline constexpr RecordField kBypassWorkCount{"BypassWorkCount", 65, 0xFFFF};
inline constexpr RecordField kShortCircuitLockCount{"ShortCircuitLockCount", 66, 0xFFFF};
inline constexpr RecordField kOverloadLockCount{"OverloadLockCount", 67, 0xFFFF};
inline constexpr RecordField kOtherLockCount{"OtherLockCount", 68, 0xFFFF};
inline constexpr RecordField kOvertemperatureLockCount{"OvertemperatureLockCount", 69, 0xFFFF};

}  // namespace fields

// A 32-bit value held in two records: high × 65536 + low.
struct RecordPairField {
  const char* name;
  int low;
  int high;
  const char* unit;
};

namespace fields {

inline constexpr RecordPairField kReducedPowerVa{"ReducedPowerVa", ReducedPowerVaLow, ReducedPowerVaHigh, "VA"};
inline constexpr RecordPairField kReducedPowerW{"ReducedPowerW", ReducedPowerWLow, ReducedPowerWHigh, "W"};
// Statistics: operating-time totals in minutes.
inline constexpr RecordPairField kTotalWorkTime{"TotalWorkTime", 72, 73, "min"};
inline constexpr RecordPairField kBatteryWorkTime{"BatteryWorkTime", 74, 75, "min"};
inline constexpr RecordPairField kHighLoadWorkTime{"HighLoadWorkTime", 76, 77, "min"};

}  // namespace fields

inline uint32_t PairValue(const ConfigRecordSet& set, const RecordPairField& field) {
  return static_cast<uint32_t>(set[field.high]) << 16 | set[field.low];
}
inline void PutPairValue(ConfigRecordSet& set, const RecordPairField& field, uint32_t value) {
  set[field.high] = static_cast<uint16_t>(value >> 16);
  set[field.low] = static_cast<uint16_t>(value & 0xFFFFu);
}

constexpr unsigned BlocksOfVoltage(unsigned volts) { return volts / kVoltsPerBlock; }

unsigned ShownPowerWalkInDelay(const ConfigRecordSet& set);
// An unset power-off delay (0xFFFF) counts as none: 0 seconds.
constexpr uint16_t kPowerOffDelayUnset = 0xFFFF;
unsigned ShownPowerOffDelay(const ConfigRecordSet& set);

// The Splitwatt condition whose delay counts 20 ms steps ("Emergency only switch").
constexpr unsigned kSplitwattConditionMs = 14;
// The delay field that goes with a Splitwatt condition (an index of its list).
const RecordField& SplitwattDelayField(unsigned condition);
// The delay field the set's own condition selects.
const RecordField& SplitwattDelayField(const ConfigRecordSet& set);
// The battery low time of a product kind (a CPS takes 10 minutes at least).
const RecordField& BatteryLowTimeField(uint8_t productKind);
// The autorestart voltage of a battery of `blocks` blocks (15, else 20).
const RecordField& AutorestartVoltageField(int blocks);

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

// True when the field states limits and `shown` lies within them (below min only when min is
// checked).
bool WithinLimits(const RecordField& field, long long shown);
// The message of a number outside the field's limits: "Maximum load must be <= 103 %!",
// "Nominal voltage must be between 220 and 240 volt!".
std::string LimitMessage(const RecordField& field);

// ---- Power reduction: the output power left, in percent, for the output voltage ----

// The nominal voltage choices of the editor: the 220-240 V range, 208 V, or 200 V (every other
// stored voltage).
enum class NominalVoltageChoice { Range, V208, V200 };
// The choice a stored voltage (record 7 low byte) shows as: the range from its lowest voltage
// (kNominalVoltage's limits) up, 208 V, else 200 V.
NominalVoltageChoice NominalVoltageChoiceOf(unsigned volts);
// The voltage stored for the 208 V and 200 V choices (the range's lowest for Range).
unsigned VoltsOfChoice(NominalVoltageChoice choice);
// The percent shown, or nullopt for none: 70 while the device converts (VX series with the
// frequency converter mode or the free-running bypass); else in the 220-240 V range 96 for a
// model subtype up to 224 V and none otherwise (also none for an unreadable voltage); 208 V:
// 90 with a subtype, else 95; 200 V: 87 with a subtype, else 90.
std::optional<unsigned> PowerReductionPercent(bool converting, NominalVoltageChoice choice,
                                              std::optional<long long> volts, bool subtype);

}  // namespace marvolen
