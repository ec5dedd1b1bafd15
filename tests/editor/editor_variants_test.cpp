// Device variants (UPS and CPS lists and wording, VX series layout) and access levels.
#include <QSignalSpy>

#include "tests/editor/editor_fixture.h"

namespace marvolen::test {
namespace {

using VariantsTest = EditorTest;

// Each test drives the editor through the fixture and then looks up widgets by object name to see
// what changed. A fill switches lists, captions and some records to one product, Load shows a
// record set for a given product and series, and ApplyAccessLevel decides which controls are
// enabled. The three overlap on the same widgets, so the order of calls matters: a level applied
// after a load or a fill settles states that those calls left behind. Several tests switch product
// or series on one editor, which also proves that nothing of the earlier variant stays.
TEST_F(VariantsTest, ListFillsWriteEntriesThirtyToThirtyFourOnce) {
  // The lists already hold 35 entries before any fill here, so the counts after the fills tell
  // replacing from appending.
  for (int n = 1; n <= 8; ++n)
    EXPECT_EQ(W<QComboBox>(QByteArray("ComboBoxOut" + QByteArray::number(n)).constData())->count(), 35);
  // The fills have to write over entries 30 to 34. If each appended its five entries instead,
  // three fills would leave 35 + 15 = 50.
  editor->FillCpsVariantLists();
  editor->FillUpsVariantLists();
  editor->FillCpsVariantLists();
  for (int n = 1; n <= 8; ++n) {
    QComboBox* out = W<QComboBox>(QByteArray("ComboBoxOut" + QByteArray::number(n)).constData());
    EXPECT_EQ(out->count(), 35) << n;
    // Outputs 5 to 8 get a placeholder at index 30 rather than one entry less, so entries 31 to 34
    // keep the same index in all eight lists.
    EXPECT_EQ(out->itemText(30), n <= 4 ? "Emergency only switch" : "---") << n;
    EXPECT_EQ(out->itemText(31), "Battery circuit fault");
    EXPECT_EQ(out->itemText(32), "Deep discharge protection");
    EXPECT_EQ(out->itemText(34), "SWBAT open cmd x ROFF");
  }
  EXPECT_EQ(W<QComboBox>("ComboBoxMode")->itemText(3), "Emergency only");
  EXPECT_EQ(W<QComboBox>("ComboBoxInput1")->itemText(5), "System test");
  EXPECT_EQ(W<QComboBox>("ComboBoxInput1")->count(), 11);
  editor->FillUpsVariantLists();
  EXPECT_EQ(W<QComboBox>("ComboBoxOut1")->itemText(30), "---");
  EXPECT_EQ(W<QComboBox>("ComboBoxOut1")->itemText(33), "SWBAT open cmd x EPO");
  EXPECT_EQ(W<QComboBox>("ComboBoxMode")->count(), 5);
  EXPECT_EQ(W<QComboBox>("ComboBoxMode")->itemText(4), "Frequency converter");
  EXPECT_EQ(W<QComboBox>("ComboBoxInput1")->itemText(5), "Battery test");
}

// The window's action captions follow the same change (FormConfigTest,
// ActionCaptionsFollowTheProductOfTheEditor): the editor announces the product kind.
TEST_F(VariantsTest, CaptionsOfPagesFollowTheProductAndTheChangeIsAnnounced) {
  // The spy records only what is emitted after it is built, so it has to exist before the first
  // fill.
  QSignalSpy announced(editor.get(), &ConfigEditor::ProductKindChanged);
  editor->FillCpsVariantLists();
  EXPECT_EQ(tabs->tabText(tabs->indexOf(tabs->findChild<QWidget*>("BattTestTab"))), "System Test");
  EXPECT_EQ(tabs->findChild<QCheckBox*>("CheckBoxAutomaticBattery")->text(), "Automatic system test");
  EXPECT_EQ(context.ProductKind, ProductCps);
  editor->FillUpsVariantLists();
  EXPECT_EQ(tabs->tabText(tabs->indexOf(tabs->findChild<QWidget*>("BattTestTab"))), "Battery Test");
  EXPECT_EQ(tabs->findChild<QCheckBox*>("CheckBoxAutomaticBattery")->text(), "Automatic battery test");
  EXPECT_EQ(context.ProductKind, ProductUps);
  // The checks below index into the spy, so a missing announcement must end the test here.
  ASSERT_EQ(announced.count(), 2);
  EXPECT_EQ(announced[0][0].toInt(), ProductCps);
  EXPECT_EQ(announced[1][0].toInt(), ProductUps);
}

TEST_F(VariantsTest, BatteryLowTimeAndItsMinimumByProduct) {
  // The loaded 3 lies below the CPS minimum of 10, so the edit can't show it as it is.
  Load(ProductCps, 0, [](ConfigRecordSet& r) { r[BatteryLowTime] = 0x0003; });
  EXPECT_EQ(W<UpDown>("UpDownBattLow")->Minimum(), 10);
  EXPECT_EQ(Text("EditBattLow"), "10");  // the up-down's position stays inside its range
  editor->FillCpsVariantLists();
  // The fill changes the record itself, not just the display: 3 becomes 10, and bit 9 of
  // PowerWalkIn is set along with it.
  EXPECT_EQ(records[BatteryLowTime], 10);
  EXPECT_TRUE(BitOf(records[PowerWalkIn], 9));
  // Showing the records again has to give the same text, now that record and edit both hold 10.
  editor->ShowRecords();
  EXPECT_EQ(Text("EditBattLow"), "10");
  editor->FillUpsVariantLists();
  // Back on UPS the record holds the loaded 3 again, which fits because the minimum has dropped to
  // 0.
  EXPECT_EQ(records[BatteryLowTime], 3);
  EXPECT_EQ(W<UpDown>("UpDownBattLow")->Minimum(), 0);
}

TEST_F(VariantsTest, FromCpsToUpsAutonomyWaitsForTheNextAccessLevel) {
  editor->ApplyAccessLevel(1);
  editor->FillCpsVariantLists();
  for (const char* name : {"CheckBoxAutorestart", "LabelAutorestart", "EditAutorestart",
                           "CheckBoxAutopoweroff", "CheckBoxAutonomy"})
    EXPECT_FALSE(Enabled(name)) << name;
  // The UPS fill enables the autorestart and autopoweroff boxes at once but leaves the autonomy
  // box disabled. Only the next ApplyAccessLevel, even with the same level 1, enables it.
  editor->FillUpsVariantLists();
  EXPECT_TRUE(Enabled("CheckBoxAutorestart"));
  EXPECT_TRUE(Enabled("CheckBoxAutopoweroff"));
  EXPECT_FALSE(Enabled("CheckBoxAutonomy"));
  editor->ApplyAccessLevel(1);
  EXPECT_TRUE(Enabled("CheckBoxAutonomy"));
}

TEST_F(VariantsTest, LevelZeroDisablesTheGroupsAndLeavesTheOpenControls) {
  Load(ProductCps, 0, [](ConfigRecordSet& r) {
    // TimerOn gets a value and TimerOff is left alone. At level 0 the timer controls are disabled
    // all the same; at level 1 below, EditTimerOn opens and EditTimerOff doesn't.
    r[TimerOn] = 0x0800;
    r[InputContact] = 0x0004;
  }, 240, 0);
  const char* const closed[] = {
      // group A
      "ComboBoxFreq", "RadioButtonNominal", "CheckBoxTimerOn", "CheckBoxAutonomy", "EditLoad",
      "UpDownLoad", "ComboBoxSlot1", "ComboBoxBypassMode", "EditMaxSensibility", "EditExternal",
      "UpDownAutorestartVoltage", "CheckBoxAutomaticBattery", "ComboBoxMonthMinute",
      "ComboBoxInput1", "UpDownInputDelay", "EditDelayREPO", "RadioButtonZ8A", "ComboBoxOut8",
      "UpDownDelay3", "LabelOutDelay",
      // group B
      "EditPowerDelay", "UpDownPower", "ComboBoxSynch", "CheckListBoxEnableConfig",
      "ComboBoxSlot2", "CheckBoxWithout", "EditAdditionalCharger", "RadioButtonCustom",
      // group C
      "EditTimerOn", "LabelHourTimerOff", "CheckBoxBatteryOff", "ComboBoxOutputMode2",
      "ComboBoxOutputMode4VX1VX2"};
  for (const char* name : closed) EXPECT_FALSE(Enabled(name)) << name;
  // These stay enabled at the lowest level, so disabling whole pages or group boxes instead of
  // single controls would fail here.
  const char* const open[] = {"ComboBoxMode",       "EditDelay",       "LabelDelay",
                              "EditVoltage",        "UpDownVoltage",   "CheckBoxBuzzer",
                              "ComboBoxPowerShare", "EditPowerShare",  "EditBattLow",
                              "UpDownBattLow",      "EditPowerKVAReduced", "EditPowerKWReduced"};
  for (const char* name : open) EXPECT_TRUE(Enabled(name)) << name;
  EXPECT_FALSE(tabs->isTabVisible(tabs->indexOf(P().ServiceTab)));

  // Level 1: maximum load editable, power walk-in not; the refreshes set group C.
  editor->ApplyAccessLevel(1);
  // UpDownLoad comes from group A, which opens at level 1, while UpDownPower and ComboBoxSynch
  // come from group B and stay closed.
  EXPECT_TRUE(Enabled("UpDownLoad"));
  EXPECT_FALSE(Enabled("UpDownPower"));
  EXPECT_TRUE(Enabled("EditTimerOn"));
  EXPECT_FALSE(Enabled("EditTimerOff"));
  EXPECT_TRUE(Enabled("CheckBoxBatteryOff"));
  EXPECT_TRUE(Enabled("ComboBoxOutputMode1"));
  EXPECT_FALSE(Enabled("ComboBoxSynch"));
  EXPECT_FALSE(tabs->isTabVisible(tabs->indexOf(P().ServiceTab)));
}

TEST_F(VariantsTest, CpsOfTheVxSeriesHasFixedFourOutputLists) {
  // A download applies the level after the set is shown.
  Load(ProductCps, 1, [](ConfigRecordSet& r) { SetBit(r[OptionFlags], 8, 1); }, 240, 0);
  // Level 1 enables ComboBoxOutputMode1 on a CPS of series 0, as the test before shows. Here the
  // lists of outputs 1, 3 and 4 must stay disabled in spite of it.
  editor->ApplyAccessLevel(1);
  for (const char* name : {"ComboBoxOutputMode1", "LabelOutput1", "ComboBoxOutputMode3",
                           "ComboBoxOutputMode4", "ComboBoxOutputMode4VX1VX2"})
    EXPECT_FALSE(Enabled(name)) << name;
  EXPECT_TRUE(Enabled("ComboBoxOutputMode2"));
  // Output 4 has two boxes, and just one of them is visible: this series shows the VX1VX2 one in
  // place of the ordinary one.
  EXPECT_FALSE(Hidden("ComboBoxOutputMode4VX1VX2"));
  EXPECT_TRUE(Hidden("ComboBoxOutputMode4"));
  EXPECT_EQ(W<QComboBox>("ComboBoxOutputMode4VX1VX2")->currentText(), "UPS ok");
  // The same editor now loads a UPS of the same series, so the lists closed for the CPS have to
  // open again.
  Load(ProductUps, 1, {}, 240, 0);
  editor->ApplyAccessLevel(1);
  EXPECT_TRUE(Enabled("ComboBoxOutputMode1"));
  EXPECT_TRUE(Enabled("ComboBoxOutputMode4"));
}

TEST_F(VariantsTest, AccessLevelKeepsTheEmergencyOutputRule) {
  Load(ProductCps, 0, [](ConfigRecordSet& r) {
    r[OptionFlags] = 0x0400;
    r[RelayOutput3] = 0x9E10;  // emergency switch written as "Normal ON": shown as OFF
  }, 240, 0);
  // Applying a level enables controls in bulk, but the logic box of an output set to entry 30 must
  // stay disabled. Output 4 has no such setting and shows that this level does open the logic
  // boxes.
  editor->ApplyAccessLevel(2);
  // The entry is in the record's high byte: 0x9E without its top bit is 0x1E, which is 30. The low
  // byte 0x10 is 16, shown below as 0.32, so one unit is 0.02.
  EXPECT_EQ(Index("ComboBoxOut3"), 30);
  EXPECT_FALSE(Enabled("ComboBoxLogic3"));
  EXPECT_EQ(Index("ComboBoxLogic3"), 0);
  EXPECT_TRUE(Enabled("ComboBoxLogic4"));
  EXPECT_EQ(Text("EditDelay3"), "0.32");
}

TEST_F(VariantsTest, AutorestartVoltageScaleByBatteryBlocks) {
  struct Case {
    int series;
    uint16_t volts;
    int min, max;
    const char* shown;
    const char* typed;
    uint16_t gathered;  // record 39 after the user types the value
  };
  // The first two rows use 0.15 V per record unit: 1180 shows as 177, and a typed 180 is stored as
  // 180 / 0.15 = 1200. The last two use 0.2: 1180 shows as 236, and 210 is stored as 1050. Both
  // ranges span 1000 to 1300 units. The last row has 180 volts but series 0, so the voltage alone
  // doesn't choose the lower scale.
  const Case cases[] = {{1, 180, 150, 195, "177", "180", 1200},
                        {2, 191, 150, 195, "177", "180", 1200},
                        {1, 240, 200, 260, "236", "210", 1050},
                        {0, 180, 200, 260, "236", "210", 1050}};
  for (const Case& c : cases) {
    Load(ProductUps, c.series, [](ConfigRecordSet& r) { r[AutorestartVoltage] = 1180; }, c.volts);
    UpDown* spin = W<UpDown>("UpDownAutorestartVoltage");
    EXPECT_EQ(spin->Minimum(), c.min) << c.series << " " << c.volts;
    EXPECT_EQ(spin->Maximum(), c.max);
    EXPECT_EQ(Text("EditAutorestartVoltage"), c.shown);
    // Each refused value is valid on the other scale: 200 lies in 200 to 260 and 180 in 150 to
    // 195. An editor that picked the wrong scale would accept it.
    Type("EditAutorestartVoltage", c.max == 195 ? "200" : "180");  // outside the range: refused
    // A refused gather must leave the record at its loaded value, not at a clamped one.
    EXPECT_FALSE(Gather());
    EXPECT_EQ(records[AutorestartVoltage], 1180);
    Type("EditAutorestartVoltage", c.typed);
    ASSERT_TRUE(Gather());
    EXPECT_EQ(records[AutorestartVoltage], c.gathered);
  }
}

TEST_F(VariantsTest, VxSeriesLayout) {
  Load(ProductUps, 1);
  for (const char* name : {"CheckBoxPower", "EditPower", "CheckBoxEnableSynch", "LabelSlot2",
                           "ComboBoxSlot2", "RadioButtonTwo", "RadioButtonCustom", "EditCharge1",
                           "UpDownRechargingCurrent", "ComboBoxInternalCharger", "RadioButtonZ8A"})
    EXPECT_TRUE(Hidden(name)) << name;
  // The radio buttons for the other choices are hidden, so the remaining one has to be the one
  // checked.
  EXPECT_TRUE(Checked("RadioButtonOne"));
  EXPECT_EQ(P().CheckListBoxEnableConfig->count(), 1);
  // Loading series 0 into the same editor must bring back what the VX layout hid and grow the list
  // from one entry to five.
  Load(ProductUps, 0);
  for (const char* name : {"CheckBoxPower", "CheckBoxEnableSynch", "ComboBoxSlot2",
                           "RadioButtonCustom", "EditCharge1", "ComboBoxInternalCharger"})
    EXPECT_FALSE(Hidden(name)) << name;
  EXPECT_EQ(P().CheckListBoxEnableConfig->count(), 5);
}

}  // namespace
}  // namespace marvolen::test
