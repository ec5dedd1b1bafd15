// The configuration image: device identity, the 256 configuration records and the record sum,
// the record catalogue, the context values that decide how records are read, the built-in
// defaults and the small rules every configuration feature shares (model code series, product
// kind, record sum, bit setting, installation date, per-block voltages, model subtype).
//
// The device keeps its configuration as 256 numbered 16-bit records; record n lives at device
// address 0x1000 + n and its value is high byte × 256 + low byte. Records the tool does not
// interpret are carried unchanged from wherever they came from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marvolen {

constexpr int kRecordCount = 256;

// Identity texts are fixed-width byte fields: a shorter text ends with a NUL, a text of full
// width has none.
constexpr std::size_t kCodeWidth = 16;
constexpr std::size_t kModelWidth = 16;
constexpr std::size_t kFirmwareWidth = 12;
constexpr std::size_t kDspFirmwareWidth = 12;

// Reads a fixed-width text field up to its NUL or its full width.
std::string FixedText(const char* field, std::size_t width);
// Writes text into a fixed-width field: cut to the width, the rest filled with NULs.
void SetFixedText(char* field, std::size_t width, std::string_view text);

struct DeviceIdentity {
  char code[kCodeWidth];                // "UPS Code"
  char model[kModelWidth];              // "UPS Model"
  char firmware[kFirmwareWidth];        // "Firmware version"
  char dspFirmware[kDspFirmwareWidth];  // "Firmware DSP" ("not availab." when unknown)
  uint8_t ioConfiguration;              // "Input/Output configuration", one decimal digit
  uint8_t upsType;                      // "UPS Type", one decimal digit; 5 = CPS
  uint8_t batteryBenches;               // "Battery Benches"
  uint8_t batteriesPerBench;            // "Battery Number for Bench"

  std::string Code() const { return FixedText(code, kCodeWidth); }
  std::string Model() const { return FixedText(model, kModelWidth); }
  std::string Firmware() const { return FixedText(firmware, kFirmwareWidth); }
  std::string DspFirmware() const { return FixedText(dspFirmware, kDspFirmwareWidth); }
  void SetCode(std::string_view text) { SetFixedText(code, kCodeWidth, text); }
  void SetModel(std::string_view text) { SetFixedText(model, kModelWidth, text); }
  void SetFirmware(std::string_view text) { SetFixedText(firmware, kFirmwareWidth, text); }
  void SetDspFirmware(std::string_view text) {
    SetFixedText(dspFirmware, kDspFirmwareWidth, text);
  }
};

// DSP firmware text used when the device's reply to the DSP firmware request is not usable.
constexpr const char* kDspFirmwareNotAvailable = "not availab.";

struct ConfigRecordSet {
  DeviceIdentity identity{};
  std::array<uint16_t, kRecordCount> records{};
  // Sum modulo 65536 of the high and low bytes of all records as they stood after the last
  // download. Carried through files; never compared with anything.
  uint16_t RecordSum = 0;

  // The set is always cleared as one unit: to zero before a download or a file read ...
  void Clear();
  // ... and to 0xFF bytes (every record 0xFFFF, every identity byte 0xFF) before the defaults.
  void FillFF();

  uint16_t& operator[](int no) { return records[static_cast<std::size_t>(no)]; }
  uint16_t operator[](int no) const { return records[static_cast<std::size_t>(no)]; }
};

bool operator==(const DeviceIdentity& a, const DeviceIdentity& b);
bool operator==(const ConfigRecordSet& a, const ConfigRecordSet& b);
inline bool operator!=(const ConfigRecordSet& a, const ConfigRecordSet& b) { return !(a == b); }

// The record catalogue: every record the tool interprets, by name.
enum RecordNo : int {
  ReducedPowerVaLow = 1,       // low 16 bits of the reduced apparent power in VA
  ReducedPowerWLow = 2,        // low 16 bits of the reduced active power in W
  BatteryVoltage = 3,          // nominal battery voltage in V
  InternalCapacity = 4,        // internal battery capacity in Ah
  NominalVoltage = 7,          // low byte: output nominal voltage in V; high byte kept
  ModelCode = 27,              // high byte: model code; never written by the tool
  GeneralFlags = 28,           // Splitwatt condition, frequency, autorestart, ...
  ModeFlags = 29,              // operating mode, bypass mode, slots, ...
  BatteryLowTime = 30,         // low byte: battery low time in minutes
  AutorestartVoltage = 39,     // per block
  AutonomyLimit = 41,          // seconds; 0xFFFF = off
  BypassMinVoltage = 42,       // V
  BypassMaxVoltage = 43,       // V
  PowerOffDelay = 44,          // seconds; 0xFFFF is shown as 0
  EcoMinVoltage = 45,          // V
  EcoMaxVoltage = 46,          // V
  SyncSettings = 47,           // low: frequency tolerance index; high: synchronisation speed
  RestartLoad = 48,            // low: autorestart delay s; high: maximum load % (0xFF off)
  BatteryTestSchedule = 49,    // schedule word (see record_codecs.h)
  OutputModes = 50,            // four 4-bit output functions of the 4-output I/O card
  SplitwattDelay = 51,         // seconds, or 20 ms steps with Splitwatt condition 14
  PowerWalkIn = 52,            // low: walk-in duration; bits 8, 9, 12: converter, bypass line, no battery
  OptionFlags = 53,            // panel lock, commands, filters, charging algorithm, I/O card
  InternalChargerCurrent = 54, // hundredths of an ampere
  AdditionalChargerCurrent = 55,  // hundredths of an ampere
  ExternalCapacity = 56,       // Ah
  ReducedPowerVaHigh = 57,     // high 16 bits of the reduced apparent power in VA
  ReducedPowerWHigh = 58,      // high 16 bits of the reduced active power in W
  ChargeProfile = 160,         // 0xB6E5 = custom charging algorithm
  RechargingVoltage = 161,     // custom, per block
  FloatingVoltage = 162,       // custom, per block
  EndDischargeVoltage = 163,   // custom, per block
  BatteryLowVoltage = 164,     // custom, per block
  RechargingCurrent = 165,     // custom, %
  NominalPower = 166,          // high byte 0xA9 marks a valid entry; low byte kVA
  InputContact = 167,          // input 3 function, GE mode bits, delay in 20 ms steps
  FirstInstallDate = 169,      // 169: year/month BCD, 170: day BCD / 0
  LastBatteryChangeDate = 171, // 171, 172: same layout
  PowerWalkInDelay = 174,      // low byte: walk-in start delay in seconds
  PanelLock = 175,             // front-panel configuration items and commands
  RelayOutput1 = 182,          // outputs 1..8 of the 8-output I/O card
  RelayOutput2 = 183,
  RelayOutput3 = 184,
  RelayOutput4 = 185,
  RelayOutput5 = 186,
  RelayOutput6 = 187,
  RelayOutput7 = 188,
  RelayOutput8 = 189,
  TimerOn = 190,               // daily switch-on time, BCD; bit 15 = off
  TimerOff = 191,              // daily switch-off time, same layout
  RepoInput = 208,             // on-board remote emergency input: function, delay
};

// Second records of the two-record dates.
constexpr int FirstInstallDateDay = FirstInstallDate + 1;
constexpr int LastBatteryChangeDateDay = LastBatteryChangeDate + 1;

// Catalogue name of a record ("ModeFlags"), or nullptr for a record the tool does not interpret.
// The second record of each date pair is named after its pair.
const char* RecordName(int no);
// True for the records listed in the catalogue (including 170 and 172).
bool IsInterpretedRecord(int no);

// Marker values held in records.
constexpr uint16_t kCustomChargeProfile = 0xB6E5;  // record 160
constexpr uint8_t kNominalPowerMarker = 0xA9;      // high byte of record 166
constexpr uint16_t kRepoInputDefault = 0x9601;     // record 208 in the VX1/VX2 series
constexpr uint8_t kCpsUpsType = 5;

// ---- Context values kept with the set ----

// What the set describes: a UPS or a CPS.
enum ProductKindValue : uint8_t { ProductUps = 1, ProductCps = 2 };
// Where the set's values came from.
enum DataSourceValue : int32_t {
  DataSourceNone = 0,
  DataSourceDevice = 1,
  DataSourceFile = 2,
  DataSourceDefaults = 3,
};

struct ConfigContext {
  ProductKindValue ProductKind = ProductUps;
  int32_t ModelSeries = 0;            // 0 earlier series, 1 / 2 the VX1/VX2 power ranges
  uint8_t ModelSubtype = 0;           // 0, or 23 to 26 (UPS only)
  uint16_t NominalBatteryVoltage = 0; // V
  DataSourceValue DataSource = DataSourceNone;
  uint8_t DownloadedFlag = 0;
  uint8_t ServicePowerEdited = 0;
};

// ---- Operations ----

// Fills the whole set with 0xFF bytes and then sets the default records for the series
// (record 4 is the only record that depends on it). Identity stays 0xFF, RecordSum 0xFFFF.
void ApplyDefaults(ConfigRecordSet& set, int modelSeries);

// Series given by a model code (the high byte of record 27): 1 or 2, or nullopt when the code
// belongs to an incompatible device or file.
std::optional<int> SeriesOfModelCode(uint8_t highByte);
inline uint8_t ModelCodeOf(const ConfigRecordSet& set) {
  return static_cast<uint8_t>(set[ModelCode] >> 8);
}

// CPS when the identity's UPS type is 5, else UPS.
ProductKindValue ProductKindOfIdentity(const DeviceIdentity& identity);

// RecordSum += high + low, modulo 65536.
void AddToRecordSum(ConfigRecordSet& set, uint8_t high, uint8_t low);

// Sets (value non-zero) or clears one bit 0..15 of a record value, leaving the others.
// A bit number outside 0..15 changes nothing.
void SetBit(uint16_t& record, unsigned bit, unsigned value);
inline bool BitOf(uint16_t record, unsigned bit) { return bit < 16 && ((record >> bit) & 1u); }

// Two decimal digits as two nibbles (0..99); nullopt outside that range.
std::optional<uint8_t> ToBcd(unsigned value);
// Reads two BCD nibbles as tens × 10 + units (nibbles above 9 are taken as they are).
unsigned FromBcd(uint8_t bcd);

// Record values of records 169/170 (or 171/172) for a date: BCD(year - 2000) and BCD(month),
// BCD(day) and 0. nullopt for a date the layout cannot hold (year outside 2000..2099, month
// outside 1..12, day outside 1..31).
struct InstallationDate {
  uint16_t yearMonth;  // record 169 / 171
  uint16_t day;        // record 170 / 172
};
std::optional<InstallationDate> InstallationDateValue(int year, int month, int day);

// Number of 12 V blocks per-block voltages are converted with: 15 when the series is not 0 and
// the nominal battery voltage / 12 is 15, else 20.
int VoltageBlocks(int modelSeries, uint16_t nominalBatteryVoltage);
inline int VoltageBlocks(const ConfigContext& ctx) {
  return VoltageBlocks(ctx.ModelSeries, ctx.NominalBatteryVoltage);
}
// Stored value (hundredths of a volt per block) of a total voltage, and back; integer division.
uint16_t StoredPerBlockVoltage(unsigned totalVolts, int blocks);
unsigned ShownPerBlockVoltage(uint16_t stored, int blocks);

// ModelSubtype rule, run each time the set is shown: for a UPS the high byte of record 27 when it
// is 23, 24, 25 or 26, else 0; for a CPS the current value stays.
uint8_t ModelSubtypeFor(const ConfigRecordSet& set, uint8_t productKind, uint8_t current);

// The two records the variant step writes: record 30 := 3 for a UPS, 10 for a CPS; for a CPS
// bit 9 of record 52 := 1.
void ApplyVariantRecords(ConfigRecordSet& set, uint8_t productKind);

}  // namespace marvolen
