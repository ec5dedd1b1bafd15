/*
 * Checks the conversions between raw 16-bit records and what they mean: schedules, timers, power
 * values, modes, I/O card fields and dates. Many tests decode a value, compare its fields, and
 * encode them again to get the same bits back. Others start from words with the neighbouring bits
 * set, to show that writing one field leaves the rest alone. Values that do not fit their bits
 * must be refused, and unset records, often 0xFFFF, must be told apart from real ones.
 */
#include "config/record_codecs.h"

#include <gtest/gtest.h>

namespace marvolen {
namespace {

TEST(Schedule, DecodeTable) {
  // Bits 14-15 choose the form: 00 is a period in minutes, 01 days, 11 a day of the month. In the
  // last two, bits 8-13 hold the count and bits 0-5 the hour, both in BCD, and bits 6-7 the
  // quarter hour. 0x5085 is form 01, count 0x10 = 10, and low byte 0x85 with quarter 2 and hour 5,
  // so 05:30.
  const struct {
    uint16_t value;
    ScheduleForm form;
    unsigned hours, count, hour, minuteItem;
    const char* text;
  } table[] = {
      {2400, ScheduleForm::EveryHours, 40, 0, 0, 0, "every 40 h"},
      {0x0960, ScheduleForm::EveryHours, 40, 0, 0, 0, "every 40 h"},
      {0x4512, ScheduleForm::EveryDays, 0, 5, 12, 0, "every 5 days at 12:00"},
      {0x5085, ScheduleForm::EveryDays, 0, 10, 5, 2, "every 10 days at 05:30"},
      {0xC1C7, ScheduleForm::DayOfMonth, 0, 1, 7, 3, "day 1 of every month at 07:45"},
      {0xC552, ScheduleForm::DayOfMonth, 0, 5, 12, 1, "day 5 of every month at 12:15"},
      {0x7923, ScheduleForm::EveryDays, 0, 39, 23, 0, "every 39 days at 23:00"},
      {0x8512, ScheduleForm::NoForm, 0, 5, 12, 0, "no form chosen (bits 15-14 = 10)"},
  };
  for (const auto& t : table) {
    const TestSchedule s = DecodeSchedule(t.value);
    EXPECT_EQ(s.form, t.form) << std::hex << t.value;
    if (t.form == ScheduleForm::EveryHours) {
      EXPECT_EQ(s.hours, t.hours) << std::hex << t.value;
    } else {
      EXPECT_EQ(s.count, t.count) << std::hex << t.value;
      EXPECT_EQ(s.hour, t.hour) << std::hex << t.value;
      EXPECT_EQ(s.minuteItem, t.minuteItem) << std::hex << t.value;
    }
    EXPECT_EQ(DescribeSchedule(t.value), t.text);
    // A value without a form has no encoding, so the way back is tested for the other rows.
    if (t.form != ScheduleForm::NoForm) {
      const auto back = EncodeSchedule(s);
      ASSERT_TRUE(back) << std::hex << t.value;
      EXPECT_EQ(*back, t.value) << std::hex << t.value;
    }
  }
}

TEST(Schedule, EncodeFormsAndLimits) {
  TestSchedule s;
  s.form = ScheduleForm::EveryHours;
  s.hours = 1;
  EXPECT_EQ(EncodeSchedule(s), 60);
  s.hours = 273;
  // 273 * 60 is just below the 14-bit limit of 16383. 274 hours would be 16440 and run into the
  // form bits.
  EXPECT_EQ(EncodeSchedule(s), 16380);  // stays inside bits 0-13
  s.hours = 274;
  EXPECT_FALSE(EncodeSchedule(s));

  s.form = ScheduleForm::EveryDays;
  s.count = 10;
  s.hour = 5;
  s.minuteItem = 2;
  EXPECT_EQ(EncodeSchedule(s), 0x5085);
  s.form = ScheduleForm::DayOfMonth;
  s.count = 28;
  s.hour = 0;
  s.minuteItem = 3;
  // The form bits 11 and day 28 as BCD 0x28 make 0xE8; quarter 3 in bits 6-7 with hour 0 makes
  // 0xC0.
  EXPECT_EQ(EncodeSchedule(s), 0xE8C0);
  // Six bits of BCD end at 39, and 40 would need a seventh. The same holds for the hour below.
  s.count = 40;
  EXPECT_FALSE(EncodeSchedule(s));
  s.count = 5;
  s.minuteItem = 4;
  EXPECT_FALSE(EncodeSchedule(s));
  s.minuteItem = 0;
  s.hour = 40;
  EXPECT_FALSE(EncodeSchedule(s));
  s.form = ScheduleForm::NoForm;
  // Hour, count and minutes are valid again here, so the refusal comes from the form alone.
  s.hour = 1;
  EXPECT_FALSE(EncodeSchedule(s));
}

TEST(Timer, DecodeTextAndSwitchOn) {
  // Bit 15 set means off; the other bits are the time in BCD and are kept while the timer is off.
  // The text prints the digits as they stand, so the unset 0xFFFF without bit 15 shows as "7F:FF".
  const struct { uint16_t value; bool on; unsigned hour, minute; const char* text; const char* shown; } table[] = {
      {0xFFFF, false, 0, 0, "7F:FF", "off"},  // unset record: off
      {0x8000, false, 0, 0, "00:00", "off"},
      {0xA359, false, 23, 59, "23:59", "off"},
      {0x0730, true, 7, 30, "07:30", "07:30"},
      {0x2359, true, 23, 59, "23:59", "23:59"},
  };
  for (const auto& t : table) {
    const DailyTimer d = DecodeTimer(t.value);
    EXPECT_EQ(d.on, t.on) << std::hex << t.value;
    EXPECT_EQ(TimerText(t.value), t.text);
    EXPECT_EQ(DescribeTimer(t.value), t.shown);
    if (t.value != 0xFFFF) {
      EXPECT_EQ(d.hour, t.hour);
      EXPECT_EQ(d.minute, t.minute);
    }
  }
  // An unset timer gets a starting time, 00:00 for on and 23:59 for off, with bit 15 still set. A
  // timer that already holds a time keeps it.
  EXPECT_EQ(TimerSwitchOnStart(TimerOn, 0xFFFF), 0x8000);
  EXPECT_EQ(TimerSwitchOnStart(TimerOff, 0xFFFF), 0xA359);
  EXPECT_EQ(TimerSwitchOnStart(TimerOn, 0x8730), 0x8730);
  EXPECT_EQ(TimerText(TimerSwitchOnStart(TimerOn, 0xFFFF)), "00:00");
  EXPECT_EQ(TimerText(TimerSwitchOnStart(TimerOff, 0xFFFF)), "23:59");

  EXPECT_EQ(EncodeTimer(7, 30), 0x0730);
  EXPECT_EQ(EncodeTimer(23, 59), 0x2359);
  EXPECT_FALSE(EncodeTimer(24, 0));
  EXPECT_FALSE(EncodeTimer(0, 60));
  EXPECT_EQ(TimerFromText("12:45"), 0x1245);
  EXPECT_EQ(TimerFromText("00:00"), 0x0000);
  EXPECT_FALSE(TimerFromText("1245"));
  EXPECT_FALSE(TimerFromText("12.45"));
  EXPECT_EQ(TimerSwitchedOff(0x0730), 0x8730);
}

TEST(Pairs, ThirtyTwoBitValues) {
  ConfigRecordSet s;
  SetReducedPowerVa(s, 250000);
  SetReducedPowerW(s, 0xFFFFFFFFu);
  EXPECT_EQ(s[ReducedPowerVaHigh], 3);
  // 250000 is 3 * 65536 + 53392, split over a high and a low record. The value with all bits set
  // checks that the halves join without a sign.
  EXPECT_EQ(s[ReducedPowerVaLow], 250000 - 3 * 65536);
  EXPECT_EQ(ReducedPowerVa(s), 250000u);
  EXPECT_EQ(ReducedPowerW(s), 0xFFFFFFFFu);
}

// The high byte 0xA9 marks the low byte as a power in kVA. Zero is a valid power, while a low byte
// of 0xFF or another marker gives no value.
TEST(NominalPowerEntry, Marker) {
  EXPECT_EQ(NominalPowerKva(0xA90A), 10u);
  EXPECT_EQ(NominalPowerKva(0xA900), 0u);
  EXPECT_FALSE(NominalPowerKva(0xA9FF));
  EXPECT_FALSE(NominalPowerKva(0xFFFF));
  EXPECT_FALSE(NominalPowerKva(0xA80A));
  EXPECT_EQ(EncodeNominalPower(10), 0xA90A);
  EXPECT_FALSE(EncodeNominalPower(256));
}

TEST(Modes, OperatingModeBothWays) {
  // bits 8-9 value → index, with record 52 bit 8 choosing "Frequency converter".
  EXPECT_EQ(OperatingModeIndex(0x0000, 0), 2);
  EXPECT_EQ(OperatingModeIndex(0x0100, 0), 0);
  EXPECT_EQ(OperatingModeIndex(0x0100, 0x0100), 4);
  EXPECT_EQ(OperatingModeIndex(0x0200, 0x0100), 1);
  EXPECT_EQ(OperatingModeIndex(0x0300, 0), 3);
  for (int index = 0; index <= 4; ++index) {
    // Bits 8-9 start cleared with their neighbours set, and the converter bit starts set. Index 0
    // therefore reads back correctly only if the setter clears that bit.
    uint16_t m = 0xFCFF, w = 0x0100;
    SetOperatingMode(m, w, index, ProductUps);
    EXPECT_EQ(OperatingModeIndex(m, w), index);
    EXPECT_EQ(m & 0xFCFF, 0xFCFF);  // other bits kept
  }
  // On a CPS index 4 cannot set the converter bit, so it reads back as "On line".
  uint16_t m = 0, w = 0x0100;
  SetOperatingMode(m, w, 4, ProductCps);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(OperatingModeIndex(m, w), 0);
}

TEST(Modes, BypassMode) {
  // Indexed by the value of bits 10-13. 2 and 3 mean the same, as do 6 and 7; from 8 on the top
  // bit alone decides; 4 and 5 have no mode.
  const std::optional<int> expect[16] = {0, 1, 2, 2, std::nullopt, std::nullopt, 3, 3,
                                         4, 4, 4, 4, 4, 4, 4, 4};
  for (unsigned v = 0; v < 16; ++v)
    EXPECT_EQ(BypassModeIndex(static_cast<uint16_t>(v << 10 | 0xC3FF)), expect[v]) << v;
  for (int index = 0; index <= 4; ++index) {
    // Starting from all ones shows that the old field is cleared before the new one is written. No
    // index at all clears it to 0, which reads back as index 0.
    const uint16_t r = WithBypassMode(0xFFFF, index);
    EXPECT_EQ(BypassModeIndex(r), index);
    EXPECT_EQ(r & 0xC3FF, 0xC3FF);
  }
  EXPECT_EQ(WithBypassMode(0xFFFF, std::nullopt), 0xC3FF);
}

// With 0xFFFF in the first value, bits 6-7 of the second decide. Bit 6 means two levels even when
// bit 7 is set too; bit 7 alone means cyclic.
TEST(Charging, AlgorithmFromRecords) {
  EXPECT_EQ(ChargingAlgorithmOf(0xB6E5, 0), ChargingAlgorithm::Custom);
  EXPECT_EQ(ChargingAlgorithmOf(0xFFFF, 0x0000), ChargingAlgorithm::OneLevel);
  EXPECT_EQ(ChargingAlgorithmOf(0xFFFF, 0x0040), ChargingAlgorithm::TwoLevel);
  EXPECT_EQ(ChargingAlgorithmOf(0xFFFF, 0x0080), ChargingAlgorithm::Cyclic);
  EXPECT_EQ(ChargingAlgorithmOf(0xFFFF, 0x00C0), ChargingAlgorithm::TwoLevel);
}

TEST(IoCardFields, OutputModes) {
  const OutputModeFields f = DecodeOutputModes(0x4123);
  // The four-bit fields do not follow the output numbers: from the lowest up they belong to
  // outputs 3, 1, 2 and 4. The second argument of the encoder replaces the top field with 0xF.
  EXPECT_EQ(f.output3, 3);
  EXPECT_EQ(f.output1, 2);
  EXPECT_EQ(f.output2, 1);
  EXPECT_EQ(f.output4, 4);
  EXPECT_EQ(EncodeOutputModes(f, false), 0x4123);
  EXPECT_EQ(EncodeOutputModes(f, true), 0xF123);
}

// Two different bits with opposite senses are involved. Bit 8 set means four outputs, for a UPS
// and for a CPS of series 1; bit 10 set means eight, for a CPS of series 0. WithIoCard takes no
// series and writes bit 10 for a CPS.
TEST(IoCardFields, CardChoiceByProductAndSeries) {
  EXPECT_EQ(IoCardOf(0x0100, ProductUps, 0), IoCard::FourOutput);
  EXPECT_EQ(IoCardOf(0x0000, ProductUps, 1), IoCard::EightOutput);
  EXPECT_EQ(IoCardOf(0x0100, ProductCps, 1), IoCard::FourOutput);
  EXPECT_EQ(IoCardOf(0x0400, ProductCps, 1), IoCard::EightOutput);  // bit 8 clear
  EXPECT_EQ(IoCardOf(0x0400, ProductCps, 0), IoCard::EightOutput);
  EXPECT_EQ(IoCardOf(0x0100, ProductCps, 0), IoCard::FourOutput);   // bit 10 clear
  EXPECT_EQ(WithIoCard(0x0000, IoCard::FourOutput, ProductUps), 0x0100);
  EXPECT_EQ(WithIoCard(0xFFFF, IoCard::EightOutput, ProductUps), 0xFEFF);
  EXPECT_EQ(WithIoCard(0x0000, IoCard::EightOutput, ProductCps), 0x0400);
  EXPECT_EQ(WithIoCard(0xFFFF, IoCard::FourOutput, ProductCps), 0xFBFF);
}

TEST(IoCardFields, InputContact) {
  InputContactFields f = DecodeInputContact(0x1807);
  EXPECT_EQ(f.function, 7);
  // The high byte counts steps of 20 ms: 0x18 is 24, so 480 ms.
  EXPECT_EQ(f.delayMs, 480u);
  f = DecodeInputContact(0xFF0F);  // function 15 reads as 7, delay 255 as 480 ms
  EXPECT_EQ(f.function, 7);
  EXPECT_EQ(f.delayMs, 480u);
  EXPECT_EQ(EncodeInputContact(0xFF0F, f), 0x1807);
  // 0xFA is 250 steps, 5000 ms. The low byte 0x34 has function 4 in bits 0-3 and both flags in
  // bits 4-5.
  f = DecodeInputContact(0xFA34);
  EXPECT_EQ(f.function, 4);
  EXPECT_TRUE(f.batteryChargerOff);
  EXPECT_TRUE(f.disableBypass);
  EXPECT_EQ(f.delayMs, 5000u);
  EXPECT_EQ(EncodeInputContact(0x00C0, f), 0xFAF4);  // bits 6-7 kept
  f.function = 2;  // bits 4-5 only written with GE mode
  f.batteryChargerOff = false;
  // With function 2 the old bits 4-5 stay set, although batteryChargerOff is now false.
  EXPECT_EQ(EncodeInputContact(0x0030, f) & 0x30, 0x30);
}

TEST(IoCardFields, RelayOutputs) {
  // Bit 15 is normalOn, the seven bits below it are the function (0x1E = 30), and the low byte is
  // the delay. A high byte of 0xFF means the output is not set.
  RelayOutputFields f = DecodeRelayOutput(0x9E19);
  EXPECT_TRUE(f.set);
  EXPECT_EQ(f.function, 30);
  EXPECT_TRUE(f.normalOn);
  EXPECT_EQ(f.delay, 25);
  EXPECT_FALSE(DecodeRelayOutput(0xFF00).set);
  EXPECT_TRUE(RelayDelayIn20ms(1, 30, ProductCps));
  EXPECT_FALSE(RelayDelayIn20ms(5, 30, ProductCps));
  EXPECT_FALSE(RelayDelayIn20ms(1, 30, ProductUps));
  // CPS emergency switch: position in hundredths of a second, stored in 20 ms steps.
  EXPECT_EQ(EncodeRelayOutput(1, 30, false, 50, ProductCps), 0x1E19);
  EXPECT_EQ(EncodeRelayOutput(5, 19, true, 200, ProductCps), 0x93C8);
  EXPECT_EQ(EncodeRelayOutput(1, 30, false, 50, ProductUps), 0x1E32);

  ConfigRecordSet s;
  s.records.fill(0xFFFF);
  s[RelayOutput3] = 0x0102;  // set: kept
  ApplyRelayOutputDefaults(s, ProductCps);
  EXPECT_EQ(s[RelayOutput1], 0x1E00);
  EXPECT_EQ(s[RelayOutput3], 0x0102);
  EXPECT_EQ(s[RelayOutput8], 0x1F00);
  // The high byte alone marks a record as unset, so the defaults also overwrite the 0x12 in the
  // low byte.
  s.records.fill(0xFF12);
  ApplyRelayOutputDefaults(s, ProductUps);
  const uint16_t ups[8] = {0x0000, 0x0100, 0x0300, 0x0200, 0x0F00, 0x1300, 0x0600, 0x0500};
  for (int n = 0; n < 8; ++n) EXPECT_EQ(s[RelayOutput1 + n], ups[n]) << n;
}

TEST(IoCardFields, RepoInput) {
  const RepoInputFields f = DecodeRepoInput(0x9601);
  EXPECT_EQ(f.function, 1);
  EXPECT_EQ(f.delayMs, 3000u);
  EXPECT_EQ(EncodeRepoInput(f), 0x9601);
}

TEST(Dates, Decode) {
  EXPECT_FALSE(DecodeInstallationDate(0xFFFF, 0xFFFF));
  // Year and month are BCD in the first record, the day is BCD in the high byte of the second:
  // 0x24, 0x06 and 0x05.
  const auto d = DecodeInstallationDate(0x2406, 0x0500);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->year, 2024u);
  EXPECT_EQ(d->month, 6u);
  EXPECT_EQ(d->day, 5u);
}

}  // namespace
}  // namespace marvolen
