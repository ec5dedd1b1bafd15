// Show and gather: records into controls and back, by the mapping of each page.
#include "tests/editor/editor_fixture.h"

namespace marvolen::test {
namespace {

using ShowGatherTest = EditorTest;

// A well-formed set shows and gathers back unchanged, kept bits included. Show's own changes
// (record 208, unset outputs) happen before the snapshot.
TEST_F(ShowGatherTest, WellFormedSetsGatherBackUnchangedWithKeptBits) {
  struct Case {
    const char* name;
    uint8_t kind;
    int series;
    uint16_t batteryVolts;
  };
  const Case cases[] = {{"UPS series 0", ProductUps, 0, 240},
                        {"CPS series 1", ProductCps, 1, 180},
                        {"UPS series 2", ProductUps, 2, 240},
                        {"CPS series 0", ProductCps, 0, 240}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.kind, c.series, [&c](ConfigRecordSet& r) {
      r[NominalVoltage] = 0x5AE6;            // high byte kept
      r[GeneralFlags] = 0x9C5E | 0x1C20;     // kept bits 5, 10-12 set; high sensibility
      r[ModeFlags] = 0x800F | 0x4000 | 0x0300 | (6 << 10) | 0x00D0;  // kept bits 0-3, 14
      r[BatteryLowTime] = 0x7712;            // high byte kept
      r[AutonomyLimit] = 1200;
      r[RestartLoad] = 0x5A0C;
      r[PowerOffDelay] = 77;
      r[SyncSettings] = 0x0305;
      r[PowerWalkIn] = 0xEC00 | 0x0200;      // kept bits 10, 11, 13-15; separated bypass
      // Kept bits 3, 9, 11-15; cyclic charging where the series offers it; card bits.
      r[OptionFlags] = static_cast<uint16_t>(0xFA08 | (c.series == 0 ? 0x0080 : 0) | 0x0103);
      // Output 4 of the 4-output card is fixed on a CPS of the VX series.
      r[OutputModes] = c.kind == ProductCps && c.series != 0 ? 0xF213 : 0x5213;
      r[SplitwattDelay] = 9;
      r[InternalCapacity] = 12;
      r[ExternalCapacity] = 20;
      r[AdditionalChargerCurrent] = 300;
      r[BatteryTestSchedule] = 0xC1C7;
      r[InputContact] = 0x32C4 | 0x0030;     // GE mode, both GE bits, kept bits 6-7
      r[PowerWalkInDelay] = 0x3378;          // high byte kept
      r[PanelLock] = 0x5001;
      r[RelayOutput1 + 2] = 0x8F07;
      r[TimerOn] = 0x0730;
      r[TimerOff] = 0x9945;                  // off: only bit 15 matters
      r[RepoInput] = 0x1402;
    }, c.batteryVolts);
    const ConfigRecordSet shown = records;
    ASSERT_TRUE(Gather());
    for (int no = 0; no < kRecordCount; ++no)
      EXPECT_EQ(records[no], shown[no]) << "record " << no;
    EXPECT_TRUE(prompt.messages.empty());
  }
}

// Every control that stands for one bit of one record, with the record and the bit written out
// here as numbers (not taken from the code's own names): a set with only that bit changed shows
// on the control, and the control changed by the user gathers exactly that bit.
TEST_F(ShowGatherTest, EachSingleBitFlagShowsAndGathersItsOwnBit) {
  enum Kind { Check, List, Synch };
  struct Case {
    const char* control;
    int record;
    unsigned bit;
    bool inverted;     // the control is on when the bit is clear
    Kind kind = Check;
    int listIndex = 1;  // Synch: the item of ComboBoxEnableSynch that goes with the bit
    std::optional<uint16_t> base = std::nullopt;  // the record's other bits, else the default
  };
  const Case cases[] = {
      {"ComboBoxFreq", 28, 4, false, List},
      {"CheckBoxAutorestart", 28, 6, false},
      {"CheckBoxAutopoweroff", 28, 7, false},
      {"CheckBoxAutomaticBattery", 28, 8, false},
      {"CheckBoxBuzzer", 28, 9, false},
      {"CheckBoxEnableSynch", 28, 13, false, Synch, 1},  // "Automatic"
      {"CheckBoxEnableTemp", 29, 4, false},
      {"CheckBoxEnableSynch", 29, 5, false, Synch, 0},   // "Fixed"
      {"ComboBoxSlot1", 29, 6, false, List},
      {"ComboBoxSlot2", 29, 7, false, List},
      {"CheckBoxCommon", 29, 15, false},
      {"CheckBoxSeparated", 52, 9, false},
      {"CheckBoxWithout", 52, 12, false},
      {"CheckBoxEnableConfig", 53, 0, false},
      {"CheckBoxEnableCommand", 53, 1, false},
      {"CheckBoxEnableAutoSystem", 53, 2, true},
      {"CheckBoxSynchFilter", 53, 4, true},
      {"CheckBoxInputFilter", 53, 5, true},
      {"CheckBoxBatteryOff", 167, 4, false, Check, 1, 0x1804},  // input 3 in "GE mode"
      {"CheckBoxDisableByp", 167, 5, false, Check, 1, 0x1804},
      {"CheckBoxTimerOn", 190, 15, true, Check, 1, 0x0730},
      {"CheckBoxTimerOff", 191, 15, true, Check, 1, 0x2200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " record " + std::to_string(c.record) + " bit " +
                 std::to_string(c.bit));
    const uint16_t mask = static_cast<uint16_t>(1u << c.bit);
    const auto load = [&](bool bitSet) {
      Load(ProductUps, 0, [&](ConfigRecordSet& r) {
        if (c.base) r[c.record] = *c.base;
        r[c.record] = static_cast<uint16_t>(bitSet ? r[c.record] | mask : r[c.record] & ~mask);
      });
    };
    const auto on = [&] {
      switch (c.kind) {
        case List: return Index(c.control) == 1;
        case Synch: return Checked(c.control) && Index("ComboBoxEnableSynch") == c.listIndex;
        case Check: break;
      }
      return Checked(c.control);
    };
    load(false);
    EXPECT_EQ(on(), c.inverted);
    load(true);
    EXPECT_EQ(on(), !c.inverted);

    // Gathered unchanged, the bit stays clear; with the control turned to the other state by
    // the user, the record differs in that bit and no other.
    load(false);
    ASSERT_TRUE(Gather());
    const uint16_t unchanged = records[c.record];
    EXPECT_EQ(unchanged & mask, 0);
    load(false);
    switch (c.kind) {
      case List: Pick(c.control, 1); break;
      case Synch:
        W<QCheckBox>(c.control)->setChecked(true);
        Pick("ComboBoxEnableSynch", c.listIndex);
        break;
      case Check: W<QCheckBox>(c.control)->setChecked(!c.inverted); break;
    }
    ASSERT_TRUE(Gather());
    EXPECT_EQ(records[c.record], unchanged | mask);
  }
}

TEST_F(ShowGatherTest, OperatingModeIndexBothWays) {
  struct Case {
    uint16_t modeBits;  // record 29 bits 8-9
    bool converter;     // record 52 bit 8
    int index;
    const char* upsText;
  };
  const Case cases[] = {{0x0000, false, 2, "Quelt active"},
                        {0x0100, false, 0, "On line"},
                        {0x0100, true, 4, "Frequency converter"},
                        {0x0200, false, 1, "Eco mode"},
                        {0x0300, true, 3, "Stand by off"}};
  for (const Case& c : cases) {
    Load(ProductUps, 0, [&](ConfigRecordSet& r) {
      r[ModeFlags] = static_cast<uint16_t>(0x000F | c.modeBits);
      r[PowerWalkIn] = c.converter ? 0x0100 : 0;
    });
    EXPECT_EQ(Index("ComboBoxMode"), c.index) << c.modeBits;
    EXPECT_EQ(W<QComboBox>("ComboBoxMode")->currentText(), QString::fromLatin1(c.upsText));
  }
  // Index → bits 8-9 of record 29 and bit 8 of record 52 (set only for a UPS converter).
  const uint16_t bits[5] = {0x0100, 0x0200, 0x0000, 0x0300, 0x0100};
  for (uint8_t kind : {ProductUps, ProductCps}) {
    for (int index = 0; index < 5; ++index) {
      Load(kind, 0);
      Pick("ComboBoxMode", index);
      ASSERT_TRUE(Gather());
      EXPECT_EQ(records[ModeFlags] & 0x0300, bits[index]) << index;
      EXPECT_EQ(BitOf(records[PowerWalkIn], 8), index == 4 && kind == ProductUps) << index;
    }
  }
}

TEST_F(ShowGatherTest, FrequencyConverterGatheredOnCpsClearsTheConverterBit) {
  Load(ProductCps, 0, [](ConfigRecordSet& r) {
    r[ModeFlags] = 0x0100;
    SetBit(r[PowerWalkIn], 8, 1);
  });
  EXPECT_EQ(Index("ComboBoxMode"), 4);
  ASSERT_TRUE(Gather());
  EXPECT_FALSE(BitOf(records[PowerWalkIn], 8));
  editor->ShowRecords();
  EXPECT_EQ(Index("ComboBoxMode"), 0);
}

TEST_F(ShowGatherTest, NominalVoltage) {
  struct Case {
    uint16_t record;
    const char* radio;
    const char* editText;
    bool editEnabled;
    uint16_t gathered;
  };
  const Case cases[] = {{0xFFE6, "RadioButtonNominal", "230", true, 0xFFE6},
                        {0x12D0, "RadioButtonNominal208", "220", false, 0x12D0},
                        {0x34D2, "RadioButtonNominal200", "220", false, 0x34C8}};
  for (const Case& c : cases) {
    Load(ProductUps, 0, [&](ConfigRecordSet& r) { r[NominalVoltage] = c.record; });
    EXPECT_TRUE(Checked(c.radio)) << c.radio;
    EXPECT_EQ(Text("EditVoltage"), c.editText);
    EXPECT_EQ(Enabled("EditVoltage"), c.editEnabled);
    EXPECT_EQ(Enabled("UpDownVoltage"), c.editEnabled);
    ASSERT_TRUE(Gather());
    EXPECT_EQ(records[NominalVoltage], c.gathered) << std::hex << c.record;
  }
  // The user picks another voltage with the spin button.
  Load(ProductUps, 0);
  W<UpDown>("UpDownVoltage")->Step(+1);
  ASSERT_TRUE(Gather());
  EXPECT_EQ(records[NominalVoltage] & 0xFF, 231);
}

TEST_F(ShowGatherTest, BypassModeIndexAndBits) {
  const int expected[16] = {0, 1, 2, 2, -1, -1, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4};
  for (unsigned v = 0; v < 16; ++v) {
    Load(ProductUps, 0, [&](ConfigRecordSet& r) { r[ModeFlags] = static_cast<uint16_t>(0x4105 | v << 10); });
    EXPECT_EQ(Index("ComboBoxBypassMode"), expected[v]) << v;
  }
  // v = 4 leaves no selection; gathering it writes bits 10-13 as 0 and keeps the rest.
  Load(ProductUps, 0, [](ConfigRecordSet& r) { r[ModeFlags] = 0x4105 | 4 << 10; });
  ASSERT_TRUE(Gather());
  EXPECT_EQ(records[ModeFlags], 0x4105);
  const uint16_t bits[5] = {0x0, 0x1, 0x2, 0x6, 0x8};
  for (int index = 0; index < 5; ++index) {
    Pick("ComboBoxBypassMode", index);
    ASSERT_TRUE(Gather());
    EXPECT_EQ((records[ModeFlags] >> 10) & 0xF, bits[index]) << index;
  }
}

TEST_F(ShowGatherTest, InternalChargerLists) {
  struct Case {
    int series;
    uint16_t record;
    const char* shownList;
    int index;
    uint16_t gathered;
  };
  const Case cases[] = {{0, 5000, "ComboBoxInternalCharger", 4, 5000},
                        {0, 3000, "ComboBoxInternalCharger", 0, 600},
                        {0, 1000, "ComboBoxInternalCharger", 1, 1000},
                        {1, 600, "ComboBoxInternalChargerVX1VX2", 1, 600},
                        {1, 110, "ComboBoxInternalChargerVX1VX2", 0, 110},
                        {2, 3000, "ComboBoxInternalChargerVX1VX2", 0, 110}};
  for (const Case& c : cases) {
    Load(ProductUps, c.series, [&](ConfigRecordSet& r) { r[InternalChargerCurrent] = c.record; });
    EXPECT_FALSE(Hidden(c.shownList));
    EXPECT_EQ(Index(c.shownList), c.index) << c.record;
    ASSERT_TRUE(Gather());
    EXPECT_EQ(records[InternalChargerCurrent], c.gathered) << c.record;
  }
  // The "1,1" entry of a comma locale gathers as 110 too.
  editor->ApplyDecimalSeparator(QChar(u','));
  Load(ProductUps, 1, [](ConfigRecordSet& r) { r[InternalChargerCurrent] = 110; });
  EXPECT_EQ(W<QComboBox>("ComboBoxInternalChargerVX1VX2")->currentText(), "1,1");
  ASSERT_TRUE(Gather());
  EXPECT_EQ(records[InternalChargerCurrent], 110);
}

TEST_F(ShowGatherTest, InputDelayAndFunction) {
  Load(ProductUps, 0, [](ConfigRecordSet& r) { r[InputContact] = 0xFF0F; });
  EXPECT_EQ(Text("EditInputDelay"), "480");
  EXPECT_EQ(Index("ComboBoxInput1"), 7);  // 0xF reads as entry 7
  ASSERT_TRUE(Gather());
  EXPECT_EQ(records[InputContact], 0x1807);
  Type("EditInputDelay", "5000");
  ASSERT_TRUE(Gather());
  EXPECT_EQ(records[InputContact] >> 8, 250);
}

TEST_F(ShowGatherTest, SplitwattDelayInMillisecondsForTheEmergencyCondition) {
  Load(ProductUps, 0, [](ConfigRecordSet& r) {
    r[GeneralFlags] = static_cast<uint16_t>((r[GeneralFlags] & ~0xFu) | 14);
    r[SplitwattDelay] = 7;
  });
  EXPECT_EQ(Text("EditPowerShare"), "140");
  Type("EditPowerShare", "1000");
  ASSERT_TRUE(Gather());
  EXPECT_EQ(records[SplitwattDelay], 50);
  editor->ShowRecords();
  EXPECT_EQ(Text("EditPowerShare"), "1000");
  Pick("ComboBoxPowerShare", 3);
  Type("EditPowerShare", "1000");
  ASSERT_TRUE(Gather());
  EXPECT_EQ(records[SplitwattDelay], 1000);
}

TEST_F(ShowGatherTest, IoCardRadioAndItsBit) {
  // A CPS of the VX series with bit 8 clear shows the hidden 8-output button as on; gathering
  // then sets bit 10.
  Load(ProductCps, 1, [](ConfigRecordSet& r) { r[OptionFlags] = 0x0000; });
  EXPECT_TRUE(Checked("RadioButtonZ8A"));
  EXPECT_TRUE(Hidden("RadioButtonZ8A"));
  ASSERT_TRUE(Gather());
  EXPECT_EQ(records[OptionFlags] & 0x0500, 0x0400);

  struct Case {
    uint8_t kind;
    int series;
    uint16_t option;
    const char* on;
    const char* caption;
  };
  const Case cases[] = {
      {ProductUps, 0, 0x0100, "RadioButtonZ4A", "Relvio Z4A / Z4B [4 out]"},
      {ProductUps, 1, 0x0000, "RadioButtonZ8A", "Relvio Z4B [4 out]"},
      {ProductCps, 0, 0x0400, "RadioButtonZ8A", "Relvio Z4A / Z4B [4 out]"},
      {ProductCps, 0, 0x0100, "RadioButtonZ4A", "Relvio Z4A / Z4B [4 out]"},
      {ProductCps, 2, 0x0100, "RadioButtonZ4A", "Relvio Z4B [4 out]"}};
  for (const Case& c : cases) {
    Load(c.kind, c.series, [&](ConfigRecordSet& r) { r[OptionFlags] = c.option; });
    EXPECT_TRUE(Checked(c.on)) << c.option;
    EXPECT_EQ(W<QRadioButton>("RadioButtonZ4A")->text(), c.caption);
    EXPECT_EQ(Hidden("GroupBoxInputAddVX1VX2"), c.series == 0);
    EXPECT_EQ(Hidden("ComboBoxOutputMode4VX1VX2"), !(c.kind == ProductCps && c.series != 0));
    EXPECT_EQ(Hidden("ComboBoxOutputMode4"), c.kind == ProductCps && c.series != 0);
  }
  // The user switches the card: UPS bit 8, CPS bit 10 (set for the 8-output card).
  Load(ProductUps, 0, [](ConfigRecordSet& r) { r[OptionFlags] = 0; });
  Click("RadioButtonZ4A");
  ASSERT_TRUE(Gather());
  EXPECT_EQ(records[OptionFlags], 0x0100);
}

TEST_F(ShowGatherTest, RemoteEmergencyInputOfTheVxSeries) {
  Load(ProductUps, 1, [](ConfigRecordSet& r) { r[RepoInput] = 0xFFFF; });
  EXPECT_EQ(records[RepoInput], kRepoInputDefault);  // show's own change
  EXPECT_EQ(Index("ComboBoxREPO"), 1);
  EXPECT_EQ(Text("EditDelayREPO"), "3000");
  Pick("ComboBoxREPO", 3);
  Type("EditDelayREPO", "1000");
  ASSERT_TRUE(Gather());
  EXPECT_EQ(records[RepoInput], 0x3203);
  // The earlier series neither shows nor gathers it.
  Load(ProductUps, 0, [](ConfigRecordSet& r) { r[RepoInput] = 0xFFFF; });
  ASSERT_TRUE(Gather());
  EXPECT_EQ(records[RepoInput], 0xFFFF);
}

TEST_F(ShowGatherTest, TimersGatherTheTypedTimeOrSwitchOff) {
  Load(ProductUps, 0, [](ConfigRecordSet& r) {
    r[TimerOn] = 0x8730;
    r[TimerOff] = 0x1200;
  });
  EXPECT_FALSE(Checked("CheckBoxTimerOn"));
  EXPECT_EQ(Text("EditTimerOff"), "12:00");
  Click("CheckBoxTimerOn");
  EXPECT_EQ(Text("EditTimerOn"), "07:30");
  Type("EditTimerOn", "21:45");
  Click("CheckBoxTimerOff");
  ASSERT_TRUE(Gather());
  EXPECT_EQ(records[TimerOn], 0x2145);
  EXPECT_EQ(records[TimerOff], 0x9200);
}

TEST_F(ShowGatherTest, ATextThatIsNotANumberStopsTheGatherAndChangesNothing) {
  struct Case {
    const char* edit;
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"EditExternal", "12a",
       "External battery capacity: '12a' is not a valid whole number. (page \"Battery\")"},
      {"EditMinimum", "",
       "Bypass OK minimum threshold: An empty field is not a valid whole number. (page \"Bypass\")"},
      {"EditAutonomy", "70000",
       "Autonomy limitation must be between 0 and 65535: '70000' is out of range. (page \"Advanced\")"},
      {"EditTimerOn", "1a:00", "Timer on format is not valid! (page \"Basic\")"},
      // Values of up-down controls outside their range are refused, not brought to a limit.
      {"EditBattLow", "300",
       "Battery low time must be between 0 and 255: '300' is out of range. (page \"Battery\")"},
      {"EditDelay5", "300",
       "Delay of output 5 must be between 0 and 255: '300' is out of range. (page \"External I-O\")"},
      {"EditDelay5", "1.5", "Delay of output 5: '1.5' is not a valid whole number. (page \"External I-O\")"},
      {"EditInputDelay", "6000",
       "Input delay must be between 0 and 5000: '6000' is out of range. (page \"External I-O\")"},
      {"EditVoltage", "250",
       "Nominal voltage must be between 220 and 240: '250' is out of range. (page \"Basic\")"},
      {"EditPowerDelay", "2",
       "Power walk in start delay must be between 3 and 120: '2' is out of range. (page \"Advanced\")"}};
  for (const Case& c : cases) {
    Load(ProductUps, 0, [](ConfigRecordSet& r) {
      r[AutonomyLimit] = 10;
      r[TimerOn] = 0x0100;
      SetBit(r[OptionFlags], 8, 0);  // the 8-output card, whose outputs are gathered
    });
    prompt.messages.clear();
    Pick("ComboBoxMode", 3);  // a change that would be gathered
    Type(c.edit, QString::fromLatin1(c.text));
    const ConfigRecordSet before = records;
    EXPECT_FALSE(Gather()) << c.edit;
    EXPECT_TRUE(records == before) << c.edit;
    ASSERT_FALSE(prompt.messages.empty());
    EXPECT_EQ(prompt.messages.back().text, QString::fromLatin1(c.message));
    EXPECT_EQ(prompt.messages.back().icon, PromptIcon::Error);
    EXPECT_EQ(prompt.messages.back().caption, "Marvolen");
  }
}

TEST_F(ShowGatherTest, OutputRecordsOfTheOtherCardAreNotTakenFromAnEarlierSet) {
  // An 8-output set first, then a 4-output set whose output records differ: gathering the second
  // keeps its own output records.
  Load(ProductUps, 0, [](ConfigRecordSet& r) { SetBit(r[OptionFlags], 8, 0); });
  Load(ProductUps, 0, [](ConfigRecordSet& r) {
    SetBit(r[OptionFlags], 8, 1);
    r[RelayOutput1] = 0x8405;
    r[RelayOutput8] = 0xFFFF;
    r[OutputModes] = 0x1234;
  });
  ASSERT_TRUE(Gather());
  EXPECT_EQ(records[RelayOutput1], 0x8405);
  EXPECT_EQ(records[RelayOutput8], 0xFFFF);
  EXPECT_EQ(records[OutputModes], 0x1234);
}

}  // namespace
}  // namespace marvolen::test
