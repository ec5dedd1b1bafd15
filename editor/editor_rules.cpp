// The page rules of the editor: the handlers that run when the user (or the show step) changes a
// control, and the number texts they read and write.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QRadioButton>
#include <QTabWidget>

#include <cmath>

#include "config/record_bits.h"
#include "config/record_codecs.h"
#include "config/record_fields.h"
#include "editor/editor_pages.h"
#include "editor/editor_text.h"
#include "widgets/updown.h"

namespace marvolen {

namespace {

// Each pointer is dereferenced, so the pages must have been built before a rule passes its
// controls here.
void SetEnabled(std::initializer_list<QWidget*> widgets, bool enabled) {
  for (QWidget* w : widgets) w->setEnabled(enabled);
}

// Index of a record field in a list, or -1 (no selection) when the list has no such entry.
int IndexOrNone(const QComboBox* box, unsigned value) {
  // The comparison is unsigned, so the cast to int is reached only for a value already below the
  // entry count: with 30 entries, 29 is kept and 30 gives -1.
  return value < static_cast<unsigned>(box->count()) ? static_cast<int>(value) : -1;
}

}  // namespace

// The order matters: the separator is set before any page can write a decimal text, the handlers
// are connected once every control exists, and the lists are measured after they have been filled.
// The records, the context and the prompt are only pointed to, so they must outlive the pages.
EditorPages::EditorPages(QTabWidget* pageControl, ConfigRecordSet* records, ConfigContext* context,
                         UserPrompt* prompt, QObject* parent)
    : QObject(parent),
      pageControl_(pageControl),
      records_(records),
      context_(context),
      prompt_(prompt) {
  const QString point = QLocale::system().decimalPoint();
  // A locale may give an empty or a longer decimal point text; the pages work with a single
  // character, so the first one is taken, or a point when there is none.
  decimalSeparator_ = point.isEmpty() ? QChar(u'.') : point.at(0);
  BuildBasicTab();
  BuildAdvancedTab();
  BuildBypassTab();
  BuildBatteryTab();
  BuildBattTestTab();
  BuildExtTab();
  BuildServiceTab();
  ConnectHandlers();
  FitListsToItems();
  // The Service page is built like the others and only its tab is hidden, so the rules can go on
  // using its controls. indexOf finds the tab only after the page has been added.
  pageControl_->setTabVisible(pageControl_->indexOf(ServiceTab), false);
}

EditorPages::~EditorPages() = default;

// ---- Number texts ----

QString EditorPages::DecimalText(double value) const {
  // The shortest general form (up to 15 significant digits, no trailing zeros).
  QString text = QString::number(value, 'g', 15);
  // QString::number writes a point whatever the locale, so the separator is exchanged afterwards:
  // 3.5 becomes "3,5" for a comma.
  if (decimalSeparator_ != QChar(u'.')) text.replace(QChar(u'.'), decimalSeparator_);
  return text;
}

// Accepts only the user's own separator. With a comma set, "1,5" gives 1.5 and "1.5" is refused
// instead of being read; with a point set, "1,5" fails in the conversion. Spaces around the number
// are ignored, and an empty text gives no value.
std::optional<double> EditorPages::ReadDecimal(const QString& text) const {
  QString t = text.trimmed();
  if (decimalSeparator_ != QChar(u'.')) {
    if (t.contains(QChar(u'.'))) return std::nullopt;
    t.replace(decimalSeparator_, QChar(u'.'));
  }
  bool ok = false;
  const double v = t.toDouble(&ok);
  if (!ok || !std::isfinite(v)) return std::nullopt;
  return v;
}

QString EditorPages::PowerFactorText(double kw, double kva) const {
  // Rounded to two decimals, read back and written in the shortest form: 0.90 shows as 0.9.
  const double rounded = QString::number(kw / kva, 'f', 2).toDouble();
  return DecimalText(rounded);
}

void EditorPages::ReportNotNumber(const QString& text, bool decimal) {
  // Without a prompt the error stays silent. The rules that call this return right after it, so
  // the result text they would have written keeps its last value.
  if (prompt_) ShowError(*prompt_, NotNumberMessage(text, decimal));
}

// ---- Basic, Advanced, Bypass ----

void EditorPages::SetPowerReduction(const QString& text) { EditPowerReduction->setText(text); }

// Either choice alone makes the device converting: entry 4 of the mode list or entry 3 of the
// bypass list. With ModelSeries 0 neither counts.
static bool Converting(const ConfigContext& c, const QComboBox* mode, const QComboBox* bypass) {
  return c.ModelSeries != 0 && (mode->currentIndex() == 4 || bypass->currentIndex() == 3);
}

// The power reduction text of a choice, or of the converting device.
static QString PowerReductionText(bool converting, NominalVoltageChoice choice,
                                  std::optional<long long> volts, bool subtype) {
  // When the table has no percentage for the choice the text is empty, which keeps "no value"
  // apart from a reduction of 0.
  const std::optional<unsigned> percent = PowerReductionPercent(converting, choice, volts, subtype);
  return percent ? QString::number(*percent) : QString();
}

// Runs on every change of the voltage text, so a half-typed or empty voltage is normal here: it
// reaches the table as an absent value and raises no message.
void EditorPages::EditVoltageChange() {
  // The first three rows of the power reduction table; the voltage buttons are not looked at.
  SetPowerReduction(PowerReductionText(Converting(*context_, ComboBoxMode, ComboBoxBypassMode),
                                       NominalVoltageChoice::Range, ReadWhole(EditVoltage->text()),
                                       context_->ModelSubtype != 0));
}

// Chooses the table row from the current controls. Converting is tested first and wins over the
// voltage buttons; when it does not apply and no button is checked, the text stays as it is.
void EditorPages::ApplyPowerReductionTable() {
  const bool sub = context_->ModelSubtype != 0;
  if (Converting(*context_, ComboBoxMode, ComboBoxBypassMode))
    SetPowerReduction(PowerReductionText(true, NominalVoltageChoice::Range, std::nullopt, sub));
  else if (RadioButtonNominal->isChecked())
    EditVoltageChange();
  else if (RadioButtonNominal208->isChecked())
    SetPowerReduction(PowerReductionText(false, NominalVoltageChoice::V208, std::nullopt, sub));
  else if (RadioButtonNominal200->isChecked())
    SetPowerReduction(PowerReductionText(false, NominalVoltageChoice::V200, std::nullopt, sub));
}

void EditorPages::RadioButtonNominalClick() {
  // A rule can be called directly, and a button can also lose its check; only the checked button
  // may decide whether the voltage can be edited.
  if (!RadioButtonNominal->isChecked()) return;
  SetEnabled({EditVoltage, UpDownVoltage}, true);
  ApplyPowerReductionTable();
}

void EditorPages::RadioButtonNominal208Click() {
  if (!RadioButtonNominal208->isChecked()) return;
  // A fixed voltage locks the edit but leaves its text, so returning to RadioButtonNominal finds
  // the typed voltage again and looks up the reduction from it.
  SetEnabled({EditVoltage, UpDownVoltage}, false);
  ApplyPowerReductionTable();
}

void EditorPages::RadioButtonNominal200Click() {
  if (!RadioButtonNominal200->isChecked()) return;
  SetEnabled({EditVoltage, UpDownVoltage}, false);
  ApplyPowerReductionTable();
}

// Runs the whole click rule of the checked button, so that both the lock of the voltage edit and
// the power reduction are brought up to date after a mode or bypass change.
void EditorPages::RunCheckedNominalClick() {
  if (RadioButtonNominal->isChecked())
    RadioButtonNominalClick();
  else if (RadioButtonNominal208->isChecked())
    RadioButtonNominal208Click();
  else if (RadioButtonNominal200->isChecked())
    RadioButtonNominal200Click();
}

// Looks only at its own list for the quick case. When the bypass leaves entry 3 while the mode
// list is still at entry 4, the call goes on to ApplyPowerReductionTable, which tests both lists
// and still takes the converting row.
void EditorPages::ComboBoxBypassModeChange() {
  if (context_->ModelSeries != 0 && ComboBoxBypassMode->currentIndex() == 3)
    SetPowerReduction(PowerReductionText(true, NominalVoltageChoice::Range, std::nullopt, false));
  else
    RunCheckedNominalClick();
}

void EditorPages::ComboBoxModeChange() {
  const int mode = ComboBoxMode->currentIndex();
  if (context_->ModelSeries != 0 && mode == 4)
    SetPowerReduction(PowerReductionText(true, NominalVoltageChoice::Range, std::nullopt, false));
  else
    RunCheckedNominalClick();

  // A CPS has the power-off delay in every mode, a UPS only in "Stand by off".
  if (mode == 3 || context_->ProductKind == ProductCps) {
    // The list's own enabled state stands for the right to edit: when it is locked, the delay is
    // shown but not unlocked.
    if (ComboBoxMode->isEnabled()) SetEnabled({LabelDelay, EditDelay}, true);
    // The delay comes from the records at every mode change, so a number typed but not yet
    // gathered is replaced.
    EditDelay->setText(QString::number(ShownPowerOffDelay(*records_)));
  } else {
    SetEnabled({LabelDelay, EditDelay}, false);
    EditDelay->clear();
  }
}

// Shared rule of a check box that governs a number. The edit must have a row in FieldControls()
// that names an up-down, because the row and the control found through it are used without a test.
void EditorPages::SetDependentSpin(QCheckBox* box, std::initializer_list<QWidget*> controls,
                                   QLineEdit* edit) {
  // Checked: the controls become usable and show the record's value (not what was typed before).
  auto* spin = static_cast<UpDown*>(controls_.value(QString::fromLatin1(FieldRowOf(edit)->spin)));
  if (box->isChecked()) {
    // Enabling depends on the box being usable itself, while disabling below does not. A check box
    // set by code on a locked page thus shows its value without opening the controls.
    if (box->isEnabled()) SetEnabled(controls, true);
    ShowField(edit);
  } else {
    SetEnabled(controls, false);
    spin->SetPosition(0);
    // Cleared after the position is set, so that a number the up-down may write into its edit does
    // not remain beside an unchecked box.
    edit->clear();
  }
}

void EditorPages::CheckBoxAutorestartClick() {
  SetDependentSpin(CheckBoxAutorestart, {LabelAutorestart, EditAutorestart, UpDownAutorestart},
                   EditAutorestart);
}

void EditorPages::CheckBoxLoadClick() {
  SetDependentSpin(CheckBoxLoad, {LabelLoad, EditLoad, UpDownLoad}, EditLoad);
}

void EditorPages::CheckBoxPowerClick() {
  SetDependentSpin(CheckBoxPower, {LabelPower, EditPower, UpDownPower}, EditPower);
}

// Follows the pattern of SetDependentSpin, which cannot serve here because EditAutonomy has no
// up-down to reset.
void EditorPages::CheckBoxAutonomyClick() {
  if (CheckBoxAutonomy->isChecked()) {
    if (CheckBoxAutonomy->isEnabled()) SetEnabled({LabelAutonomy, EditAutonomy}, true);
    ShowField(EditAutonomy);
  } else {
    SetEnabled({LabelAutonomy, EditAutonomy}, false);
    EditAutonomy->clear();
  }
}

// Unlike most page rules this one writes to the record set at once, without waiting for gather:
// checking the box can replace an unset timer in the record recordNo names.
void EditorPages::SetTimerEdit(QCheckBox* box, QLabel* label, QLineEdit* edit, int recordNo) {
  if (box->isChecked()) {
    if (box->isEnabled()) SetEnabled({label, edit}, true);
    // An unset timer starts at 00:00 (on) or 23:59 (off); the record itself takes that value.
    uint16_t& record = (*records_)[recordNo];
    record = TimerSwitchOnStart(recordNo, record);
    edit->setText(QString::fromStdString(TimerText(record)));
  } else {
    // Unchecking empties only the edit. The record is not touched here, so checking the box again
    // brings back the time it holds.
    SetEnabled({label, edit}, false);
    edit->clear();
  }
}

void EditorPages::CheckBoxTimerOnClick() {
  SetTimerEdit(CheckBoxTimerOn, LabelHourTimerOn, EditTimerOn, TimerOn);
}

void EditorPages::CheckBoxTimerOffClick() {
  SetTimerEdit(CheckBoxTimerOff, LabelHourTimerOff, EditTimerOff, TimerOff);
}

void EditorPages::ComboBoxPowerShareChange() {
  const int condition = ComboBoxPowerShare->currentIndex();
  // With no entry selected (-1) the field of condition 0 is used, so there is a unit for the
  // caption in every case. Only the caption changes; the number in the edit stays.
  const RecordField& delay = SplitwattDelayField(condition >= 0 ? static_cast<unsigned>(condition) : 0u);
  LabelPowerShareTime->setText(QStringLiteral("Splitwatt time (%1)").arg(QLatin1String(delay.unit)));
}

void EditorPages::CheckBoxEnableConfigClick() {
  if (CheckBoxEnableConfig->isChecked()) {
    CheckListBoxEnableConfig->show();
    // A checked box that is locked shows the list without enabling it, so the choices can be read
    // though not changed.
    if (CheckBoxEnableConfig->isEnabled()) CheckListBoxEnableConfig->setEnabled(true);
  } else {
    CheckListBoxEnableConfig->hide();
    CheckListBoxEnableConfig->setEnabled(false);
  }
}

void EditorPages::CheckBoxEnableCommandClick() {
  if (CheckBoxEnableCommand->isChecked()) {
    CheckListBoxEnableCommand->show();
    if (CheckBoxEnableCommand->isEnabled()) CheckListBoxEnableCommand->setEnabled(true);
  } else {
    CheckListBoxEnableCommand->hide();
    CheckListBoxEnableCommand->setEnabled(false);
  }
}

void EditorPages::CheckBoxEnableSynchClick() {
  if (CheckBoxEnableSynch->isChecked()) {
    // The choice is read from the record each time the box is checked: entry 1 when the automatic
    // bit is set, otherwise entry 0. A pick made before the box was unchecked is therefore not
    // restored.
    ComboBoxEnableSynch->setCurrentIndex(IsSet(*records_, bits::kSynchronisationAutomatic) ? 1 : 0);
    ComboBoxEnableSynch->setEnabled(CheckBoxEnableSynch->isEnabled());
  } else {
    ComboBoxEnableSynch->setEnabled(false);
    ComboBoxEnableSynch->setCurrentIndex(0);
  }
}

// ---- Battery ----

void EditorPages::UpdateCapacityTotal() {
  // The sum of the fields that hold text; with both empty the conversion of the empty text fails.
  const QString internal = EditInternal->text();
  const QString external = EditExternal->text();
  long long total = 0;
  QStringList parts;
  if (!internal.isEmpty()) parts << internal;
  if (!external.isEmpty()) parts << external;
  if (parts.isEmpty()) parts << external;
  // Reading stops at the first text that is not a whole number, before the total is written, so no
  // partial sum is shown. "7" and "9" give 16; "7" and an empty edit give 7.
  for (const QString& text : parts) {
    const auto v = ReadWhole(text);
    if (!v) {
      ReportNotNumber(text, false);
      return;  // the total keeps its text
    }
    total += *v;
  }
  EditTotal->setText(QString::number(total));
}

void EditorPages::EditInternalChange() { UpdateCapacityTotal(); }
void EditorPages::EditExternalChange() { UpdateCapacityTotal(); }

// For the list with whole entries. An empty additional current counts as zero, while any other
// unreadable text is reported and leaves the total alone: entry "6" with "12" gives "18".
void EditorPages::UpdateChargerTotalWhole() {
  const QString entry = ComboBoxInternalCharger->currentText();
  const auto internal = ReadWhole(entry);
  if (!internal) return ReportNotNumber(entry, false);
  long long total = *internal;
  const QString additional = EditAdditionalCharger->text();
  if (!additional.isEmpty()) {
    const auto extra = ReadWhole(additional);
    if (!extra) return ReportNotNumber(additional, false);
    total += *extra;
  }
  EditTotalCharger->setText(QString::number(total));
}

// The list entry may have decimals but the additional current is still a whole number. The entry
// must be written with the current separator, or ReadDecimal refuses it: with a comma, "1,5" and
// "2" give "3,5".
void EditorPages::UpdateChargerTotalDecimal() {
  const QString entry = ComboBoxInternalChargerVX1VX2->currentText();
  const auto internal = ReadDecimal(entry);
  if (!internal) return ReportNotNumber(entry, true);
  double total = *internal;
  const QString additional = EditAdditionalCharger->text();
  if (!additional.isEmpty()) {
    const auto extra = ReadWhole(additional);
    if (!extra) return ReportNotNumber(additional, false);
    total += static_cast<double>(*extra);
  }
  EditTotalCharger->setText(DecimalText(total));
}

void EditorPages::ComboBoxInternalChargerChange() { UpdateChargerTotalWhole(); }
void EditorPages::ComboBoxInternalChargerVX1VX2Change() { UpdateChargerTotalDecimal(); }

void EditorPages::EditAdditionalChargerChange() {
  // ModelSeries decides which of the two charger lists is in use, and with it how the entry is
  // read.
  if (context_->ModelSeries == 0)
    UpdateChargerTotalWhole();
  else
    UpdateChargerTotalDecimal();
}

void EditorPages::CheckBoxCommonClick() {
  if (CheckBoxCommon->isChecked()) {
    SetEnabled({LabelTotal, EditTotal, LabelTotalCharger, EditTotalCharger}, false);
    EditTotal->clear();
    EditTotalCharger->clear();
  } else {
    // The totals are filled in even when the box is locked; only enabling them depends on it.
    if (CheckBoxCommon->isEnabled())
      SetEnabled({LabelTotal, EditTotal, LabelTotalCharger, EditTotalCharger}, true);
    const ConfigRecordSet& r = *records_;
    EditTotal->setText(QString::number(unsigned{r[InternalCapacity]} + r[ExternalCapacity]));
    // The two current records count in hundredths, so 150 and 200 add up to 350 and show as 3.5.
    // The 15 digits of DecimalText hide the rounding noise of the multiplication.
    EditTotalCharger->setText(
        DecimalText((unsigned{r[InternalChargerCurrent]} + r[AdditionalChargerCurrent]) * 0.01));
  }
}

// A nonzero ModelSeries has one battery value, taken from the context; series 0 has two equal
// halves, taken from the records. A voltage of 240 shows as "240" in the first case and "240 +
// 240" in the second, and without a battery they read "0" and "0 + 0".
void EditorPages::SetBatteryTexts() {
  const bool without = CheckBoxWithout->isChecked();
  if (context_->ModelSeries != 0) {
    const unsigned volts = without ? 0u : context_->NominalBatteryVoltage;
    const unsigned blocks = without ? 0u : BlocksOfVoltage(context_->NominalBatteryVoltage) & 0xFFu;
    EditBattVoltage->setText(QString::asprintf("%u", volts));
    EditBattNumber->setText(QString::asprintf("%u", blocks));
  } else {
    const unsigned volts = without ? 0u : (*records_)[BatteryVoltage] & 0xFFu;
    const unsigned blocks = without ? 0u : BlocksOfVoltage((*records_)[BatteryVoltage]) & 0xFFu;
    EditBattVoltage->setText(QString::asprintf("%u + %u", volts, volts));
    EditBattNumber->setText(QString::asprintf("%u + %u", blocks, blocks));
  }
}

// The controls of the three schedule rows, including their radio buttons. CheckBoxAutomaticBattery
// is left out on purpose of use: it stays visible when the rows are hidden, and the rules that
// lock the rows treat it separately.
QList<QWidget*> EditorPages::ScheduleRowControls() const {
  return {RadioButtonHour, EditHour,     LabelHour,        RadioButtonDay,  EditDay,
          LabelDay,        LabelAtDay,   EditDayHour,      LabelDpDay,      ComboBoxDayMinute,
          RadioButtonMonth, EditMonth,   LabelMonth,       LabelAtMonth,    EditMonthHour,
          LabelDpMonth,    ComboBoxMonthMinute};
}

void EditorPages::CheckBoxWithoutClick() {
  SetBatteryTexts();
  const QList<QWidget*> algorithm = {RadioButtonOne, RadioButtonTwo, RadioButtonCyc,
                                     RadioButtonCustom};
  if (CheckBoxWithout->isChecked()) {
    QList<QWidget*> off = {LabelBattLow,      EditBattLow,        UpDownBattLow,
                           LabelAutorestartVoltage, EditAutorestartVoltage,
                           UpDownAutorestartVoltage, CheckBoxAutomaticBattery};
    off += ScheduleRowControls();
    off += QList<QWidget*>{CheckBoxCommon,        LabelInternal,        EditInternal,
                           LabelExternal,         EditExternal,         LabelTotal,
                           EditTotal,             LabelInternalCharger, ComboBoxInternalCharger,
                           ComboBoxInternalChargerVX1VX2, LabelAdditionalCharger,
                           EditAdditionalCharger, LabelTotalCharger,    EditTotalCharger};
    off += algorithm;
    // Only the enabled state changes here; apart from the voltage and block texts set above, the
    // numbers stay in their edits and are there again when the battery returns.
    for (QWidget* w : off) w->setEnabled(false);
  } else {
    SetEnabled({LabelBattLow, EditBattLow, UpDownBattLow, LabelAutorestartVoltage,
                EditAutorestartVoltage, UpDownAutorestartVoltage},
               true);
    // The box is enabled before its click rule runs, because that rule opens the schedule rows
    // only when the box is usable. The same holds for CheckBoxCommon and its totals below.
    CheckBoxAutomaticBattery->setEnabled(true);
    CheckBoxAutomaticBatteryClick();
    CheckBoxCommon->setEnabled(true);
    CheckBoxCommonClick();
    SetEnabled({LabelInternal, EditInternal, LabelExternal, EditExternal, LabelInternalCharger},
               true);
    // The VX1VX2 list stays locked even with a battery present; its current entry still goes into
    // the charger total.
    if (context_->ModelSeries != 0)
      ComboBoxInternalChargerVX1VX2->setEnabled(false);
    else
      ComboBoxInternalCharger->setEnabled(true);
    SetEnabled({LabelAdditionalCharger, EditAdditionalCharger}, true);
    for (QWidget* w : algorithm) w->setEnabled(true);
  }
  // Comes last because the custom column is opened only if RadioButtonCustom is enabled, which the
  // lines above have just decided.
  UpdateChargingAlgorithm();
}

// Fills two columns: the first holds the custom values of the records, the second the preset of
// the chosen algorithm. The first column is filled for every algorithm, so the custom values stay
// in view, but it can be opened for editing only under RadioButtonCustom.
void EditorPages::UpdateChargingAlgorithm() {
  const ConfigRecordSet& r = *records_;
  // Custom values from their records; an unset record (0xFFFF) shows the lowest value of the
  // range (the control's initial value) instead of a number far outside it.
  for (QLineEdit* edit : {EditRecharging1, EditFloating1, EditBattlow1, EditCharge1, EditRechargingCurrent1}) {
    if (r[FieldOf(edit)->record] == 0xFFFF) {
      auto* spin = static_cast<UpDown*>(controls_.value(QString::fromLatin1(FieldRowOf(edit)->spin)));
      spin->SetPosition(spin->Minimum());
    } else {
      ShowField(edit);
    }
  }

  // The number of battery blocks selects the preset texts: 15 blocks show 143 ÷ 153, any other
  // number 190 ÷ 204.
  const bool fifteen = VoltageBlocks(*context_) == 15;
  EditCharge2->setText(fifteen ? QString::fromUtf8("143 \u00F7 153")
                               : QString::fromUtf8("190 \u00F7 204"));
  EditRechargingCurrent2->setText(QStringLiteral("12"));

  const std::initializer_list<QWidget*> column1 = {
      EditRecharging1, EditFloating1,  EditBattlow1,   EditCharge1,  EditRechargingCurrent1,
      UpDownRecharging, UpDownFloating, UpDownBattlow1, UpDownCharge, UpDownRechargingCurrent};
  if (RadioButtonCustom->isChecked()) {
    ShowScheduleControls(true);
    EditRecharging2->setText(QStringLiteral("286"));
    EditFloating2->setText(QStringLiteral("273"));
    // The custom column opens only if the button itself may be used, while the preset column is
    // locked in either case. The return keeps the shared ending below from reversing this.
    if (RadioButtonCustom->isEnabled()) SetEnabled(column1, true);
    SetEnabled({EditRecharging2, EditFloating2, EditCharge2, EditRechargingCurrent2}, false);
    return;
  }
  // The last branch of this chain is also taken when no algorithm button is checked. Each other
  // branch shows the schedule again, since a cyclic choice before it may have hidden the rows.
  if (RadioButtonOne->isChecked()) {
    ShowScheduleControls(true);
    // This algorithm uses one value for recharging and floating alike: 205 with 15 blocks,
    // otherwise 273.
    const QString preset = fifteen ? QStringLiteral("205") : QStringLiteral("273");
    EditRecharging2->setText(preset);
    EditFloating2->setText(preset);
  } else if (RadioButtonTwo->isChecked()) {
    ShowScheduleControls(true);
    EditRecharging2->setText(QStringLiteral("286"));
    EditFloating2->setText(QStringLiteral("273"));
  } else {
    // Cyclic charging has no automatic test schedule.
    ShowScheduleControls(false);
    EditRecharging2->setText(QStringLiteral("286"));
    EditFloating2->setText(QString::fromUtf8("262 \u00F7 273"));
  }
  SetEnabled(column1, false);
  SetEnabled({EditRecharging2, EditFloating2, EditCharge2, EditRechargingCurrent2}, true);
}

// ---- Battery Test ----

void EditorPages::ShowScheduleControls(bool visible) {
  // Visibility is kept apart from the enabled state, so rows that come back into view are locked
  // or open as their own rules left them.
  for (QWidget* w : ScheduleRowControls()) w->setVisible(visible);
}

// Keeps one row open and empties the other two, so that the edits never show two schedules at
// once. The open row's text is left for the caller or the user to fill. With no button checked
// nothing changes.
void EditorPages::UpdateScheduleControls() {
  const std::initializer_list<QWidget*> hourRow = {LabelHour, EditHour};
  const std::initializer_list<QWidget*> dayRow = {LabelDay,    EditDay,    LabelAtDay,
                                                  EditDayHour, LabelDpDay, ComboBoxDayMinute};
  const std::initializer_list<QWidget*> monthRow = {LabelMonth,    EditMonth,
                                                    LabelAtMonth,  EditMonthHour,
                                                    LabelDpMonth,  ComboBoxMonthMinute};
  auto clearHour = [&] {
    SetEnabled(hourRow, false);
    EditHour->clear();
  };
  auto clearDay = [&] {
    SetEnabled(dayRow, false);
    EditDay->clear();
    EditDayHour->clear();
    // Index -1 leaves the minute list blank, as a cleared edit is; entry 0 would look like a
    // chosen minute.
    ComboBoxDayMinute->setCurrentIndex(-1);
  };
  auto clearMonth = [&] {
    SetEnabled(monthRow, false);
    EditMonth->clear();
    EditMonthHour->clear();
    ComboBoxMonthMinute->setCurrentIndex(-1);
  };
  if (RadioButtonHour->isChecked()) {
    SetEnabled(hourRow, true);
    clearDay();
    clearMonth();
  } else if (RadioButtonDay->isChecked()) {
    clearHour();
    SetEnabled(dayRow, true);
    clearMonth();
  } else if (RadioButtonMonth->isChecked()) {
    clearHour();
    clearDay();
    SetEnabled(monthRow, true);
  }
}

void EditorPages::RadioButtonHourClick() {
  // A button's rule also runs when code checks it. While CheckBoxAutomaticBattery is locked the
  // rows must not open, so the change is ignored.
  if (CheckBoxAutomaticBattery->isEnabled()) UpdateScheduleControls();
}
void EditorPages::RadioButtonDayClick() {
  if (CheckBoxAutomaticBattery->isEnabled()) UpdateScheduleControls();
}
void EditorPages::RadioButtonMonthClick() {
  if (CheckBoxAutomaticBattery->isEnabled()) UpdateScheduleControls();
}

void EditorPages::CheckBoxAutomaticBatteryClick() {
  const std::initializer_list<QRadioButton*> radios = {RadioButtonHour, RadioButtonDay,
                                                       RadioButtonMonth};
  // Without an automatic test the rows are emptied and locked, but the radio buttons keep their
  // checked state and the record is not changed here.
  if (!CheckBoxAutomaticBattery->isChecked()) {
    for (QWidget* w : ScheduleRowControls()) w->setEnabled(false);
    for (QLineEdit* e : {EditHour, EditDay, EditDayHour, EditMonth, EditMonthHour}) e->clear();
    ComboBoxDayMinute->setCurrentIndex(-1);
    ComboBoxMonthMinute->setCurrentIndex(-1);
    return;
  }
  const uint16_t word = (*records_)[BatteryTestSchedule];
  const TestSchedule s = DecodeSchedule(word);
  switch (s.form) {
    // setChecked runs the button's own rule only if the state changes. That is why
    // UpdateScheduleControls is called again below: a button that was already checked would
    // otherwise leave its row locked.
    case ScheduleForm::EveryHours: RadioButtonHour->setChecked(true); break;
    case ScheduleForm::EveryDays: RadioButtonDay->setChecked(true); break;
    case ScheduleForm::DayOfMonth: RadioButtonMonth->setChecked(true); break;
    case ScheduleForm::NoForm: break;  // the buttons stay as they are
  }
  if (CheckBoxAutomaticBattery->isEnabled()) {
    for (QRadioButton* r : radios) r->setEnabled(true);
    UpdateScheduleControls();
  }
  // The texts are written after the rows have been updated, since that step empties the rows that
  // are not chosen. They are also written when the box is locked, so the stored schedule can still
  // be read.
  if (RadioButtonHour->isChecked()) {
    // The word counts minutes and the edit whole hours: 1440 shows as 24.
    EditHour->setText(QString::number(word / 60u));
  } else if (RadioButtonDay->isChecked()) {
    EditDay->setText(QString::number(s.count));
    // Two digits, so that the hour reads as a clock time beside the minute list: 7 shows as 07.
    EditDayHour->setText(QString::asprintf("%02u", s.hour));
    ComboBoxDayMinute->setCurrentIndex(static_cast<int>(s.minuteItem));
  } else if (RadioButtonMonth->isChecked()) {
    EditMonth->setText(QString::number(s.count));
    EditMonthHour->setText(QString::asprintf("%02u", s.hour));
    ComboBoxMonthMinute->setCurrentIndex(static_cast<int>(s.minuteItem));
  }
}

// ---- External I-O ----

bool EditorPages::IsCpsEmergency(int row) const {
  // The row is tested first, which keeps the array index within 1 to 4; rows 5 to 8 have no
  // emergency rule.
  return row >= 1 && row <= 4 && context_->ProductKind == ProductCps &&
         ComboBoxOut[row]->currentIndex() == kRelayFunctionEmergencySwitch;
}

// Used for emergency rows only, where the position counts hundredths: 150 shows as "1.50".
void EditorPages::ShowEmergencyDelay(int row) {
  // Hundredths of a second, always with a point.
  EditDelayOut[row]->setText(QString::number(UpDownDelay[row]->LastPosition() * 0.01, 'f', 2));
}

void EditorPages::ShowFourOutputLists() {
  // One record holds the choices of all four outputs. A value for which a list has no entry leaves
  // that list without a selection.
  const OutputModeFields f = DecodeOutputModes((*records_)[OutputModes]);
  ComboBoxOutputMode1->setCurrentIndex(IndexOrNone(ComboBoxOutputMode1, f.output1));
  ComboBoxOutputMode3->setCurrentIndex(IndexOrNone(ComboBoxOutputMode3, f.output3));
  ComboBoxOutputMode2->setCurrentIndex(IndexOrNone(ComboBoxOutputMode2, f.output2));
  ComboBoxOutputMode4->setCurrentIndex(IndexOrNone(ComboBoxOutputMode4, f.output4));
}

void EditorPages::ShowEightOutputRows() {
  const ConfigRecordSet& r = *records_;
  for (int n = 1; n <= 4; ++n) {
    const RelayOutputFields f = DecodeRelayOutput(r[RelayOutput1 + n - 1]);
    ComboBoxOut[n]->setCurrentIndex(IndexOrNone(ComboBoxOut[n], f.function));
    ComboBoxLogic[n]->setCurrentIndex(f.normalOn ? 1 : 0);
    // IsCpsEmergency reads the function list, so the function has to be selected before this line;
    // the range and the scale of the delay depend on the answer.
    const bool emergency = IsCpsEmergency(n);
    // The range of the row's function first: the position is kept inside it.
    if (emergency)
      UpDownDelay[n]->SetRange(kEmergencyDelayMinHundredths, kEmergencyDelayMaxHundredths);
    else
      UpDownDelay[n]->SetRange(0, kRelayDelayMaxSeconds);
    // An emergency delay is stored in steps of 0.02 s and shown in hundredths, hence the doubling:
    // a stored 25 becomes position 50, shown as 0.50. Other functions store whole seconds.
    UpDownDelay[n]->SetPosition(emergency ? f.delay * 2 : f.delay);
    if (emergency) ShowEmergencyDelay(n);
  }
  // Setting an index from code does not run the list's change rule, so it is called here for each
  // row to set the logic list's lock and the step of the up-down.
  for (int n = 1; n <= 4; ++n) ComboBoxOutChange(n);
  // Rows 5 to 8 need neither a range change nor the change rule, because their delay is in seconds
  // for every function. The records follow one another, so row 8 reads RelayOutput1 + 7.
  for (int n = 5; n <= 8; ++n) {
    const RelayOutputFields f = DecodeRelayOutput(r[RelayOutput1 + n - 1]);
    ComboBoxOut[n]->setCurrentIndex(IndexOrNone(ComboBoxOut[n], f.function));
    ComboBoxLogic[n]->setCurrentIndex(f.normalOn ? 1 : 0);
    UpDownDelay[n]->SetPosition(f.delay);
  }
}

// Either panel is filled from the records when it is shown, so picks that have not been gathered
// are lost on a change of card.
void EditorPages::UpdateIoCardPanel() {
  if (RadioButtonZ4A->isChecked()) {
    GroupBoxOutputZ4A->show();
    GroupBoxOutputZ8A->hide();
    ShowFourOutputLists();
    return;
  }
  GroupBoxOutputZ4A->hide();
  GroupBoxOutputZ8A->show();
  // Showing the 8-output panel gives every unset output record its default function.
  ApplyRelayOutputDefaults(*records_, context_->ProductKind);
  // Must follow the defaults, because the rows are decoded from the records those have just
  // completed.
  ShowEightOutputRows();
}

void EditorPages::ComboBoxOutChange(int row) {
  if (row < 1 || row > 4) return;
  UpDown* spin = UpDownDelay[row];
  if (IsCpsEmergency(row)) {
    // The emergency-only switch always opens "Normal OFF"; its delay is 0.12 s to 5.00 s in
    // steps of 0.02 s, kept in hundredths of a second.
    ComboBoxLogic[row]->setCurrentIndex(0);
    ComboBoxLogic[row]->setEnabled(false);
    spin->SetRange(kEmergencyDelayMinHundredths, kEmergencyDelayMaxHundredths);
    spin->SetIncrement(2);
    spin->Position();
    ShowEmergencyDelay(row);
  } else {
    // The logic list is unlocked again only if the function list of the same row may be used, so a
    // locked page stays locked.
    if (ComboBoxOut[row]->isEnabled()) ComboBoxLogic[row]->setEnabled(true);
    // The seconds range is set before the position is read, so a position is not pulled up to
    // the 0.12 s minimum of the emergency range; a position above the seconds maximum becomes
    // that maximum.
    spin->SetRange(0, kRelayDelayMaxSeconds);
    spin->SetIncrement(1);
    int position = spin->Position();
    if (position > static_cast<int>(kRelayDelayMaxSeconds)) position = kRelayDelayMaxSeconds;
    spin->SetPosition(position);
  }
}

void EditorPages::UpDownDelayClick(int row) {
  // A step of the up-down would leave the plain position in the edit; for an emergency row the
  // text is rewritten in seconds, so position 14 reads 0.14.
  if (IsCpsEmergency(row)) ShowEmergencyDelay(row);
}

// Turns typed seconds into a position for emergency rows; the other rows need no conversion. A
// single digit means whole seconds, and a digit, a separator and a digit mean tenths.
void EditorPages::EditDelayExit(int row) {
  if (!IsCpsEmergency(row)) return;
  UpDown* spin = UpDownDelay[row];
  const QString text = EditDelayOut[row]->text();
  auto digit = [](QChar c) { return c.isDigit() ? c.digitValue() : -1; };
  // -1 marks a text that was not understood, since 0 is a possible reading. Each accepted text
  // gives a multiple of 10, which fits the step of 2 hundredths.
  int position = -1;
  if (text.size() == 1 && digit(text[0]) >= 0) {
    position = digit(text[0]) * 100;  // whole seconds
  } else if (text.size() == 3 && digit(text[0]) >= 0 && digit(text[2]) >= 0) {
    position = (digit(text[0]) * 10 + digit(text[2])) * 10;  // "1.5" is 1.50 s
  }
  // Any other text keeps the position. A typed value outside 0.12 s to 5.00 s is brought to the
  // nearest limit, so what the edit shows is what the record can hold.
  if (position >= 0) spin->SetPosition(qBound(spin->Minimum(), position, spin->Maximum()));
  // Runs for every text, so one that was not understood is replaced by the delay still in force.
  ShowEmergencyDelay(row);
}

void EditorPages::ComboBoxInput1Change() {
  if (ComboBoxInput1->currentIndex() == kInputFunctionGeMode) {
    if (ComboBoxInput1->isEnabled()) SetEnabled({CheckBoxBatteryOff, CheckBoxDisableByp}, true);
    // The two options are bits 4 and 5 of the input record and are read again whenever this
    // function is chosen. Under any other function they are locked and unchecked.
    const uint16_t contact = (*records_)[InputContact];
    CheckBoxBatteryOff->setChecked(BitOf(contact, 4));
    CheckBoxDisableByp->setChecked(BitOf(contact, 5));
  } else {
    SetEnabled({CheckBoxBatteryOff, CheckBoxDisableByp}, false);
    CheckBoxBatteryOff->setChecked(false);
    CheckBoxDisableByp->setChecked(false);
  }
}

// ---- Service ----

void EditorPages::UpdateNominalPower() {
  const uint16_t nominal = (*records_)[NominalPower];
  const std::optional<unsigned> kva = NominalPowerKva(nominal);
  // A nominal power without a kVA value borrows both reduced texts, so the nominal fields then
  // repeat what the reduced edits show at that moment.
  if (!kva) {
    EditPowerKVANominal->setText(EditPowerKVAReduced->text());
    EditPowerKWNominal->setText(EditPowerKWReduced->text());
  } else {
    EditPowerKVANominal->setText(QString::number(*kva));
    const uint8_t sub = context_->ModelSubtype;
    // kW equals kVA for a nonzero series and for subtypes other than 0 and 23. In the remaining
    // cases it is 0.9 of it: 10 kVA shows 9 kW and a factor of 0.9.
    if ((sub != 0 && sub != 23) || context_->ModelSeries != 0)
      EditPowerKWNominal->setText(QString::number(*kva));
    else
      EditPowerKWNominal->setText(DecimalText(*kva * 0.9));
  }
  const auto kvaNominal = ReadWhole(EditPowerKVANominal->text());
  // The kVA text may have been copied from an edit and so can be empty or zero; the factor is then
  // "0" and no division takes place.
  if (kvaNominal && *kvaNominal != 0) {
    const auto kw = ReadDecimal(EditPowerKWNominal->text());
    if (!kw) return ReportNotNumber(EditPowerKWNominal->text(), true);
    EditPowerFactorNominal->setText(PowerFactorText(*kw, static_cast<double>(*kvaNominal)));
  } else {
    EditPowerFactorNominal->setText(QStringLiteral("0"));
  }
}

void EditorPages::EditPowerKVAReducedExit() {
  // Set before any text is read, so it tells that the edit was left, not that its number could be
  // used.
  context_->ServicePowerEdited = 1;
  const QString kvaText = EditPowerKVAReduced->text();
  if (kvaText.isEmpty()) {
    EditPowerFactorReduced->setText(QStringLiteral("0"));
    return;
  }
  const auto kva = ReadWhole(kvaText);
  if (!kva) return ReportNotNumber(kvaText, false);
  if (*kva == 0) {
    EditPowerFactorReduced->setText(QStringLiteral("0"));
    return;
  }
  // Read only once the kVA is known to be usable, so an unreadable kW raises no message while the
  // kVA is empty or zero. After a message the old factor stays.
  const auto kw = ReadDecimal(EditPowerKWReduced->text());
  if (!kw) return ReportNotNumber(EditPowerKWReduced->text(), true);
  EditPowerFactorReduced->setText(PowerFactorText(*kw, static_cast<double>(*kva)));
}

// The factor depends on both edits, so leaving either one runs the same calculation and marks the
// power as edited.
void EditorPages::EditPowerKWReducedExit() { EditPowerKVAReducedExit(); }

}  // namespace marvolen
