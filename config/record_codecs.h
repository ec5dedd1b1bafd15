// Codecs of the records whose value packs several fields: the battery test schedule, the daily
// timers, the 32-bit power pairs, the nominal power entry, the operating and bypass modes, the
// charging algorithm and the I/O card fields. Pure functions shared by the editor and the CLI.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/record_fields.h"
#include "config/record_set.h"

namespace marvolen {

// ---- Record 49, BatteryTestSchedule ----
//
// Bits 15-14 choose the form: 00 every N hours (value = N × 60 minutes), 01 every N days,
// 11 on day N of every month, 10 no form. In the day and month forms the low byte is the start
// time (bits 0-3 units of the hour, bits 4-5 tens, bits 6-7 the minute item 0/15/30/45) and
// bits 8-13 hold N in BCD (bits 8-11 units, bits 12-13 tens).

enum class ScheduleForm { EveryHours, EveryDays, DayOfMonth, NoForm };

struct TestSchedule {
  ScheduleForm form = ScheduleForm::EveryHours;
  unsigned hours = 0;       // EveryHours: the interval in hours (value ÷ 60)
  unsigned count = 0;       // EveryDays: days; DayOfMonth: the day of the month
  unsigned hour = 0;        // start hour of the day and month forms
  unsigned minuteItem = 0;  // 0 "00", 1 "15", 2 "30", 3 "45"
};

constexpr unsigned kMaxScheduleHours = 273;  // 273 × 60 still fits in bits 0-13
// N and the start hour of the day and month forms: two BCD digits, the tens in two bits.
constexpr unsigned kMaxScheduleBcd = 39;
// The device's limits of the day and month forms (the month form names a day every month has).
constexpr unsigned kMaxScheduleDays = 39;
constexpr unsigned kMaxScheduleMonthDay = 28;

TestSchedule DecodeSchedule(uint16_t value);
// nullopt when a field does not fit its bits (hours > 273, count or hour > 39, minute item > 3)
// or the form is NoForm.
std::optional<uint16_t> EncodeSchedule(const TestSchedule& schedule);
// Minutes of a minute item (0, 15, 30, 45).
inline unsigned MinuteOfItem(unsigned item) { return (item & 3u) * 15u; }
// "every 40 h", "every 10 days at 05:30", "day 5 of every month at 12:15", or
// "no form chosen (bits 15-14 = 10)".
std::string DescribeSchedule(uint16_t value);

// ---- Records 190/191, TimerOn / TimerOff ----
//
// High byte: hour in BCD (bits 8-13), low byte: minute in BCD, bit 15 set = timer off.

struct DailyTimer {
  bool on = false;
  unsigned hour = 0;
  unsigned minute = 0;
};

DailyTimer DecodeTimer(uint16_t value);
// The editor's "hh:mm" text of a timer record: the four BCD digits of bits 14-12, 11-8, 7-4 and
// 3-0 as hexadecimal digits (bit 15 not shown).
std::string TimerText(uint16_t value);
// A switched-on timer value for a valid time (hour 0..23, minute 0..59), bit 15 clear.
std::optional<uint16_t> EncodeTimer(unsigned hour, unsigned minute);
// The gather rule of an "hh:mm" text: (c0-'0')×16 + (c1-'0') and (c3-'0')×16 + (c4-'0'), each
// modulo 256. nullopt unless the text has 5 characters with ':' third.
std::optional<uint16_t> TimerFromText(std::string_view text);
// Switching a timer off sets bit 15 and keeps the rest.
inline uint16_t TimerSwitchedOff(uint16_t value) { return static_cast<uint16_t>(value | 0x8000u); }
// Value a timer record takes when the user switches the timer on: an unset record (0xFFFF)
// starts at 00:00 (0x8000) for TimerOn and at 23:59 (0xA359) for TimerOff; else unchanged.
uint16_t TimerSwitchOnStart(int recordNo, uint16_t value);
// "off" or "hh:mm".
std::string DescribeTimer(uint16_t value);

// ---- 32-bit values held in two records (high × 65536 + low) ----

inline uint32_t ReducedPowerVa(const ConfigRecordSet& s) { return PairValue(s, fields::kReducedPowerVa); }
inline uint32_t ReducedPowerW(const ConfigRecordSet& s) { return PairValue(s, fields::kReducedPowerW); }
void SetReducedPowerVa(ConfigRecordSet& s, uint32_t va);
void SetReducedPowerW(ConfigRecordSet& s, uint32_t w);

// ---- Record 166, NominalPower ----

// Nominal kVA, or nullopt when the entry is not valid (high byte not 0xA9, or low byte 0xFF).
std::optional<unsigned> NominalPowerKva(uint16_t value);
// 0xA900 + kVA; nullopt above 255.
std::optional<uint16_t> EncodeNominalPower(unsigned kva);

// ---- Records 29 / 52: operating mode and bypass mode ----

// Index of the operating mode list (UPS: "On line", "Eco mode", "Quelt active", "Stand by off",
// "Frequency converter"; CPS: "On line", "Eco mode", "---", "Emergency only", "---") from bits
// 8-9 of record 29: 0 → 2; 1 → 4 when record 52 bit 8 is set, else 0; 2 → 1; 3 → 3.
int OperatingModeIndex(uint16_t modeFlags, uint16_t powerWalkIn);
// Writes a mode index back: bits 8-9 of record 29 and bit 8 of record 52 (set only for index 4
// on a UPS). An index outside 0..4 changes nothing.
void SetOperatingMode(uint16_t& modeFlags, uint16_t& powerWalkIn, int index, uint8_t productKind);

// Index of the bypass mode list from bits 10-13 of record 29 (8 or more → 4, 0 → 0, 1 → 1,
// 2-3 → 2, 6-7 → 3, 4-5 → no selection).
std::optional<int> BypassModeIndex(uint16_t modeFlags);
// Bits 10-13 for an index (0: none, 1: bit 10, 2: bit 11, 3: bits 11 and 12, 4: bit 13; no
// index: all 0).
uint16_t WithBypassMode(uint16_t modeFlags, std::optional<int> index);

// ---- Records 53 / 160: charging algorithm ----

enum class ChargingAlgorithm { OneLevel, TwoLevel, Cyclic, Custom };
// Record 160 = 0xB6E5 gives Custom, else bits 6-7 of record 53 (3 reads as TwoLevel).
ChargingAlgorithm ChargingAlgorithmOf(uint16_t chargeProfile, uint16_t optionFlags);

// ---- I/O card fields ----

// Record 50: bits 0-3 output 3, 4-7 output 1, 8-11 output 2, 12-15 output 4.
struct OutputModeFields {
  uint8_t output1 = 0;
  uint8_t output2 = 0;
  uint8_t output3 = 0;
  uint8_t output4 = 0;
};
OutputModeFields DecodeOutputModes(uint16_t value);
// Output 4 is written as 0xF when fixed (CPS of the VX1/VX2 series). Fields are taken mod 16.
uint16_t EncodeOutputModes(const OutputModeFields& fields, bool output4Fixed);

// Record 53, bit 8 (4-output card fitted, UPS) and bit 10 (8-output card fitted, CPS).
enum class IoCard { FourOutput, EightOutput };
// Which card the record says is fitted: for a UPS, and a CPS of the VX1/VX2 series, bit 8 set
// means the 4-output card, else the 8-output card; for an earlier-series CPS bit 10 set means the
// 8-output card, else the 4-output card.
IoCard IoCardOf(uint16_t optionFlags, uint8_t productKind, int modelSeries);
// UPS: bit 8 := 4-output card; CPS: bit 10 := not the 4-output card. Other bits kept.
uint16_t WithIoCard(uint16_t optionFlags, IoCard card, uint8_t productKind);

// Record 167, InputContact.
struct InputContactFields {
  uint8_t function = 0;          // index 0..10 of the input function list (0xF reads as 7)
  bool batteryChargerOff = false;  // bit 4, meaningful with function 4 ("GE mode")
  bool disableBypass = false;      // bit 5, likewise
  unsigned delayMs = 0;          // high byte × 20; 251..255 read as 480
};
constexpr uint8_t kInputFunctionGeMode = 4;
InputContactFields DecodeInputContact(uint16_t value);
// bits 0-3 := function; bits 4-5 only with GE mode; high byte := delay ÷ 20 (at most 255);
// bits 6-7 kept from current.
uint16_t EncodeInputContact(uint16_t current, const InputContactFields& fields);

// Records 182-189, RelayOutput1..8 of the 8-output card.
struct RelayOutputFields {
  bool set = false;      // false when the high byte is 0xFF (no setting)
  uint8_t function = 0;  // bits 8-13
  bool normalOn = false; // bit 15: 1 "Normal ON", 0 "Normal OFF"
  uint8_t delay = 0;     // low byte: seconds, or 20 ms steps (see RelayDelayIn20ms)
};
constexpr uint8_t kRelayFunctionEmergencySwitch = 30;
// The delay byte: at most 255 seconds. The emergency-only switch's delay is entered in
// hundredths of a second, 0.12 s to 5.00 s, and stored in 20 ms steps.
constexpr unsigned kRelayDelayMaxSeconds = 255;
constexpr unsigned kEmergencyDelayMinHundredths = 12;
constexpr unsigned kEmergencyDelayMaxHundredths = 500;
RelayOutputFields DecodeRelayOutput(uint16_t value);
// True when the output's delay byte counts 20 ms steps: outputs 1 to 4 of a CPS with function 30.
bool RelayDelayIn20ms(int output, uint8_t function, uint8_t productKind);
// function × 256 + delay position (the position ÷ 2 when the delay counts 20 ms steps, the
// position then being in hundredths of a second), then bit 15 := normalOn.
uint16_t EncodeRelayOutput(int output, uint8_t function, bool normalOn, unsigned delayPosition,
                           uint8_t productKind);
// Default of an unset output record (1..8) for a product kind.
uint16_t RelayOutputDefault(int output, uint8_t productKind);
// Replaces every unset record of 182-189 (high byte 0xFF) by its default.
void ApplyRelayOutputDefaults(ConfigRecordSet& set, uint8_t productKind);

// Record 208, RepoInput: low byte function, high byte on/off input delay in 20 ms steps.
struct RepoInputFields {
  uint8_t function = 0;
  unsigned delayMs = 0;
};
RepoInputFields DecodeRepoInput(uint16_t value);
// high byte := delay ÷ 20 (at most 255), low byte := function.
uint16_t EncodeRepoInput(const RepoInputFields& fields);

// ---- Record 169/170 and 171/172, dates ----

struct CalendarDate {
  unsigned year = 0;
  unsigned month = 0;
  unsigned day = 0;
};
// nullopt when both records are 0xFFFF (not set).
std::optional<CalendarDate> DecodeInstallationDate(uint16_t yearMonth, uint16_t day);

}  // namespace marvolen
