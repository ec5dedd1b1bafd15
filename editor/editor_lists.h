// Item lists of the editor's drop-down lists and check lists, in the order the device's values
// index them; the items themselves are the core's (config/record_lists.h), which the decoded
// text of a configuration uses too.
#pragma once

#include <QStringList>

namespace marvolen {

QStringList UpsModeItems();              // ComboBoxMode, UPS
QStringList CpsModeItems();              // ComboBoxMode, CPS
QStringList SplitwattConditions();       // ComboBoxPowerShare, record 28 bits 0-3
QStringList PanelConfigItems(bool onlyOperatingMode);  // CheckListBoxEnableConfig
QStringList PanelCommandItems();         // CheckListBoxEnableCommand
QStringList SynchSpeedItems();           // ComboBoxSynch
QStringList BypassModeItems();
QStringList SensitivityItems();          // ComboBoxSensibility           // ComboBoxBypassMode
QStringList FrequencyToleranceItems();   // ComboBoxFreqTolerance
QStringList InternalChargerItems();      // ComboBoxInternalCharger (earlier series)
QStringList MinuteItems();               // ComboBoxDayMinute, ComboBoxMonthMinute
QStringList InputFunctionItems();        // ComboBoxInput1 (entry 5 set by the variant lists)
QStringList RepoFunctionItems();         // ComboBoxREPO
QStringList FourOutputItems(bool firstTwoSwapped);  // ComboBoxOutputMode1/3 (2: swapped)
QStringList FourthOutputItems();         // ComboBoxOutputMode4
QStringList EightOutputItems();          // ComboBoxOut1..8, entries 0 to 29

}  // namespace marvolen
