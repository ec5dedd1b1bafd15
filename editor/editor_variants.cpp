// Device variants (UPS and CPS wording and lists) and the enabling of the editor's controls by
// access level.
#include <QCheckBox>
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

#include <algorithm>
#include <utility>

#include "config/record_codecs.h"
#include "config/record_fields.h"
#include "editor/editor_lists.h"
#include "editor/editor_pages.h"
#include "widgets/updown.h"

namespace marvolen {

namespace {

// The battery low time's range for the product (a CPS takes some minutes at least).
void ApplyBatteryLowTimeRange(UpDown& spin, uint8_t productKind) {
  const FieldLimits& limits = BatteryLowTimeField(productKind).limits;
  spin.SetRange(static_cast<int>(limits.min), static_cast<int>(limits.max));
}

// Group A, Basic page: up to and including the timer check boxes.
constexpr const char* kGroupABasic[] = {
    "LabelNominalFreq", "ComboBoxFreq", "RadioButtonNominal", "RadioButtonNominal208",
    "RadioButtonNominal200", "CheckBoxTimerOn", "CheckBoxTimerOff"};

// Group A from CheckBoxAutonomy to EditDelayREPO (ComboBoxInput1 gets its refresh right after).
constexpr const char* kGroupAMiddle[] = {
    // Advanced
    "CheckBoxAutonomy", "LabelAutonomy", "EditAutonomy", "CheckBoxLoad", "LabelLoad", "EditLoad",
    "UpDownLoad", "CheckBoxEnableAutoSystem", "LabelSlot1", "ComboBoxSlot1",
    // Bypass
    "LabelModeBypass", "ComboBoxBypassMode", "LabelFreqTolerance", "ComboBoxFreqTolerance",
    "LabelMinimum", "EditMinimum", "LabelMaximum", "EditMaximum", "LabelSensibility",
    "ComboBoxSensibility", "LabelMinimumSensibility", "EditMinSensibility",
    "LabelMaximumSensibility", "EditMaxSensibility",
    // Battery
    "LabelAutorestartVoltage", "EditAutorestartVoltage", "UpDownAutorestartVoltage",
    "LabelInternal", "EditInternal", "LabelExternal", "EditExternal", "LabelTotal", "EditTotal",
    // Battery Test
    "CheckBoxAutomaticBattery", "RadioButtonHour", "LabelHour", "EditHour", "RadioButtonDay",
    "LabelDay", "EditDay", "LabelAtDay", "EditDayHour", "LabelDpDay", "ComboBoxDayMinute",
    "RadioButtonMonth", "LabelMonth", "EditMonth", "LabelAtMonth", "EditMonthHour",
    "LabelDpMonth", "ComboBoxMonthMinute",
    // External I-O, inputs
    "LabelInput1", "ComboBoxInput1", "LabelInputDelay", "EditInputDelay", "UpDownInputDelay",
    "GroupBoxInputAddVX1VX2", "Label11", "Edit1", "Label13", "Label14", "ComboBoxREPO",
    "EditDelayREPO"};

// Group A, the rest: the card choice and the 8-output panel.
constexpr const char* kGroupARest[] = {
    "RadioButtonZ4A", "RadioButtonZ8A",
    "Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "Label7", "Label8",
    "LabelOut", "LabelLogic", "LabelOutDelay",
    "ComboBoxOut1", "ComboBoxOut2", "ComboBoxOut3", "ComboBoxOut4",
    "ComboBoxOut5", "ComboBoxOut6", "ComboBoxOut7", "ComboBoxOut8",
    "ComboBoxLogic1", "ComboBoxLogic2", "ComboBoxLogic3", "ComboBoxLogic4",
    "ComboBoxLogic5", "ComboBoxLogic6", "ComboBoxLogic7", "ComboBoxLogic8",
    "EditDelay1", "EditDelay2", "EditDelay3", "EditDelay4",
    "EditDelay5", "EditDelay6", "EditDelay7", "EditDelay8",
    "UpDownDelay1", "UpDownDelay2", "UpDownDelay3", "UpDownDelay4",
    "UpDownDelay5", "UpDownDelay6", "UpDownDelay7", "UpDownDelay8"};

// Group B: disabled at every level.
constexpr const char* kGroupB[] = {
    "EditPowerDelay", "LabelPowerDelay", "LabelPowerDelayCheck", "UpDownPowerDelay",
    "CheckBoxPower", "LabelPower", "EditPower", "UpDownPower", "LabelSynch", "ComboBoxSynch",
    "CheckBoxEnableConfig", "CheckListBoxEnableConfig", "CheckBoxEnableCommand",
    "CheckListBoxEnableCommand", "CheckBoxEnableSynch", "ComboBoxEnableSynch",
    "CheckBoxSynchFilter", "CheckBoxInputFilter", "CheckBoxEnableTemp", "LabelSlot2",
    "ComboBoxSlot2", "CheckBoxSeparated", "CheckBoxWithout", "CheckBoxCommon",
    "LabelInternalCharger", "ComboBoxInternalChargerVX1VX2", "ComboBoxInternalCharger",
    "LabelAdditionalCharger", "EditAdditionalCharger", "LabelTotalCharger", "EditTotalCharger",
    "RadioButtonOne", "RadioButtonTwo", "RadioButtonCyc", "RadioButtonCustom"};

// Group C: disabled at level 0; at levels 1 and 2 the refreshes decide.
constexpr const char* kGroupC[] = {
    "LabelHourTimerOn", "EditTimerOn", "LabelHourTimerOff", "EditTimerOff",
    "CheckBoxBatteryOff", "CheckBoxDisableByp",
    "LabelOutput1", "LabelOutput2", "LabelOutput3", "LabelOutput4",
    "ComboBoxOutputMode1", "ComboBoxOutputMode2", "ComboBoxOutputMode3", "ComboBoxOutputMode4",
    "ComboBoxOutputMode4VX1VX2"};

// Writes entry i of a list: replaced when the list has more entries, appended when it has
// exactly i.
void SetEntry(QComboBox* box, int i, const QString& text) {
  if (box->count() > i)
    box->setItemText(i, text);
  else if (box->count() == i)
    box->addItem(text);
}

// The page captions that follow the product kind (the window's action captions come from the
// command catalogue).
struct Captions {
  const char* tab;
  const char* automaticTest;
};
constexpr Captions kUpsCaptions = {"Battery Test", "Automatic battery test"};
constexpr Captions kCpsCaptions = {"System Test", "Automatic system test"};

}  // namespace

void EditorPages::SetEnabledByName(const char* const* names, std::size_t count, bool enabled) {
  for (std::size_t i = 0; i < count; ++i) {
    QWidget* w = controls_.value(QString::fromLatin1(names[i]));
    Q_ASSERT_X(w, "SetEnabledByName", names[i]);
    if (w) w->setEnabled(enabled);
  }
}

static void ApplyCaptions(QTabWidget* tabs, QWidget* battTestTab, QCheckBox* automatic,
                          const Captions& c) {
  tabs->setTabText(tabs->indexOf(battTestTab), QString::fromLatin1(c.tab));
  automatic->setText(QString::fromLatin1(c.automaticTest));
}

void EditorPages::FillUpsVariantLists() {
  ApplyVariantRecords(*records_, ProductUps);
  ApplyBatteryLowTimeRange(*UpDownBattLow, ProductUps);
  ComboBoxMode->clear();
  ComboBoxMode->addItems(UpsModeItems());
  CheckBoxAutorestart->setEnabled(true);
  CheckBoxAutopoweroff->setEnabled(true);
  ApplyCaptions(pageControl_, BattTestTab, CheckBoxAutomaticBattery, kUpsCaptions);
  if (CheckBoxPower->isEnabled()) CheckBoxAutonomy->setEnabled(true);
  SetEntry(ComboBoxInput1, 5, QStringLiteral("Battery test"));
  for (int n = 1; n <= 8; ++n) {
    for (int i = 30; i <= 32; ++i) SetEntry(ComboBoxOut[n], i, QStringLiteral("---"));
    SetEntry(ComboBoxOut[n], 33, QStringLiteral("SWBAT open cmd x EPO"));
    SetEntry(ComboBoxOut[n], 34, QStringLiteral("SWBAT open cmd x ROFF"));
  }
  context_->ProductKind = ProductUps;
  FitListsToItems();
}

void EditorPages::FitListsToItems() {
  // A list is at least as wide as its longest item needs in the list's own text field: the
  // style's frame and arrow are measured on the list itself, since the size a list asks for by
  // its contents may leave its text field a few pixels short.
  for (QWidget* w : std::as_const(controls_)) {
    auto* box = qobject_cast<QComboBox*>(w);
    if (box == nullptr) continue;
    int longest = 0;
    for (int i = 0; i < box->count(); ++i)
      longest = std::max(longest, box->fontMetrics().horizontalAdvance(box->itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.rect = QRect(0, 0, 200, box->sizeHint().height());
    const int field =
        box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width();
    box->setMinimumWidth(longest + (200 - field));
  }
}

void EditorPages::FillCpsVariantLists() {
  ApplyVariantRecords(*records_, ProductCps);
  ApplyBatteryLowTimeRange(*UpDownBattLow, ProductCps);
  ComboBoxMode->clear();
  ComboBoxMode->addItems(CpsModeItems());
  for (QWidget* w : {static_cast<QWidget*>(CheckBoxAutorestart), static_cast<QWidget*>(LabelAutorestart),
                     static_cast<QWidget*>(EditAutorestart), static_cast<QWidget*>(CheckBoxAutopoweroff),
                     static_cast<QWidget*>(CheckBoxAutonomy)})
    w->setEnabled(false);
  ApplyCaptions(pageControl_, BattTestTab, CheckBoxAutomaticBattery, kCpsCaptions);
  SetEntry(ComboBoxInput1, 5, QStringLiteral("System test"));
  for (int n = 1; n <= 8; ++n) {
    SetEntry(ComboBoxOut[n], 30,
             n <= 4 ? QStringLiteral("Emergency only switch") : QStringLiteral("---"));
    SetEntry(ComboBoxOut[n], 31, QStringLiteral("Battery circuit fault"));
    SetEntry(ComboBoxOut[n], 32, QStringLiteral("Deep discharge protection"));
    SetEntry(ComboBoxOut[n], 33, QStringLiteral("SWBAT open cmd x EPO"));
    SetEntry(ComboBoxOut[n], 34, QStringLiteral("SWBAT open cmd x ROFF"));
  }
  context_->ProductKind = ProductCps;
  FitListsToItems();
}

void EditorPages::ApplyAccessLevel(int level) {
  auto set = [this](const auto& names, bool enabled) {
    SetEnabledByName(names, std::size(names), enabled);
  };
  if (level <= 0) {
    set(kGroupABasic, false);
    set(kGroupAMiddle, false);
    set(kGroupARest, false);
    set(kGroupB, false);
    set(kGroupC, false);
  } else {
    ComboBoxModeChange();
    set(kGroupABasic, true);
    CheckBoxTimerOnClick();
    CheckBoxTimerOffClick();
    for (const char* name : kGroupAMiddle) {
      controls_.value(QString::fromLatin1(name))->setEnabled(true);
      if (qstrcmp(name, "ComboBoxInput1") == 0) ComboBoxInput1Change();
    }
    set(kGroupB, false);
    // The 4-output card: a CPS of the VX1/VX2 series has fixed outputs 1, 3 and 4.
    const bool fixed = context_->ProductKind != ProductUps && context_->ModelSeries != 0;
    for (const char* name : {"LabelOutput1", "ComboBoxOutputMode1", "LabelOutput3",
                             "ComboBoxOutputMode3", "LabelOutput4", "ComboBoxOutputMode4"})
      controls_.value(QString::fromLatin1(name))->setEnabled(!fixed);
    ComboBoxOutputMode4VX1VX2->setEnabled(false);
    controls_.value(QStringLiteral("LabelOutput2"))->setEnabled(true);
    ComboBoxOutputMode2->setEnabled(true);
    set(kGroupARest, true);
    if (context_->ProductKind == ProductCps)
      for (int n = 1; n <= 4; ++n)
        if (ComboBoxOut[n]->currentIndex() == kRelayFunctionEmergencySwitch) ComboBoxOutChange(n);
  }
  pageControl_->setTabVisible(pageControl_->indexOf(ServiceTab), false);
  UpdateChargingAlgorithm();
}

void EditorPages::ApplyDecimalSeparator(QChar separator) {
  decimalSeparator_ = separator;
  ComboBoxInternalChargerVX1VX2->setItemText(0, QStringLiteral("1") + separator + QStringLiteral("1"));
  FitListsToItems();
}

}  // namespace marvolen
