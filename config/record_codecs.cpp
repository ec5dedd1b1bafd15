/*
 * Converts 16-bit configuration records into separate fields, list indexes or text, and packs such
 * choices back into record values. The functions keep no state between calls: most take a value
 * and return a result, while a few write through a record or set reference. Refusal differs by
 * encoder: schedules, timers and nominal power return nullopt when out of range, whereas delays
 * are clamped and small fields masked. Where part of a record belongs to other settings, the
 * writer needs its current value so those bits survive.
 */
#include "config/record_codecs.h"

#include "config/record_fields.h"

#include <cstdio>

#include "config/record_bits.h"

namespace marvolen {

// ---- Schedule ----

TestSchedule DecodeSchedule(uint16_t value) {
  // Bits 15-14 choose the form, but every field is filled whatever the form, so the caller must
  // look at form first. For example 0x4783 gives EveryDays, count 7, hour 3, minuteItem 2.
  TestSchedule s;
  switch (value >> 14) {
    case 0: s.form = ScheduleForm::EveryHours; break;
    case 1: s.form = ScheduleForm::EveryDays; break;
    case 3: s.form = ScheduleForm::DayOfMonth; break;
    default: s.form = ScheduleForm::NoForm; break;
  }
  // EveryHours stores the interval multiplied by 60 across the whole value; a remainder is
  // dropped, so 90 reads as 1 hour.
  s.hours = value / 60u;
  s.count = ((value >> 12) & 0x3u) * 10u + ((value >> 8) & 0xFu);
  s.hour = ((value >> 4) & 0x3u) * 10u + (value & 0xFu);
  s.minuteItem = (value >> 6) & 0x3u;
  return s;
}

// NoForm gives nullopt, so a record whose top bits are 10 cannot be rebuilt from its decoded
// fields; keep the raw value to preserve it.
std::optional<uint16_t> EncodeSchedule(const TestSchedule& s) {
  switch (s.form) {
    case ScheduleForm::EveryHours:
      if (s.hours > kMaxScheduleHours) return std::nullopt;
      return static_cast<uint16_t>(s.hours * 60u);
    case ScheduleForm::EveryDays:
    case ScheduleForm::DayOfMonth: {
      if (s.count > kMaxScheduleBcd || s.hour > kMaxScheduleBcd || s.minuteItem > 3) return std::nullopt;
      const unsigned low = s.minuteItem * 64u + (s.hour / 10u) * 16u + s.hour % 10u;
      const unsigned high = (s.count / 10u) * 16u + s.count % 10u;
      unsigned v = high << 8 | low;
      // Both calendar forms need bit 14. DayOfMonth adds bit 15 to make 11, since bit 15 alone
      // would decode as NoForm.
      v |= 0x4000u;
      if (s.form == ScheduleForm::DayOfMonth) v |= 0x8000u;
      return static_cast<uint16_t>(v);
    }
    case ScheduleForm::NoForm:
      break;
  }
  return std::nullopt;
}

std::string DescribeSchedule(uint16_t value) {
  const TestSchedule s = DecodeSchedule(value);
  char buf[96];
  switch (s.form) {
    case ScheduleForm::EveryHours:
      std::snprintf(buf, sizeof buf, "every %u h", s.hours);
      break;
    case ScheduleForm::EveryDays:
      std::snprintf(buf, sizeof buf, "every %u days at %02u:%02u", s.count, s.hour,
                    MinuteOfItem(s.minuteItem));
      break;
    case ScheduleForm::DayOfMonth:
      std::snprintf(buf, sizeof buf, "day %u of every month at %02u:%02u", s.count, s.hour,
                    MinuteOfItem(s.minuteItem));
      break;
    case ScheduleForm::NoForm:
      std::snprintf(buf, sizeof buf, "no form chosen (bits 15-14 = 10)");
      break;
  }
  return buf;
}

// ---- Timers ----

DailyTimer DecodeTimer(uint16_t value) {
  DailyTimer t;
  // Bit 15 is inverted: set means off. The hour mask below leaves it out, so an off timer keeps
  // its time: 0x8730 is off with 07:30 stored.
  t.on = (value & 0x8000u) == 0;
  t.hour = ((value >> 12) & 0x7u) * 10u + ((value >> 8) & 0xFu);
  t.minute = ((value >> 4) & 0xFu) * 10u + (value & 0xFu);
  return t;
}

std::string TimerText(uint16_t value) {
  char buf[8];
  // Digits are printed in hex, so a nibble above 9 stays visible instead of being carried: 0x0A00
  // shows as "0A:00".
  std::snprintf(buf, sizeof buf, "%01X%01X:%01X%01X", (value >> 12) & 0x7u, (value >> 8) & 0xFu,
                (value >> 4) & 0xFu, value & 0xFu);
  return buf;
}

std::optional<uint16_t> EncodeTimer(unsigned hour, unsigned minute) {
  if (hour > 23 || minute > 59) return std::nullopt;
  // The range check must come before these dereferences. It also keeps the tens digit of the hour
  // at 2 or less, leaving bit 15 clear, so the result reads as on.
  return static_cast<uint16_t>(*ToBcd(hour) << 8 | *ToBcd(minute));
}

std::optional<uint16_t> TimerFromText(std::string_view text) {
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  // Subtracting 0x30 turns an ASCII digit into its value, and each pair is packed as two nibbles:
  // "07:30" gives 0x0730.
  auto d = [&text](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(text[i])) - 0x30u; };
  const unsigned high = (d(0) * 16u + d(1)) & 0xFFu;
  const unsigned low = (d(3) * 16u + d(4)) & 0xFFu;
  return static_cast<uint16_t>(high << 8 | low);
}

uint16_t TimerSwitchOnStart(int recordNo, uint16_t value) {
  // Only 0xFFFF is replaced. 0xA359 is 23:59 and 0x8000 is 00:00, both with the off bit still set.
  if (value != 0xFFFF) return value;
  return recordNo == TimerOff ? 0xA359 : 0x8000;
}

std::string DescribeTimer(uint16_t value) {
  if (value & 0x8000u) return "off";
  return TimerText(value);
}

// ---- 32-bit pairs, nominal power ----

void SetReducedPowerVa(ConfigRecordSet& s, uint32_t va) { PutPairValue(s, fields::kReducedPowerVa, va); }

void SetReducedPowerW(ConfigRecordSet& s, uint32_t w) { PutPairValue(s, fields::kReducedPowerW, w); }

std::optional<unsigned> NominalPowerKva(uint16_t value) {
  // The high byte must hold the marker for the low byte to count as a power; a low byte of 0xFF
  // also means no value.
  if ((value >> 8) != kNominalPowerMarker || (value & 0xFFu) == 0xFFu) return std::nullopt;
  return value & 0xFFu;
}

std::optional<uint16_t> EncodeNominalPower(unsigned kva) {
  if (kva > 255) return std::nullopt;
  return static_cast<uint16_t>(kNominalPowerMarker << 8 | kva);
}

// ---- Modes ----

int OperatingModeIndex(uint16_t modeFlags, uint16_t powerWalkIn) {
  // Indexes 0 and 4 share the same two mode bits and differ only by the converter flag in the
  // other record, so both records are needed.
  switch ((modeFlags >> 8) & 0x3u) {
    case 0: return 2;
    case 1: return BitOf(powerWalkIn, bits::kFrequencyConverter.bit) ? 4 : 0;
    case 2: return 1;
    default: return 3;
  }
}

void SetOperatingMode(uint16_t& modeFlags, uint16_t& powerWalkIn, int index, uint8_t productKind) {
  // Inverse of OperatingModeIndex; rows are in index order and must change together with its
  // cases.
  static const unsigned kBits[5][2] = {{1, 0}, {0, 1}, {0, 0}, {1, 1}, {1, 0}};  // bit 8, bit 9
  if (index < 0 || index > 4) return;
  SetBit(modeFlags, 8, kBits[index][0]);
  SetBit(modeFlags, 9, kBits[index][1]);
  // Written on every accepted call, so leaving index 4 clears the flag. Index 4 on another product
  // kind clears it too and reads back as 0.
  SetBit(powerWalkIn, bits::kFrequencyConverter.bit, index == 4 && productKind == ProductUps);
}

std::optional<int> BypassModeIndex(uint16_t modeFlags) {
  // Bits 10-13 are matched loosely: with the top one set the lower three are ignored, so 0x2400
  // yields 9 and index 4. Patterns 4 and 5 match no mode.
  const unsigned v = (modeFlags >> 10) & 0xFu;
  if (v >= 8) return 4;
  switch (v) {
    case 0: return 0;
    case 1: return 1;
    case 2: case 3: return 2;
    case 6: case 7: return 3;
    default: return std::nullopt;
  }
}

uint16_t WithBypassMode(uint16_t modeFlags, std::optional<int> index) {
  unsigned bits = 0;
  if (index) {
    switch (*index) {
      case 1: bits = 0x1; break;
      case 2: bits = 0x2; break;
      case 3: bits = 0x6; break;
      case 4: bits = 0x8; break;
      default: bits = 0; break;
    }
  }
  // Only bits 10-13 change, and each index has one fixed pattern: 0x0C00 reads as index 2 and is
  // written back as 0x0800. No index, or an unlisted one, clears all four.
  return static_cast<uint16_t>((modeFlags & ~(0xFu << 10)) | bits << 10);
}

ChargingAlgorithm ChargingAlgorithmOf(uint16_t chargeProfile, uint16_t optionFlags) {
  // The custom profile is tested first because it overrides whatever bits 6-7 say.
  if (chargeProfile == kCustomChargeProfile) return ChargingAlgorithm::Custom;
  switch ((optionFlags >> 6) & 0x3u) {
    case 0: return ChargingAlgorithm::OneLevel;
    case 2: return ChargingAlgorithm::Cyclic;
    // Patterns 1 and 3 both land here, so bit 6 wins over the cyclic bit.
    default: return ChargingAlgorithm::TwoLevel;
  }
}

// ---- I/O card ----

OutputModeFields DecodeOutputModes(uint16_t value) {
  // Nibbles are not in output order: from the lowest they are outputs 3, 1, 2, 4. 0x4213 therefore
  // gives each output its own number.
  OutputModeFields f;
  f.output3 = value & 0xFu;
  f.output1 = (value >> 4) & 0xFu;
  f.output2 = (value >> 8) & 0xFu;
  f.output4 = (value >> 12) & 0xFu;
  return f;
}

uint16_t EncodeOutputModes(const OutputModeFields& f, bool output4Fixed) {
  const unsigned out4 = output4Fixed ? 0xFu : (f.output4 & 0xFu);
  return static_cast<uint16_t>(out4 << 12 | (f.output2 & 0xFu) << 8 | (f.output1 & 0xFu) << 4 |
                               (f.output3 & 0xFu));
}

IoCard IoCardOf(uint16_t optionFlags, uint8_t productKind, int modelSeries) {
  // The two flags have opposite senses: bit 10 set means eight outputs, bit 8 set means four.
  if (productKind == ProductCps && modelSeries == 0)
    return BitOf(optionFlags, 10) ? IoCard::EightOutput : IoCard::FourOutput;
  return BitOf(optionFlags, 8) ? IoCard::FourOutput : IoCard::EightOutput;
}

uint16_t WithIoCard(uint16_t optionFlags, IoCard card, uint8_t productKind) {
  if (productKind == ProductCps)
    SetBit(optionFlags, 10, card != IoCard::FourOutput);
  else
    SetBit(optionFlags, 8, card == IoCard::FourOutput);
  return optionFlags;
}

InputContactFields DecodeInputContact(uint16_t value) {
  InputContactFields f;
  const unsigned fn = value & 0xFu;
  // 0xF and 7 are both reported as function 7.
  f.function = static_cast<uint8_t>(fn == 0xF ? 7 : fn);
  f.batteryChargerOff = BitOf(value, 4);
  f.disableBypass = BitOf(value, 5);
  const unsigned high = value >> 8;
  // High bytes 251 to 255 do not scale; they all read as 480 ms.
  f.delayMs = high <= 250 ? high * kDelayStepMs : 480u;
  return f;
}

uint16_t EncodeInputContact(uint16_t current, const InputContactFields& f) {
  // Bits 4-7 come from the current record. The two flags overwrite bits 4 and 5 only for the GE
  // mode function; for other functions the stored bits stay and the flags passed in are ignored.
  uint16_t v = static_cast<uint16_t>((current & 0x00F0u) | (f.function & 0xFu));
  if ((f.function & 0xFu) == kInputFunctionGeMode) {
    SetBit(v, 4, f.batteryChargerOff);
    SetBit(v, 5, f.disableBypass);
  }
  unsigned steps = f.delayMs / kDelayStepMs;
  // Without this cap, 256 steps would shift out of the 16 bits and be stored as 0.
  if (steps > 255) steps = 255;
  return static_cast<uint16_t>(steps << 8 | (v & 0xFFu));
}

RelayOutputFields DecodeRelayOutput(uint16_t value) {
  RelayOutputFields f;
  // A high byte of 0xFF marks an output never set; function and normalOn are still filled then, so
  // check set first. 0x9305 gives function 19, normalOn, delay 5.
  f.set = (value >> 8) != 0xFF;
  f.function = (value >> 8) & 0x3Fu;
  f.normalOn = BitOf(value, 15);
  f.delay = value & 0xFFu;
  return f;
}

bool RelayDelayIn20ms(int output, uint8_t function, uint8_t productKind) {
  return output >= 1 && output <= 4 && productKind == ProductCps &&
         function == kRelayFunctionEmergencySwitch;
}

uint16_t EncodeRelayOutput(int output, uint8_t function, bool normalOn, unsigned delayPosition,
                           uint8_t productKind) {
  // In the 20 ms case two positions make one stored unit, so position 50 stores 25. The limit is
  // applied after halving.
  unsigned delay = RelayDelayIn20ms(output, function, productKind) ? delayPosition / 2u
                                                                   : delayPosition;
  if (delay > kRelayDelayMaxSeconds) delay = kRelayDelayMaxSeconds;
  uint16_t v = static_cast<uint16_t>((function & 0x3Fu) << 8 | delay);
  SetBit(v, 15, normalOn);
  return v;
}

uint16_t RelayOutputDefault(int output, uint8_t productKind) {
  static const uint16_t kUps[8] = {0x0000, 0x0100, 0x0300, 0x0200, 0x0F00, 0x1300, 0x0600, 0x0500};
  static const uint16_t kCps[8] = {0x1E00, 0x1300, 0x0500, 0x0300, 0x0F00, 0x0200, 0x2000, 0x1F00};
  // An output outside 1 to 8 gets the value that DecodeRelayOutput reports as not set.
  if (output < 1 || output > 8) return 0xFFFF;
  return productKind == ProductCps ? kCps[output - 1] : kUps[output - 1];
}

void ApplyRelayOutputDefaults(ConfigRecordSet& set, uint8_t productKind) {
  for (int n = 1; n <= 8; ++n) {
    uint16_t& r = set[RelayOutput1 + n - 1];
    // Tests the high byte alone, so 0xFF05 is replaced too. No default has that high byte, so a
    // second run changes nothing.
    if ((r >> 8) == 0xFF) r = RelayOutputDefault(n, productKind);
  }
}

RepoInputFields DecodeRepoInput(uint16_t value) {
  RepoInputFields f;
  f.function = value & 0xFFu;
  f.delayMs = (value >> 8) * kDelayStepMs;
  return f;
}

uint16_t EncodeRepoInput(const RepoInputFields& f) {
  unsigned steps = f.delayMs / kDelayStepMs;
  if (steps > 255) steps = 255;
  return static_cast<uint16_t>(steps << 8 | f.function);
}

std::optional<CalendarDate> DecodeInstallationDate(uint16_t yearMonth, uint16_t day) {
  // Both records must be 0xFFFF to mean no date. The day sits in the high byte of its record:
  // 0x2403 with 0x1500 is 15 March 2024.
  if (yearMonth == 0xFFFF && day == 0xFFFF) return std::nullopt;
  CalendarDate d;
  d.year = 2000u + FromBcd(static_cast<uint8_t>(yearMonth >> 8));
  d.month = FromBcd(static_cast<uint8_t>(yearMonth & 0xFFu));
  d.day = FromBcd(static_cast<uint8_t>(day >> 8));
  return d;
}

}  // namespace marvolen
