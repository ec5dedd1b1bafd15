// The page rules: what a control shows and enables when the user (or the show step) changes
// another.
#include "tests/editor/editor_fixture.h"

namespace marvolen::test {
namespace {

using RulesTest = EditorTest;

// ---- Basic, Advanced ----

TEST_F(RulesTest, PowerReductionText) {
  // One row is a record state and the text that the show step must put in EditPowerReduction. The
  // mode and bypass bits share one word: 0x0100 | 6 << 10 is 0x0100 | 0x1800 = 0x1900.
  struct Case {
    int series;
    uint8_t subtype;     // record 27 high byte (UPS)
    uint16_t voltage;    // record 7
    uint16_t modeFlags;  // record 29: mode and bypass bits
    bool converter;      // record 52 bit 8
    const char* text;
  };
  // Rows differ in few inputs so that a failure points at one of them. At 208 V subtype 24 gives
  // 90 but subtype 0 gives 95, so the percentage depends on the subtype as well as the voltage.
  // For subtype 24, 222 V still reduces and 225 V leaves the box empty. The 70 rows need series 1
  // or 2.
  const Case cases[] = {
      {0, 0, 230, 0x0100, true, ""},             // frequency converter, earlier series: never 70
      {0, 0, 230, 0x0100 | 6 << 10, false, ""},  // free running bypass, earlier series
      {1, 0, 230, 0x0100, true, "70"},
      {2, 0, 208, 0x0100 | 6 << 10, false, "70"},
      {0, 24, 222, 0x0100, false, "96"},
      {0, 24, 225, 0x0100, false, ""},
      {0, 24, 208, 0x0100, false, "90"},
      {0, 0, 208, 0x0100, false, "95"},
      {0, 26, 210, 0x0100, false, "87"},
      {0, 0, 200, 0x0100, false, "90"},
      {1, 23, 220, 0x0300, false, "96"}};
  for (const Case& c : cases) {
    // Load runs this function after the defaults and before ShowRecords, so the text checked below
    // comes from the show step, with no control touched.
    Load(ProductUps, c.series, [&](ConfigRecordSet& r) {
      // The subtype goes into the high byte, for example 24 << 8 = 0x1800, and the low byte
      // becomes 0.
      r[ModelCode] = static_cast<uint16_t>(c.subtype << 8);
      r[NominalVoltage] = c.voltage;
      r[ModeFlags] = c.modeFlags;
      r[PowerWalkIn] = c.converter ? 0x0100 : 0;
    });
    EXPECT_EQ(Text("EditPowerReduction"), QString::fromLatin1(c.text))
        << "series " << c.series << " subtype " << int(c.subtype) << " " << c.voltage;
  }
}

// The same rule as above, now driven by the controls. It has to run again on a change of mode, of
// bypass mode and of the typed voltage, without a gather in between.
TEST_F(RulesTest, PowerReductionFollowsTheUsersChoices) {
  Load(ProductUps, 0);
  // In series 0 neither choice gives 70; the same two picks in series 1 do.
  Pick("ComboBoxMode", 4);
  EXPECT_EQ(Text("EditPowerReduction"), "");
  Pick("ComboBoxBypassMode", 3);
  EXPECT_EQ(Text("EditPowerReduction"), "");

  // 0x1800 is subtype 24 in the high byte, whose reduction depends on the voltage.
  Load(ProductUps, 1, [](ConfigRecordSet& r) { r[ModelCode] = 0x1800; });
  Pick("ComboBoxMode", 4);
  EXPECT_EQ(Text("EditPowerReduction"), "70");
  Pick("ComboBoxMode", 0);
  EXPECT_EQ(Text("EditPowerReduction"), "");  // 230 V
  // Typing is enough to update the text; the edit is not left. 224 V is low enough for 96, while
  // the 230 V before it left the box empty.
  Type("EditVoltage", "224");
  EXPECT_EQ(Text("EditPowerReduction"), "96");
  Pick("ComboBoxBypassMode", 3);
  EXPECT_EQ(Text("EditPowerReduction"), "70");
  // The 70 of the bypass choice gives way to the voltage rule again, which still sees the typed
  // 224.
  Pick("ComboBoxBypassMode", 0);
  EXPECT_EQ(Text("EditPowerReduction"), "96");
}

// For a UPS the delay is tied to mode entry 3. Going to another mode empties the edit, but the
// record keeps its 77, so coming back shows it again.
TEST_F(RulesTest, DelayPowerOffOnlyInStandByOffForUpsAndInEveryModeForCps) {
  Load(ProductUps, 0, [](ConfigRecordSet& r) {
    r[ModeFlags] = 0x0300;
    r[PowerOffDelay] = 77;
  });
  EXPECT_TRUE(Enabled("EditDelay"));
  EXPECT_EQ(Text("EditDelay"), "77");
  Pick("ComboBoxMode", 0);
  EXPECT_FALSE(Enabled("EditDelay"));
  EXPECT_FALSE(Enabled("LabelDelay"));
  EXPECT_EQ(Text("EditDelay"), "");
  Pick("ComboBoxMode", 3);
  EXPECT_TRUE(Enabled("EditDelay"));
  EXPECT_EQ(Text("EditDelay"), "77");

  // An unset delay of 0xFFFF shows as 0, not as 65535, and none of the five modes disables the
  // edit for a CPS.
  Load(ProductCps, 0, [](ConfigRecordSet& r) { r[PowerOffDelay] = 0xFFFF; });
  for (int mode = 0; mode < 5; ++mode) {
    Pick("ComboBoxMode", mode);
    EXPECT_TRUE(Enabled("EditDelay")) << mode;
    EXPECT_EQ(Text("EditDelay"), "0") << mode;
  }
}

// A timer record holds an on flag in bit 15 and the time as decimal digits in hexadecimal places.
// The click writes the record at once; no gather is needed.
TEST_F(RulesTest, SwitchingATimerOnStartsAnUnsetRecordAtItsDefaultTime) {
  Load(ProductUps, 0, [](ConfigRecordSet& r) {
    r[TimerOn] = 0xFFFF;
    r[TimerOff] = 0xFFFF;
  });
  EXPECT_FALSE(Checked("CheckBoxTimerOn"));
  EXPECT_FALSE(Enabled("EditTimerOn"));
  Click("CheckBoxTimerOn");
  EXPECT_EQ(Text("EditTimerOn"), "00:00");
  EXPECT_TRUE(Enabled("EditTimerOn"));
  EXPECT_EQ(records[TimerOn], 0x8000);
  Click("CheckBoxTimerOff");
  EXPECT_EQ(Text("EditTimerOff"), "23:59");
  // 0x8000 for the flag plus 0x2359 for 23:59 gives 0xA359.
  EXPECT_EQ(records[TimerOff], 0xA359);
  Click("CheckBoxTimerOff");
  EXPECT_EQ(Text("EditTimerOff"), "");
  EXPECT_FALSE(Enabled("LabelHourTimerOff"));
}

// Checking a box fills its edit from the record, so a number typed but not gathered is lost when
// the box is switched off and on.
TEST_F(RulesTest, DependentBoxesShowTheRecordNotTheLastTypedValue) {
  Load(ProductUps, 0, [](ConfigRecordSet& r) {
    r[AutonomyLimit] = 0xFFFF;
    // Two values share this word: the high byte 0x32 is 50 and the low byte 0x0C is 12.
    r[RestartLoad] = 0x320C;  // load 50 %, autorestart delay 12 s
    SetBit(r[GeneralFlags], 6, 1);
  });
  Click("CheckBoxAutonomy");
  // The raw value 0xFFFF is shown as a number here, unlike the power-off delay of a CPS, which
  // shows 0.
  EXPECT_EQ(Text("EditAutonomy"), "65535");

  EXPECT_EQ(Text("EditAutorestart"), "12");
  // The 99 stays in the edit only, since nothing gathers it. The record still holds 12, which is
  // what returns below.
  Type("EditAutorestart", "99");
  Click("CheckBoxAutorestart");
  EXPECT_EQ(Text("EditAutorestart"), "");
  // The up-down position must go back to 0 along with the emptied text, or a later step would
  // start from the old number.
  EXPECT_EQ(W<UpDown>("UpDownAutorestart")->LastPosition(), 0);
  EXPECT_FALSE(Enabled("UpDownAutorestart"));
  Click("CheckBoxAutorestart");
  EXPECT_EQ(Text("EditAutorestart"), "12");
  EXPECT_TRUE(Enabled("EditAutorestart"));

  EXPECT_TRUE(Checked("CheckBoxLoad"));
  EXPECT_EQ(Text("EditLoad"), "50");
  Click("CheckBoxLoad");
  ASSERT_TRUE(Gather());
  // Switching the load limit off sets only the high byte to 0xFF. The autorestart delay in the low
  // byte, 0x0C, must survive.
  EXPECT_EQ(records[RestartLoad], 0xFF0C);
}

// The unit in the label follows the chosen condition: entry 14 counts in milliseconds, entry 2 in
// seconds.
TEST_F(RulesTest, SplitwattTimeLabel) {
  Load(ProductUps, 0);
  Pick("ComboBoxPowerShare", 14);
  EXPECT_EQ(W<QLabel>("LabelPowerShareTime")->text(), "Splitwatt time (ms)");
  Pick("ComboBoxPowerShare", 2);
  EXPECT_EQ(W<QLabel>("LabelPowerShareTime")->text(), "Splitwatt time (s)");
}

// ---- Battery ----

TEST_F(RulesTest, CapacityTotal) {
  // The total is recalculated at every change of either edit. One empty edit counts as 0, so 7 and
  // nothing give 7.
  Load(ProductUps, 0, [](ConfigRecordSet& r) {
    r[InternalCapacity] = 7;
    r[ExternalCapacity] = 0;
  });
  Type("EditExternal", "30");
  EXPECT_EQ(Text("EditTotal"), "37");
  Type("EditExternal", "");
  EXPECT_EQ(Text("EditTotal"), "7");
  EXPECT_TRUE(prompt.messages.empty());
  // Text that is not a number: the error is shown and the total keeps its text.
  Type("EditExternal", "3x");
  EXPECT_EQ(Text("EditTotal"), "7");
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].text, "'3x' is not a valid whole number.");
  EXPECT_EQ(prompt.messages[0].icon, PromptIcon::Error);
  // Two empty fields are the same case.
  Type("EditExternal", "");
  // Emptying the external edit alone gave a valid total of 7 and no message. The second message
  // comes from this line, when both edits are empty.
  W<QLineEdit>("EditInternal")->setText("");
  EXPECT_EQ(prompt.messages.size(), 2u);
}

// The internal charger record is in hundredths of an ampere, so 110 is 1.1 A. The additional
// charger is typed in whole amperes, and the sum uses the chosen decimal separator.
TEST_F(RulesTest, ChargerTotals) {
  editor->ApplyDecimalSeparator(QChar(u','));
  Load(ProductUps, 1, [](ConfigRecordSet& r) { r[InternalChargerCurrent] = 110; });
  Pick("ComboBoxInternalChargerVX1VX2", 0);
  EXPECT_EQ(Text("EditTotalCharger"), "1,1");
  Type("EditAdditionalCharger", "2");
  EXPECT_EQ(Text("EditTotalCharger"), "3,1");
  Type("EditAdditionalCharger", "");
  EXPECT_EQ(Text("EditTotalCharger"), "1,1");

  editor->ApplyDecimalSeparator(QChar(u'.'));
  Load(ProductUps, 0);
  // Entry 2 stands for 20 A here, which with the typed 5 gives 25.
  Pick("ComboBoxInternalCharger", 2);
  Type("EditAdditionalCharger", "5");
  EXPECT_EQ(Text("EditTotalCharger"), "25");
  EXPECT_TRUE(prompt.messages.empty());
  Type("EditAdditionalCharger", "five");
  // A refused text leaves the last good total standing, as with the capacities.
  EXPECT_EQ(Text("EditTotalCharger"), "25");
  ASSERT_EQ(prompt.messages.size(), 1u);
  EXPECT_EQ(prompt.messages[0].text, "'five' is not a valid whole number.");
}

TEST_F(RulesTest, CommonBatteryEmptiesAndRestoresTheTotals) {
  // Expected totals: 7 + 30 = 37 for the capacity, and 600 hundredths + 0 = 6 A for the chargers.
  Load(ProductUps, 0, [](ConfigRecordSet& r) {
    r[InternalCapacity] = 7;
    r[ExternalCapacity] = 30;
    r[InternalChargerCurrent] = 600;
    r[AdditionalChargerCurrent] = 0;
  });
  // setChecked changes the state without a user click, so the rule has to follow the state of the
  // box.
  P().CheckBoxCommon->setChecked(true);
  EXPECT_EQ(Text("EditTotal"), "");
  EXPECT_EQ(Text("EditTotalCharger"), "");
  EXPECT_FALSE(Enabled("EditTotal"));
  EXPECT_FALSE(Enabled("LabelTotalCharger"));
  P().CheckBoxCommon->setChecked(false);
  EXPECT_EQ(Text("EditTotal"), "37");
  EXPECT_EQ(Text("EditTotalCharger"), "6");
}

TEST_F(RulesTest, ChargingAlgorithmPresetsAndTheSchedule) {
  // With bit 8 set the automatic battery test is on, so the schedule row is there for the
  // algorithm to hide and bring back.
  Load(ProductUps, 0, [](ConfigRecordSet& r) { SetBit(r[GeneralFlags], 8, 1); });
  P().RadioButtonCyc->setChecked(true);
  // Hidden asks for the explicit hidden state. The fixture does not show its page control, so a
  // test of real visibility would fail for every control.
  EXPECT_TRUE(Hidden("RadioButtonHour"));
  EXPECT_TRUE(Hidden("ComboBoxMonthMinute"));
  EXPECT_FALSE(Hidden("CheckBoxAutomaticBattery"));
  EXPECT_EQ(Text("EditFloating2"), QString::fromUtf8("262 \u00F7 273"));
  P().RadioButtonTwo->setChecked(true);
  EXPECT_FALSE(Hidden("RadioButtonHour"));
  EXPECT_EQ(Text("EditRecharging2"), "286");

  struct Case {
    int series;
    uint16_t volts;
    const char* charge;
    const char* oneLevel;
  };
  // The lower values need both a later series and a battery near 180 V: series 2 at 191 V still
  // gets them, series 0 at 180 V does not. They match 15 blocks against 20, as in 273 × 15 / 20 =
  // 204.75, shown as 205.
  const Case cases[] = {{1, 180, "143 \u00F7 153", "205"},
                        {2, 191, "143 \u00F7 153", "205"},
                        {1, 240, "190 \u00F7 204", "273"},
                        {0, 180, "190 \u00F7 204", "273"}};
  for (const Case& c : cases) {
    Load(ProductUps, c.series, {}, c.volts);
    P().RadioButtonOne->setChecked(true);
    EXPECT_EQ(Text("EditCharge2"), QString::fromUtf8(c.charge)) << c.series << " " << c.volts;
    EXPECT_EQ(Text("EditRecharging2"), c.oneLevel);
    EXPECT_EQ(Text("EditFloating2"), c.oneLevel);
  }
}

// The custom voltages are stored in fifths of a volt, so 1000 shows as 200 and a typed 265 is
// gathered as 1325. The current is stored as shown.
TEST_F(RulesTest, CustomChargingValuesFromTheirRecordsAndBack) {
  Load(ProductUps, 0, [](ConfigRecordSet& r) {
    r[ChargeProfile] = kCustomChargeProfile;
    r[RechargingVoltage] = 1400;  // 280 V
    r[FloatingVoltage] = 1350;    // 270 V
    r[EndDischargeVoltage] = 1000;
    r[BatteryLowVoltage] = 1050;
    r[RechargingCurrent] = 10;
  });
  EXPECT_TRUE(Checked("RadioButtonCustom"));
  EXPECT_EQ(Text("EditRecharging1"), "280");
  EXPECT_EQ(Text("EditCharge1"), "200");
  EXPECT_EQ(Text("EditBattlow1"), "210");
  EXPECT_EQ(Text("EditRechargingCurrent1"), "10");
  Type("EditFloating1", "265");
  ASSERT_TRUE(Gather());
  EXPECT_EQ(records[FloatingVoltage], 1325);
  // Just bits 7 and 6 are compared, because the rest of the word is not part of this choice. They
  // must be 0 and 1 with the custom button chosen.
  EXPECT_EQ(records[OptionFlags] & 0xC0, 0x40);
  // Unset custom records show the lowest value of each range.
  Load(ProductUps, 0);
  EXPECT_EQ(Text("EditRecharging1"), "240");
  EXPECT_EQ(Text("EditRechargingCurrent1"), "3");
}

// Bits 15 and 14 choose the row. In the hour row, 00, the word is a number of minutes: 0x0960 =
// 2400 = 40 hours. In the others, bits 8 to 13 are the count and bits 0 to 5 the hour, both as
// decimal digits, and bits 6 and 7 are the minute entry. So 0x5085 is day row, 10 days, hour 05,
// entry 2.
TEST_F(RulesTest, ScheduleWordChoosesAndFillsARow) {
  struct Case {
    uint16_t word;
    const char* radio;
    const char* count;  // EditHour / EditDay / EditMonth
    const char* hour;
    // The hour row has no time of day, so its -1 is not compared.
    int minute;
  };
  const Case cases[] = {{0x0960, "RadioButtonHour", "40", "", -1},
                        {0x5085, "RadioButtonDay", "10", "05", 2},
                        {0xC1C7, "RadioButtonMonth", "1", "07", 3}};
  for (const Case& c : cases) {
    Load(ProductUps, 0, [&](ConfigRecordSet& r) {
      SetBit(r[GeneralFlags], 8, 1);
      r[BatteryTestSchedule] = c.word;
    });
    EXPECT_TRUE(Checked(c.radio)) << std::hex << c.word;
    const bool hour = c.word < 0x4000, day = (c.word >> 14) == 1;
    EXPECT_EQ(Text(hour ? "EditHour" : day ? "EditDay" : "EditMonth"), c.count);
    if (!hour) {
      EXPECT_EQ(Text(day ? "EditDayHour" : "EditMonthHour"), c.hour);
      EXPECT_EQ(Index(day ? "ComboBoxDayMinute" : "ComboBoxMonthMinute"), c.minute);
      EXPECT_TRUE(Enabled(day ? "LabelAtDay" : "LabelAtMonth"));
      EXPECT_EQ(Text("EditHour"), "");
      EXPECT_FALSE(Enabled("EditHour"));
    }
    ASSERT_TRUE(Gather());
    // Showing and gathering without an edit must give back the same word, bit for bit.
    EXPECT_EQ(records[BatteryTestSchedule], c.word);
  }
  // Bits 15, 14 = 1, 0: the month row stays chosen and is filled from the other bits.
  records[BatteryTestSchedule] = 0x8512;
  // Unchecking empties the schedule controls but leaves the word in the record. Checking again
  // below refills them from it: 0x8512 gives 5 months, hour 12, entry 0.
  Click("CheckBoxAutomaticBattery");
  EXPECT_FALSE(Enabled("LabelAtMonth"));
  EXPECT_FALSE(Enabled("RadioButtonDay"));
  EXPECT_EQ(Text("EditMonth"), "");
  EXPECT_EQ(Index("ComboBoxMonthMinute"), -1);
  Click("CheckBoxAutomaticBattery");
  EXPECT_TRUE(Checked("RadioButtonMonth"));
  EXPECT_EQ(Text("EditMonth"), "5");
  EXPECT_EQ(Text("EditMonthHour"), "12");
  EXPECT_EQ(Index("ComboBoxMonthMinute"), 0);
  // The user changes to a daily test.
  Click("RadioButtonDay");
  EXPECT_EQ(Text("EditMonth"), "");
  Type("EditDay", "3");
  Type("EditDayHour", "23");
  Pick("ComboBoxDayMinute", 1);
  ASSERT_TRUE(Gather());
  // 0x4000 for the day row, 0x0300 for 3 days, 0x0040 for minute entry 1 and 0x0023 for hour 23
  // add up to 0x4363.
  EXPECT_EQ(records[BatteryTestSchedule], 0x4363);
}

// The block count is the voltage divided by 12: 240 V is 20 blocks and 180 V is 15. A UPS shows
// two halves, a CPS a single number.
TEST_F(RulesTest, WithoutBatteryDisablesAndRestores) {
  const char* const batteryControls[] = {
      "EditBattLow", "UpDownAutorestartVoltage", "CheckBoxAutomaticBattery", "RadioButtonHour",
      "EditDayHour", "LabelAtMonth", "EditExternal", "LabelTotal", "ComboBoxInternalCharger"};
  Load(ProductUps, 0, [](ConfigRecordSet& r) { r[BatteryVoltage] = 240; });
  EXPECT_EQ(Text("EditBattVoltage"), "240 + 240");
  EXPECT_EQ(Text("EditBattNumber"), "20 + 20");
  P().CheckBoxWithout->setChecked(true);
  EXPECT_EQ(Text("EditBattVoltage"), "0 + 0");
  EXPECT_EQ(Text("EditBattNumber"), "0 + 0");
  for (const char* name : batteryControls) EXPECT_FALSE(Enabled(name)) << name;
  P().CheckBoxWithout->setChecked(false);
  EXPECT_EQ(Text("EditBattVoltage"), "240 + 240");
  EXPECT_TRUE(Enabled("EditBattLow"));
  EXPECT_TRUE(Enabled("EditExternal"));
  EXPECT_TRUE(Enabled("CheckBoxAutomaticBattery"));

  // Bit 12 makes the show step start with the box checked. Unchecking it below therefore is a real
  // change that fires the rule.
  Load(ProductCps, 1, [](ConfigRecordSet& r) { SetBit(r[PowerWalkIn], 12, 1); }, 180);
  EXPECT_EQ(Text("EditBattVoltage"), "0");
  EXPECT_EQ(Text("EditBattNumber"), "0");
  P().CheckBoxWithout->setChecked(false);
  EXPECT_EQ(Text("EditBattVoltage"), "180");
  EXPECT_EQ(Text("EditBattNumber"), "15");
}

// ---- External I-O ----

TEST_F(RulesTest, WithNoCardChosenTheEightOutputPanelShows) {
  // No Load has run, so the panel rule is called directly on the state the fixture leaves.
  P().UpdateIoCardPanel();
  EXPECT_FALSE(Hidden("GroupBoxOutputZ8A"));
  EXPECT_TRUE(Hidden("GroupBoxOutputZ4A"));
  P().RadioButtonZ4A->setChecked(true);  // level 0: the program, not the user, can change it
  EXPECT_TRUE(Hidden("GroupBoxOutputZ8A"));
  EXPECT_FALSE(Hidden("GroupBoxOutputZ4A"));
}

// An output counts as unset when its high byte is 0xFF, so 0xFF12 is replaced too and its low byte
// is dropped. The show step writes the defaults into the records, before any gather.
TEST_F(RulesTest, UnsetOutputsGetTheProductsDefaults) {
  Load(ProductCps, 0, [](ConfigRecordSet& r) {
    r[OptionFlags] = 0x0400;
    r[RelayOutput1] = 0xFFFF;
    r[RelayOutput7] = 0xFF12;
  });
  EXPECT_EQ(records[RelayOutput1], 0x1E00);
  EXPECT_EQ(records[RelayOutput7], 0x2000);
  EXPECT_EQ(W<QComboBox>("ComboBoxOut1")->currentText(), "Emergency only switch");
  EXPECT_EQ(W<QComboBox>("ComboBoxLogic1")->currentText(), "Normal OFF");
  EXPECT_FALSE(Enabled("ComboBoxLogic1"));
  EXPECT_EQ(Text("EditDelay1"), "0.12");  // a delay of 0 shows (and saves) the least, 0.12 s
  // The up-down counts in hundredths of a second, so 12 to 500 is 0.12 s to 5.00 s.
  EXPECT_EQ(W<UpDown>("UpDownDelay1")->Minimum(), 12);
  EXPECT_EQ(W<UpDown>("UpDownDelay1")->Maximum(), 500);
  EXPECT_EQ(W<QComboBox>("ComboBoxOut7")->currentText(), "Deep discharge protection");

  Load(ProductUps, 0, [](ConfigRecordSet& r) {
    r[OptionFlags] = 0;
    r[RelayOutput1] = 0xFFFF;
  });
  EXPECT_EQ(records[RelayOutput1], 0x0000);
  EXPECT_EQ(W<QComboBox>("ComboBoxOut1")->currentText(), "Battery low");
  EXPECT_EQ(Text("EditDelay1"), "0");
  EXPECT_TRUE(Enabled("ComboBoxLogic1"));
}

// The low byte counts steps of 20 ms for this output function: 0x19 = 25 steps = 0.50 s.
TEST_F(RulesTest, EmergencySwitchDelayInHundredthsOfASecond) {
  Load(ProductCps, 0, [](ConfigRecordSet& r) {
    r[OptionFlags] = 0x0400;
    r[RelayOutput1] = 0x1E19;
  });
  EXPECT_EQ(Text("EditDelay1"), "0.50");
  struct Step {
    const char* typed;
    const char* shown;
  };
  // The rows share one edit, so their order matters: "12" and "x" fall back to the value of the
  // row before. "0" and "9.9" go to the nearest limit instead.
  const Step steps[] = {{"3", "3.00"}, {"1.5", "1.50"}, {"12", "1.50"}, {"0", "0.12"},
                        {"9.9", "5.00"}, {"x", "5.00"}, {"0.7", "0.70"}};
  for (const Step& s : steps) {
    Type("EditDelay1", QString::fromLatin1(s.typed));
    // The text is checked and reformatted when the edit loses the focus, not while it is typed.
    Leave("EditDelay1");
    EXPECT_EQ(Text("EditDelay1"), s.shown) << s.typed;
  }
  // One step is 0.02 s, the resolution of the record, so that a stepped value can be stored
  // exactly.
  W<UpDown>("UpDownDelay1")->Step(+1);
  EXPECT_EQ(Text("EditDelay1"), "0.72");
  ASSERT_TRUE(Gather());
  EXPECT_EQ(records[RelayOutput1], 0x1E24);  // 0.72 s = 36 steps of 20 ms

  // Switching away at 5.00 s brings the delay back to the seconds range.
  Type("EditDelay1", "5");
  Leave("EditDelay1");
  Pick("ComboBoxOut1", 2);
  // The position 500 is above the 255 that the seconds range allows, so it is cut to 255 and
  // gathered as 0xFF below entry 2.
  EXPECT_EQ(Text("EditDelay1"), "255");
  EXPECT_TRUE(Enabled("ComboBoxLogic1"));
  EXPECT_EQ(W<UpDown>("UpDownDelay1")->Maximum(), 255);
  ASSERT_TRUE(Gather());
  EXPECT_EQ(records[RelayOutput1], 0x02FF);
}

// The same word as in the test above, but for a UPS the low byte is plain seconds: 0x19 shows as
// 25, and a typed 3 is neither reformatted nor limited to 0.12.
TEST_F(RulesTest, EntryThirtyOfAUpsOutputHasNoSpecialDelay) {
  Load(ProductUps, 0, [](ConfigRecordSet& r) {
    r[OptionFlags] = 0;
    r[RelayOutput2] = 0x1E19;
  });
  EXPECT_EQ(W<QComboBox>("ComboBoxOut2")->currentText(), "---");
  EXPECT_EQ(Text("EditDelay2"), "25");
  Type("EditDelay2", "3");
  Leave("EditDelay2");
  EXPECT_EQ(Text("EditDelay2"), "3");
  ASSERT_TRUE(Gather());
  EXPECT_EQ(records[RelayOutput2], 0x1E03);
}

// The low four bits hold the input entry, here 4, and bits 4 and 5 hold the two boxes. Another
// entry clears and disables the boxes on screen; the record keeps its bits, so entry 4 brings the
// check back.
TEST_F(RulesTest, GeModeCheckBoxes) {
  Load(ProductUps, 0, [](ConfigRecordSet& r) { r[InputContact] = 0x0A14; });
  EXPECT_TRUE(Checked("CheckBoxBatteryOff"));
  EXPECT_FALSE(Checked("CheckBoxDisableByp"));
  EXPECT_TRUE(Enabled("CheckBoxDisableByp"));
  Pick("ComboBoxInput1", 1);
  EXPECT_FALSE(Checked("CheckBoxBatteryOff"));
  EXPECT_FALSE(Enabled("CheckBoxBatteryOff"));
  Pick("ComboBoxInput1", 4);
  EXPECT_TRUE(Checked("CheckBoxBatteryOff"));
  Click("CheckBoxDisableByp");
  ASSERT_TRUE(Gather());
  // The click adds bit 5: 0x14 | 0x20 = 0x34. The high byte 0x0A stays as it was.
  EXPECT_EQ(records[InputContact], 0x0A34);
  Pick("ComboBoxInput1", 2);
  ASSERT_TRUE(Gather());
  EXPECT_EQ(records[InputContact], 0x0A32);  // bits 4 and 5 are written only in GE mode
}

// ---- Service ----

TEST_F(RulesTest, NominalPower) {
  struct Case {
    uint16_t record;
    int series;
    uint8_t subtype;
    const char* kva;
    const char* kw;
    const char* factor;
  };
  // The low byte is the power in kVA: 0x0A = 10, 0x0B = 11. The factor is 0.9, or 1 for series 1
  // or subtype 24, so 11 × 0.9 = 9.9 kW. A power of 0 shows a factor of 0. With a low byte of 0xFF
  // the reduced power stands in: 8000 VA and 6400 W give 8, 6.4 and 0.8.
  const Case cases[] = {{0xA90A, 0, 0, "10", "9", "0.9"},  {0xA90A, 1, 0, "10", "10", "1"},
                        {0xA90A, 0, 23, "10", "9", "0.9"}, {0xA90A, 0, 24, "10", "10", "1"},
                        {0xA90B, 0, 0, "11", "9.9", "0.9"}, {0xA900, 0, 0, "0", "0", "0"},
                        {0xFFFF, 0, 0, "8", "6.4", "0.8"},  {0xA9FF, 0, 0, "8", "6.4", "0.8"}};
  for (const Case& c : cases) {
    Load(ProductUps, c.series, [&](ConfigRecordSet& r) {
      r[NominalPower] = c.record;
      r[ModelCode] = static_cast<uint16_t>(c.subtype << 8);
      SetReducedPowerVa(r, 8000);
      SetReducedPowerW(r, 6400);
    });
    EXPECT_EQ(Text("EditPowerKVANominal"), c.kva) << std::hex << c.record;
    EXPECT_EQ(Text("EditPowerKWNominal"), c.kw) << std::hex << c.record;
    EXPECT_EQ(Text("EditPowerFactorNominal"), c.factor) << std::hex << c.record;
    EXPECT_EQ(Text("EditPowerFactorReduced"), "0.8");
  }
}

// The power records are gathered under a condition: ServicePowerEdited, which leaving an edit
// sets. Typing alone does not set it.
TEST_F(RulesTest, ReducedPowerFactorAndThePowerCondition) {
  editor->ApplyDecimalSeparator(QChar(u','));
  Load(ProductUps, 0, [](ConfigRecordSet& r) { r[NominalPower] = 0xA90A; });
  // Cleared after the load so that the flag seen later comes from leaving the edit.
  context.ServicePowerEdited = 0;
  EXPECT_EQ(Text("EditPowerKWReduced"), "0");
  Type("EditPowerKVAReduced", "100");
  Type("EditPowerKWReduced", "72,6");
  // Not left yet: the power records are not gathered.
  const ConfigRecordSet before = records;
  ASSERT_TRUE(Gather());
  // Compared one by one so that a failure names the record that was written too early.
  for (int no : {1, 2, 57, 58, 166}) EXPECT_EQ(records[no], before[no]) << no;

  Leave("EditPowerKWReduced");
  EXPECT_EQ(context.ServicePowerEdited, 1);
  // 72.6 / 100 = 0.726, rounded to two places and shown with the comma.
  EXPECT_EQ(Text("EditPowerFactorReduced"), "0,73");
  ASSERT_TRUE(Gather());
  // The edits are in kVA and kW, the records in VA and W, so 72,6 becomes 72600.
  EXPECT_EQ(ReducedPowerVa(records), 100000u);
  EXPECT_EQ(ReducedPowerW(records), 72600u);
  EXPECT_EQ(records[NominalPower], 0xA90A);

  // With no apparent power there is nothing to divide by, and the factor shows 0.
  Type("EditPowerKVAReduced", "");
  Leave("EditPowerKVAReduced");
  EXPECT_EQ(Text("EditPowerFactorReduced"), "0");
  Type("EditPowerKVAReduced", "8");
  Type("EditPowerKWReduced", "6.4");  // not a number with the comma separator
  Leave("EditPowerKWReduced");
  // The refused number must not give a factor; 6.4 / 8 would have shown 0,8.
  EXPECT_EQ(Text("EditPowerFactorReduced"), "0");
  ASSERT_FALSE(prompt.messages.empty());
  EXPECT_EQ(prompt.messages.back().text, "'6.4' is not a valid number.");
}

}  // namespace
}  // namespace marvolen::test
