// The show step (records and context into the controls, with the variant layout and the page
// rules) and the gather step (controls back into the records, keeping every kept bit).
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>

#include <cmath>

#include "config/record_bits.h"
#include "config/record_codecs.h"
#include "config/record_fields.h"
#include "editor/editor_lists.h"
#include "editor/editor_pages.h"
#include "editor/editor_text.h"
#include "widgets/updown.h"

namespace marvolen {

namespace {

// Check boxes that mirror one bit of a record ("inverted": checked means the bit is clear).
struct BitBox {
  const char* name;
  RecordBit flag;
  bool inverted;
};

// In the order of the pages; the show and the gather walk the same table.
constexpr BitBox kBasicBits[] = {
    {"CheckBoxAutorestart", bits::kAutorestart, false},
    {"CheckBoxAutopoweroff", bits::kAutoPowerOff, false},
    {"CheckBoxBuzzer", bits::kBuzzerReduced, false},
};
constexpr BitBox kAdvancedBits[] = {
    {"CheckBoxEnableAutoSystem", bits::kAutoSystemOnDisabled, true},
    {"CheckBoxEnableConfig", bits::kEnableConfigChange, false},
    {"CheckBoxEnableCommand", bits::kEnableCommand, false},
    {"CheckBoxSynchFilter", bits::kSynchronisationFilterOff, true},
    {"CheckBoxInputFilter", bits::kInputFilterOff, true},
    {"CheckBoxEnableTemp", bits::kExternalTemperature, false},
};
constexpr BitBox kBypassBits[] = {
    {"CheckBoxSeparated", bits::kSeparatedBypassLine, false},
};
constexpr BitBox kBatteryBits[] = {
    {"CheckBoxWithout", bits::kWithoutBattery, false},
    {"CheckBoxCommon", bits::kParallelCommonBattery, false},
};
constexpr BitBox kBattTestBits[] = {
    {"CheckBoxAutomaticBattery", bits::kAutomaticBatteryTest, false},
};

// Drop-down lists whose index is one bit of a record.
struct BitList {
  const char* name;
  RecordBit flag;
};
constexpr BitList kBitLists[] = {
    {"ComboBoxFreq", bits::kFrequency60Hz},
    {"ComboBoxSlot1", bits::kSlot1Fast},
    {"ComboBoxSlot2", bits::kSlot2Fast},
};

// Drop-down lists whose index is a field of a record.
struct FieldList {
  const char* name;
  const RecordField& field;
};
const FieldList kFieldLists[] = {
    {"ComboBoxPowerShare", fields::kSplitwattCondition},
    {"ComboBoxSynch", fields::kSynchSpeed},
    {"ComboBoxFreqTolerance", fields::kFrequencyTolerance},
    {"ComboBoxSensibility", fields::kEcoSensitivity},
};

int IndexOrNone(const QComboBox* box, unsigned value) {
  return value < static_cast<unsigned>(box->count()) ? static_cast<int>(value) : -1;
}

// The name a gather message gives a field: the caption of its value on the page (the record
// table's caption for the edits of its fields).
QString FieldName(const QWidget* control) {
  if (const FieldControl* row = EditorPages::FieldRowOf(control))
    return QString::fromLatin1(row->field->caption);
  static const QHash<QString, QString> names = {
      {QStringLiteral("EditHour"), QStringLiteral("Battery test time")},
      {QStringLiteral("EditDay"), QStringLiteral("Battery test time")},
      {QStringLiteral("EditDayHour"), QStringLiteral("Battery test hour")},
      {QStringLiteral("EditMonth"), QStringLiteral("Battery test month day")},
      {QStringLiteral("EditMonthHour"), QStringLiteral("Battery test hour")},
      {QStringLiteral("EditPowerKVAReduced"), QStringLiteral("Reduced kVA")},
      {QStringLiteral("EditPowerKWReduced"), QStringLiteral("Reduced kW")},
  };
  const QString name = control->objectName();
  if (const auto it = names.constFind(name); it != names.constEnd()) return *it;
  if (name.startsWith(QStringLiteral("EditDelay")))
    return QStringLiteral("Delay of output %1").arg(name.mid(9));
  return name;
}

// Collects the first conversion failure of a gather. A text that is still what the show step
// wrote (the user did not touch it) never fails: its record stays as it was.
class Converter {
 public:
  Converter(const EditorPages& pages, const QHash<const QLineEdit*, QString>& shown)
      : pages_(pages), shown_(shown) {}
  bool Ok() const { return message_.isEmpty(); }
  const QString& Message() const { return message_; }
  // Conversions passed over because their text was left as shown.
  int Kept() const { return kept_; }

  bool Untouched(const QLineEdit* edit) const {
    const auto it = shown_.constFind(edit);
    return it != shown_.constEnd() && *it == edit->text();
  }

  void Fail(const QWidget* control, const QString& text) {
    if (!Ok()) return;
    message_ = text;
    const QTabWidget* tabs = pages_.PageControl();
    for (int i = 0; i < tabs->count(); ++i) {
      QWidget* page = tabs->widget(i);
      if (page->isAncestorOf(control)) {
        message_ += QStringLiteral(" (page \"%1\")").arg(tabs->tabText(i));
        break;
      }
    }
  }

  // Fails for an edited text, keeps the record (returns false) for an untouched one.
  bool Refuse(const QLineEdit* edit, const QString& text) {
    if (Untouched(edit)) {
      ++kept_;
      return false;
    }
    Fail(edit, text);
    return false;
  }

  static QString RangeMessage(const QLineEdit* edit, long long lo, long long hi) {
    return QStringLiteral("%1 must be between %2 and %3: '%4' is out of range.")
        .arg(FieldName(edit))
        .arg(lo)
        .arg(hi)
        .arg(edit->text());
  }

  std::optional<long long> Whole(const QLineEdit* edit, long long lo, long long hi) {
    if (!Ok()) return std::nullopt;
    const auto v = ReadWhole(edit->text());
    if (!v) {
      Refuse(edit, QStringLiteral("%1: %2").arg(FieldName(edit), NotNumberMessage(edit->text(), false)));
      return std::nullopt;
    }
    if (*v < lo || *v > hi) {
      Refuse(edit, RangeMessage(edit, lo, hi));
      return std::nullopt;
    }
    return v;
  }

  // The position of an up-down read from its edit. A typed value outside the control's range
  // is refused, not brought to the nearest limit behind the user's back.
  std::optional<int> Spin(UpDown* spin) {
    if (!Ok()) return std::nullopt;
    const QLineEdit* edit = spin->Associate();
    if (edit) {
      const auto v = Whole(edit, spin->Minimum(), spin->Maximum());
      if (!v) return std::nullopt;
    }
    return spin->Position();
  }

 private:
  const EditorPages& pages_;
  const QHash<const QLineEdit*, QString>& shown_;
  QString message_;
  int kept_ = 0;
};

// "hh:mm" with four digits; the record holds the digits as BCD.
std::optional<uint16_t> TimerOfText(const QString& text) {
  if (text.size() != 5 || text[2] != QChar(u':')) return std::nullopt;
  for (int i : {0, 1, 3, 4})
    if (!text[i].isDigit() || text[i].unicode() > 0x7F) return std::nullopt;
  return TimerFromText(text.toStdString());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The edits of the record table's fields

const std::vector<FieldControl>& EditorPages::FieldControls() {
  static const std::vector<FieldControl> rows = {
      // Basic
      {"EditDelay", nullptr, &fields::kPowerOffDelay, true},
      {"EditVoltage", "UpDownVoltage", &fields::kNominalVoltage, true},
      {"EditAutorestart", "UpDownAutorestart", &fields::kAutorestartDelay, true},
      {"EditPowerShare", nullptr, &fields::kSplitwattDelaySeconds, false},
      // Advanced
      {"EditAutonomy", nullptr, &fields::kAutonomyLimit, true},
      {"EditLoad", "UpDownLoad", &fields::kMaximumLoad, true},
      {"EditPowerDelay", "UpDownPowerDelay", &fields::kPowerWalkInDelay, true},
      {"EditPower", "UpDownPower", &fields::kPowerWalkInTime, true},
      // Bypass
      {"EditMinimum", nullptr, &fields::kBypassMinVoltage, false},
      {"EditMaximum", nullptr, &fields::kBypassMaxVoltage, false},
      {"EditMinSensibility", nullptr, &fields::kEcoMinVoltage, false},
      {"EditMaxSensibility", nullptr, &fields::kEcoMaxVoltage, false},
      // Battery
      {"EditBattLow", "UpDownBattLow", &fields::kBatteryLowTime, false},
      {"EditAutorestartVoltage", "UpDownAutorestartVoltage", &fields::kAutorestartVoltage, false},
      {"EditInternal", nullptr, &fields::kInternalCapacity, false},
      {"EditExternal", nullptr, &fields::kExternalCapacity, false},
      {"EditAdditionalCharger", nullptr, &fields::kAdditionalChargerCurrent, false},
      {"EditRecharging1", "UpDownRecharging", &fields::kRechargingVoltage, true},
      {"EditFloating1", "UpDownFloating", &fields::kFloatingVoltage, true},
      {"EditBattlow1", "UpDownBattlow1", &fields::kBatteryLowVoltage, true},
      {"EditCharge1", "UpDownCharge", &fields::kEndDischargeVoltage, true},
      {"EditRechargingCurrent1", "UpDownRechargingCurrent", &fields::kRechargingCurrent, true},
      // External I-O
      {"EditInputDelay", "UpDownInputDelay", &fields::kInputDelay, true},
      {"EditDelayREPO", nullptr, &fields::kRepoDelay, true},
  };
  return rows;
}

const FieldControl* EditorPages::FieldRowOf(const QObject* control) {
  if (!control) return nullptr;
  const QByteArray name = control->objectName().toLatin1();
  for (const FieldControl& row : FieldControls())
    if (name == row.edit || (row.spin && name == row.spin)) return &row;
  return nullptr;
}

const RecordField* EditorPages::FieldOf(const QObject* control) const {
  const FieldControl* row = FieldRowOf(control);
  if (!row) return nullptr;
  if (row->field == &fields::kSplitwattDelaySeconds) {
    // No condition chosen: the delay counts seconds.
    const int condition = ComboBoxPowerShare->currentIndex();
    return &SplitwattDelayField(condition >= 0 ? static_cast<unsigned>(condition) : 0u);
  }
  if (row->field == &fields::kBatteryLowTime) return &BatteryLowTimeField(context_->ProductKind);
  if (row->field == &fields::kAutorestartVoltage) return &AutorestartVoltageField(VoltageBlocks(*context_));
  return row->field;
}

void EditorPages::ShowField(QLineEdit* edit) {
  const FieldControl* row = FieldRowOf(edit);
  const RecordField& f = *FieldOf(edit);
  const unsigned shown = ShownValue(*records_, f);
  if (row->spin) {
    auto* spin = static_cast<UpDown*>(controls_.value(QString::fromLatin1(row->spin)));
    spin->SetRange(static_cast<int>(f.limits.min), static_cast<int>(f.limits.max));
    spin->SetPosition(static_cast<int>(shown));
  } else {
    edit->setText(QString::number(shown));
  }
}

void EditorPages::ShowPageFields(const QWidget* page) {
  for (const FieldControl& row : FieldControls()) {
    auto* edit = static_cast<QLineEdit*>(controls_.value(QString::fromLatin1(row.edit)));
    if (!row.byRule && page->isAncestorOf(edit)) ShowField(edit);
  }
}

// ---------------------------------------------------------------------------------------------
// Show

void EditorPages::ShowRecords() {
  ConfigRecordSet& r = *records_;
  ConfigContext& c = *context_;
  const bool vx = c.ModelSeries != 0;
  const bool cps = c.ProductKind == ProductCps;
  auto box = [this](const char* name) { return static_cast<QCheckBox*>(controls_.value(QString::fromLatin1(name))); };
  auto list = [this](const char* name) { return static_cast<QComboBox*>(controls_.value(QString::fromLatin1(name))); };
  auto showBits = [&](const auto& table) {
    for (const BitBox& b : table) box(b.name)->setChecked(IsSet(r, b.flag) != b.inverted);
  };

  c.ModelSubtype = ModelSubtypeFor(r, c.ProductKind, c.ModelSubtype);

  // Operating mode, bypass mode.
  ComboBoxMode->setCurrentIndex(
      IndexOrNone(ComboBoxMode, static_cast<unsigned>(OperatingModeIndex(r[ModeFlags], r[PowerWalkIn]))));
  const std::optional<int> bypass = BypassModeIndex(r[ModeFlags]);
  ComboBoxBypassMode->setCurrentIndex(bypass ? *bypass : -1);

  // Nominal voltage and the power reduction text.
  const unsigned volts = ShownValue(r, fields::kNominalVoltage);
  const NominalVoltageChoice choice = NominalVoltageChoiceOf(volts);
  switch (choice) {
    case NominalVoltageChoice::Range:
      RadioButtonNominal->setChecked(true);
      UpDownVoltage->SetPosition(static_cast<int>(volts));
      break;
    case NominalVoltageChoice::V208:
      RadioButtonNominal208->setChecked(true);
      UpDownVoltage->SetPosition(UpDownVoltage->Minimum());
      break;
    case NominalVoltageChoice::V200:
      RadioButtonNominal200->setChecked(true);
      UpDownVoltage->SetPosition(UpDownVoltage->Minimum());
      break;
  }
  const std::optional<unsigned> reduction = PowerReductionPercent(
      vx && (ComboBoxMode->currentIndex() == 4 || ComboBoxBypassMode->currentIndex() == 3), choice,
      volts, c.ModelSubtype != 0);
  EditPowerReduction->setText(reduction ? QString::number(*reduction) : QString());

  // The drop-down lists of a bit or a field (setting an index runs no page rule).
  for (const BitList& b : kBitLists) list(b.name)->setCurrentIndex(IsSet(r, b.flag) ? 1 : 0);
  for (const FieldList& b : kFieldLists)
    list(b.name)->setCurrentIndex(IndexOrNone(list(b.name), FieldBits(r, b.field)));

  // Basic page flags.
  showBits(kBasicBits);
  ShowPageFields(BasicTab);

  // Timers.
  CheckBoxTimerOn->setChecked(!IsSet(r, bits::kTimerOnOff));
  CheckBoxTimerOff->setChecked(!IsSet(r, bits::kTimerOffOff));

  // Advanced page.
  CheckBoxAutonomy->setChecked(ShownValue(r, fields::kAutonomyLimit) != kAutonomyLimitOff);
  CheckBoxLoad->setChecked(ShownValue(r, fields::kMaximumLoad) < kMaximumLoadOff);
  showBits(kAdvancedBits);
  UpDownPowerDelay->SetPosition(static_cast<int>(ShownPowerWalkInDelay(r)));
  for (QWidget* w : {static_cast<QWidget*>(CheckBoxPower), static_cast<QWidget*>(LabelPower),
                     static_cast<QWidget*>(EditPower), static_cast<QWidget*>(UpDownPower)})
    w->setVisible(!vx);
  if (!vx) CheckBoxPower->setChecked(ShownValue(r, fields::kPowerWalkInTime) != 0);
  CheckListBoxEnableConfig->clear();
  const QStringList configItems = PanelConfigItems(vx);
  for (int i = 0; i < configItems.size(); ++i) {
    auto* it = new QListWidgetItem(configItems[i], CheckListBoxEnableConfig);
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    it->setCheckState(BitOf(r[PanelLock], bits::kPanelConfigFirstBit + static_cast<unsigned>(i))
                          ? Qt::Checked
                          : Qt::Unchecked);
  }
  for (int i = 0; i < CheckListBoxEnableCommand->count(); ++i)
    CheckListBoxEnableCommand->item(i)->setCheckState(
        BitOf(r[PanelLock], bits::kPanelCommandFirstBit + static_cast<unsigned>(i)) ? Qt::Checked
                                                                                   : Qt::Unchecked);
  CheckBoxEnableSynch->setVisible(!vx);
  ComboBoxEnableSynch->setVisible(!vx);
  if (!vx) CheckBoxEnableSynch->setChecked(IsSet(r, bits::kSynchronisationFixed) ||
                                           IsSet(r, bits::kSynchronisationAutomatic));
  // Slot 2 exists only on the earlier series (shown again when such a set follows a VX one).
  LabelSlot2->setVisible(!vx);
  ComboBoxSlot2->setVisible(!vx);

  // Bypass page.
  showBits(kBypassBits);
  ShowPageFields(BypassTab);

  // Battery page.
  CheckBoxWithout->setChecked(IsSet(r, bits::kWithoutBattery));
  SetBatteryTexts();
  CheckBoxCommon->setChecked(IsSet(r, bits::kParallelCommonBattery));
  ComboBoxInternalChargerVX1VX2->setVisible(vx);
  ComboBoxInternalCharger->setVisible(!vx);
  if (vx) {
    ComboBoxInternalChargerVX1VX2->setCurrentIndex((r[InternalChargerCurrent] & 0xFFu) == 0x58 ? 1 : 0);
  } else {
    int index = 0;
    switch ((r[InternalChargerCurrent] / 100u) % 256u) {
      case 10: index = 1; break;
      case 20: index = 2; break;
      case 25: index = 3; break;
      case 50: index = 4; break;
      default: index = 0; break;
    }
    ComboBoxInternalCharger->setCurrentIndex(index);
  }
  ShowPageFields(BatteryTab);

  // Charging algorithm.
  const QList<QWidget*> custom = {EditRecharging1, UpDownRecharging, EditFloating1, UpDownFloating,
                                  LabelBattlow1,   EditBattlow1,     UpDownBattlow1, EditCharge1,
                                  UpDownCharge,    EditRechargingCurrent1, UpDownRechargingCurrent};
  if (vx) {
    RadioButtonOne->setChecked(true);
    for (QRadioButton* b : {RadioButtonTwo, RadioButtonCyc, RadioButtonCustom}) b->hide();
    for (QWidget* w : custom) w->hide();
  } else {
    for (QRadioButton* b : {RadioButtonTwo, RadioButtonCyc, RadioButtonCustom}) b->show();
    for (QWidget* w : custom) w->show();
    switch (ChargingAlgorithmOf(r[ChargeProfile], r[OptionFlags])) {
      case ChargingAlgorithm::Custom: RadioButtonCustom->setChecked(true); break;
      case ChargingAlgorithm::OneLevel: RadioButtonOne->setChecked(true); break;
      case ChargingAlgorithm::TwoLevel: RadioButtonTwo->setChecked(true); break;
      case ChargingAlgorithm::Cyclic: RadioButtonCyc->setChecked(true); break;
    }
  }

  // Automatic battery test flag.
  showBits(kBattTestBits);

  // I/O card.
  RadioButtonZ8A->setVisible(!vx);
  RadioButtonZ4A->setText(vx ? QStringLiteral("Relvio Z4B [4 out]")
                             : QStringLiteral("Relvio Z4A / Z4B [4 out]"));
  GroupBoxInputAddVX1VX2->setVisible(vx);
  const bool fixedFourth = cps && vx;
  ComboBoxOutputMode4->setVisible(!fixedFourth);
  ComboBoxOutputMode4VX1VX2->setVisible(fixedFourth);
  if (IoCardOf(r[OptionFlags], c.ProductKind, c.ModelSeries) == IoCard::FourOutput)
    RadioButtonZ4A->setChecked(true);
  else
    RadioButtonZ8A->setChecked(true);

  // Remote emergency input of the VX1/VX2 series.
  if (vx) {
    if (r[RepoInput] == 0xFFFF) r[RepoInput] = kRepoInputDefault;
    ComboBoxREPO->setCurrentIndex(IndexOrNone(ComboBoxREPO, FieldBits(r, fields::kRepoFunction)));
    ShowField(EditDelayREPO);
  }

  // Input 3.
  const InputContactFields input = DecodeInputContact(r[InputContact]);
  ComboBoxInput1->setCurrentIndex(IndexOrNone(ComboBoxInput1, input.function));
  UpDownInputDelay->SetPosition(static_cast<int>(input.delayMs));

  // Service page: the reduced power.
  const uint32_t va = ReducedPowerVa(r);
  const uint32_t w = ReducedPowerW(r);
  EditPowerKVAReduced->setText(QString::number(va / 1000u));
  EditPowerKWReduced->setText(DecimalText(w * 0.001));
  if (va / 1000u != 0)
    EditPowerFactorReduced->setText(PowerFactorText(w * 0.001, static_cast<double>(va / 1000u)));
  else
    EditPowerFactorReduced->setText(QStringLiteral("0"));

  // The page rules, in their order.
  CheckBoxTimerOnClick();
  CheckBoxTimerOffClick();
  ComboBoxModeChange();
  ComboBoxInput1Change();
  ComboBoxPowerShareChange();
  CheckBoxAutorestartClick();
  CheckBoxAutonomyClick();
  CheckBoxLoadClick();
  CheckBoxPowerClick();
  CheckBoxEnableSynchClick();
  CheckBoxAutomaticBatteryClick();
  CheckBoxCommonClick();
  UpdateChargingAlgorithm();
  UpdateNominalPower();
  UpdateIoCardPanel();
  // The panel of the other card is filled from its records as well (unset outputs stay without a
  // function), so a gather never writes values left over from an earlier record set.
  if (RadioButtonZ4A->isChecked())
    ShowEightOutputRows();
  else
    ShowFourOutputLists();
  pageControl_->setCurrentIndex(0);

  shownTexts_.clear();
  shownStates_.clear();
  for (QWidget* w : qAsConst(controls_)) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(w))
      shownTexts_.insert(edit, edit->text());
    else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
      shownStates_.insert(w, button->isChecked() ? 1 : 0);
    else if (const auto* list = qobject_cast<const QComboBox*>(w))
      shownStates_.insert(w, list->currentIndex());
  }
}

bool EditorPages::AsShown(const QWidget* control) const {
  if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
    const auto it = shownTexts_.constFind(edit);
    return it != shownTexts_.constEnd() && *it == edit->text();
  }
  const auto it = shownStates_.constFind(control);
  if (it == shownStates_.constEnd()) return false;
  if (const auto* button = qobject_cast<const QAbstractButton*>(control))
    return *it == (button->isChecked() ? 1 : 0);
  if (const auto* list = qobject_cast<const QComboBox*>(control)) return *it == list->currentIndex();
  return false;
}

// ---------------------------------------------------------------------------------------------
// Gather

bool EditorPages::GatherRecords() {
  // Every value is converted into a copy; the window's set changes only when all of them convert.
  ConfigRecordSet next = *records_;
  ConfigRecordSet& r = next;
  const ConfigContext& c = *context_;
  const bool vx = c.ModelSeries != 0;
  const bool cps = c.ProductKind == ProductCps;
  // The edit that has the focus is finished first (its exit handler runs), as leaving it would:
  // a save from the tool bar, a shortcut or a menu does not take the focus away from it.
  FinishFocusedEdit();
  Converter conv(*this, shownTexts_);
  auto box = [this](const char* name) { return static_cast<QCheckBox*>(controls_.value(QString::fromLatin1(name))); };
  auto list = [this](const char* name) { return static_cast<QComboBox*>(controls_.value(QString::fromLatin1(name))); };
  auto gatherBits = [&](const auto& table) {
    for (const BitBox& b : table) Put(r, b.flag, box(b.name)->isChecked() != b.inverted);
  };
  // An edit of a field of the record table: with an up-down any position of its range is taken,
  // else any number that stores.
  auto field = [&](QLineEdit* edit) {
    const RecordField& f = *FieldOf(edit);
    const char* spin = FieldRowOf(edit)->spin;
    std::optional<long long> v;
    if (spin)
      v = conv.Spin(static_cast<UpDown*>(controls_.value(QString::fromLatin1(spin))));
    else
      v = conv.Whole(edit, 0, MaxShown(f));
    if (v) StoreShown(r, f, static_cast<unsigned>(*v));
  };
  // The fields of a page that the gather step takes (not by a page rule).
  auto pageFields = [&](const QWidget* page) {
    for (const FieldControl& row : FieldControls()) {
      auto* edit = static_cast<QLineEdit*>(controls_.value(QString::fromLatin1(row.edit)));
      if (!row.byRule && page->isAncestorOf(edit)) field(edit);
    }
  };

  // The drop-down lists of a bit or a field; a list without a selection keeps its bits.
  for (const BitList& b : kBitLists)
    if (list(b.name)->currentIndex() >= 0) Put(r, b.flag, list(b.name)->currentIndex() != 0);
  for (const FieldList& b : kFieldLists)
    if (list(b.name)->currentIndex() >= 0)
      PutFieldBits(r, b.field, static_cast<unsigned>(list(b.name)->currentIndex()));

  // ---- Basic ----
  const int mode = ComboBoxMode->currentIndex();
  if (mode >= 0) SetOperatingMode(r[ModeFlags], r[PowerWalkIn], mode, c.ProductKind);
  if (cps || mode == 3) field(EditDelay);
  if (RadioButtonNominal->isChecked())
    field(EditVoltage);
  else
    StoreShown(r, fields::kNominalVoltage,
               VoltsOfChoice(RadioButtonNominal208->isChecked() ? NominalVoltageChoice::V208
                                                                : NominalVoltageChoice::V200));
  gatherBits(kBasicBits);
  if (CheckBoxAutorestart->isChecked()) field(EditAutorestart);
  pageFields(BasicTab);
  const std::pair<QCheckBox*, QLineEdit*> timers[] = {{CheckBoxTimerOn, EditTimerOn},
                                                      {CheckBoxTimerOff, EditTimerOff}};
  for (int i = 0; i < 2; ++i) {
    uint16_t& record = r[i == 0 ? TimerOn : TimerOff];
    if (timers[i].first->isChecked()) {
      const auto value = TimerOfText(timers[i].second->text());
      if (!value)
        // A device time the editor shows but cannot read back ("50:BC") stays as it was.
        conv.Refuse(timers[i].second, i == 0 ? QStringLiteral("Timer on format is not valid!")
                                             : QStringLiteral("Timer off format is not valid!"));
      else
        record = static_cast<uint16_t>(*value & 0x7FFFu);
    } else {
      record = TimerSwitchedOff(record);
    }
  }

  // ---- Advanced ----
  if (CheckBoxAutonomy->isChecked())
    field(EditAutonomy);
  else
    StoreShown(r, fields::kAutonomyLimit, kAutonomyLimitOff);
  if (!CheckBoxLoad->isChecked())
    PutFieldBits(r, fields::kMaximumLoad, 0xFFu);
  else
    field(EditLoad);
  field(EditPowerDelay);
  if (!CheckBoxPower->isChecked())
    StoreShown(r, fields::kPowerWalkInTime, 0u);
  else
    field(EditPower);
  gatherBits(kAdvancedBits);
  for (int i = 0; i < CheckListBoxEnableConfig->count(); ++i)
    SetBit(r[PanelLock], bits::kPanelConfigFirstBit + static_cast<unsigned>(i),
           CheckListBoxEnableConfig->item(i)->checkState() == Qt::Checked);
  for (unsigned bit = bits::kPanelConfigFirstBit + bits::kPanelConfigItems;
       bit < bits::kPanelCommandFirstBit; ++bit)
    SetBit(r[PanelLock], bit, 0);
  for (int i = 0; i < CheckListBoxEnableCommand->count(); ++i)
    SetBit(r[PanelLock], bits::kPanelCommandFirstBit + static_cast<unsigned>(i),
           CheckListBoxEnableCommand->item(i)->checkState() == Qt::Checked);
  SetBit(r[PanelLock], bits::kPanelCommandFirstBit + bits::kPanelCommands, 0);
  const bool synch = CheckBoxEnableSynch->isChecked();
  const bool automatic = ComboBoxEnableSynch->currentIndex() == 1;
  Put(r, bits::kSynchronisationAutomatic, synch && automatic);
  Put(r, bits::kSynchronisationFixed, synch && !automatic);

  // ---- Bypass ----
  const int bypass = ComboBoxBypassMode->currentIndex();
  r[ModeFlags] = WithBypassMode(r[ModeFlags], bypass >= 0 ? std::optional<int>(bypass) : std::nullopt);
  gatherBits(kBypassBits);
  pageFields(BypassTab);

  // ---- Battery ----
  gatherBits(kBatteryBits);
  if (vx) {
    const QString text = ComboBoxInternalChargerVX1VX2->currentText();
    const auto amps = ReadDecimal(text);
    if (!amps || *amps < 0 || *amps > 655.35)
      conv.Fail(ComboBoxInternalChargerVX1VX2, NotNumberMessage(text, true));
    else
      r[InternalChargerCurrent] = static_cast<uint16_t>(std::llround(*amps * 100));
  } else {
    const QString text = ComboBoxInternalCharger->currentText();
    const auto amps = ReadWhole(text);
    if (!amps || *amps < 0 || *amps > 655)
      conv.Fail(ComboBoxInternalCharger, NotNumberMessage(text, false));
    else
      r[InternalChargerCurrent] = static_cast<uint16_t>(*amps * 100);
  }
  pageFields(BatteryTab);
  if (RadioButtonCustom->isChecked()) {
    r[ChargeProfile] = kCustomChargeProfile;
    Put(r, bits::kChargeTwoStage, true);
    Put(r, bits::kChargeCyclic, false);
    for (QLineEdit* edit : {EditRecharging1, EditFloating1, EditCharge1, EditBattlow1, EditRechargingCurrent1})
      field(edit);
  } else if (RadioButtonCyc->isChecked() || RadioButtonTwo->isChecked() ||
             RadioButtonOne->isChecked()) {
    r[ChargeProfile] = 0xFFFF;
    Put(r, bits::kChargeTwoStage, RadioButtonTwo->isChecked());
    Put(r, bits::kChargeCyclic, RadioButtonCyc->isChecked());
  }

  // ---- Battery Test ----
  gatherBits(kBattTestBits);
  if (CheckBoxAutomaticBattery->isChecked()) {
    TestSchedule s;
    bool chosen = true;
    const int keptBefore = conv.Kept();
    if (RadioButtonHour->isChecked()) {
      s.form = ScheduleForm::EveryHours;
      if (auto v = conv.Whole(EditHour, 0, kMaxScheduleHours)) s.hours = static_cast<unsigned>(*v);
    } else if (RadioButtonDay->isChecked() || RadioButtonMonth->isChecked()) {
      const bool day = RadioButtonDay->isChecked();
      s.form = day ? ScheduleForm::EveryDays : ScheduleForm::DayOfMonth;
      if (auto v = conv.Whole(day ? EditDay : EditMonth, 0, kMaxScheduleBcd)) s.count = static_cast<unsigned>(*v);
      if (auto v = conv.Whole(day ? EditDayHour : EditMonthHour, 0, kMaxScheduleBcd))
        s.hour = static_cast<unsigned>(*v);
      QComboBox* minute = day ? ComboBoxDayMinute : ComboBoxMonthMinute;
      if (minute->currentIndex() < 0)
        conv.Fail(minute, QStringLiteral("Minute must be selected!"));
      else
        s.minuteItem = static_cast<unsigned>(minute->currentIndex());
    } else {
      chosen = false;  // no row chosen: the schedule stays as it was
    }
    // A schedule shown from the device that the editor cannot read back stays as it was.
    if (chosen && conv.Ok() && conv.Kept() == keptBefore) {
      if (auto v = EncodeSchedule(s)) r[BatteryTestSchedule] = *v;
    }
  }

  // ---- External I-O ----
  r[OptionFlags] = WithIoCard(r[OptionFlags],
                              RadioButtonZ4A->isChecked() ? IoCard::FourOutput : IoCard::EightOutput,
                              c.ProductKind);
  if (vx) {
    const int repo = ComboBoxREPO->currentIndex();
    if (repo >= 0) PutFieldBits(r, fields::kRepoFunction, static_cast<unsigned>(repo));
    field(EditDelayREPO);
  }
  {
    InputContactFields f;
    const int input = ComboBoxInput1->currentIndex();
    f.function = static_cast<uint8_t>(input >= 0 ? input : r[InputContact] & 0xF);
    f.batteryChargerOff = CheckBoxBatteryOff->isChecked();
    f.disableBypass = CheckBoxDisableByp->isChecked();
    const auto delay = conv.Spin(UpDownInputDelay);
    f.delayMs = delay ? static_cast<unsigned>(*delay) : DecodeInputContact(r[InputContact]).delayMs;
    r[InputContact] = EncodeInputContact(r[InputContact], f);
  }
  {
    OutputModeFields f = DecodeOutputModes(r[OutputModes]);
    auto nibble = [](const QComboBox* b, uint8_t old) {
      return b->currentIndex() >= 0 ? static_cast<uint8_t>(b->currentIndex()) : old;
    };
    f.output1 = nibble(ComboBoxOutputMode1, f.output1);
    f.output2 = nibble(ComboBoxOutputMode2, f.output2);
    f.output3 = nibble(ComboBoxOutputMode3, f.output3);
    f.output4 = nibble(ComboBoxOutputMode4, f.output4);
    r[OutputModes] = EncodeOutputModes(f, cps && vx);
  }
  for (int n = 1; n <= 8; ++n) {
    uint16_t& record = r[RelayOutput1 + n - 1];
    const int function = ComboBoxOut[n]->currentIndex();
    if (function < 0) continue;  // no function chosen: the output keeps its record
    const int logic = ComboBoxLogic[n]->currentIndex();
    const bool normalOn = logic >= 0 ? logic != 0 : BitOf(record, 15);
    // The emergency switch's delay (hundredths of a second) is the position its exit handler
    // left; any other delay is the whole number in the edit.
    const std::optional<int> delay =
        n <= 4 && IsCpsEmergency(n) ? std::optional<int>(UpDownDelay[n]->LastPosition())
                                    : conv.Spin(UpDownDelay[n]);
    if (!delay) continue;
    record = EncodeRelayOutput(n, static_cast<uint8_t>(function), normalOn,
                               static_cast<unsigned>(std::max(0, *delay)), c.ProductKind);
  }

  // ---- Service: only under the power condition ----
  const auto kvaNominal = ReadWhole(EditPowerKVANominal->text());
  const auto kvaReduced = ReadWhole(EditPowerKVAReduced->text());
  const auto kwReduced = ReadDecimal(EditPowerKWReduced->text());
  if (c.ServicePowerEdited && kvaNominal && *kvaNominal != 0 && kvaReduced && *kvaReduced != 0 &&
      kwReduced && *kwReduced != 0) {
    const long long va = *kvaReduced * 1000;
    // Truncated to whole watts; the small margin keeps 1.001 kW from becoming 1000 W.
    const double watts = std::trunc(*kwReduced * 1000.0 + 1e-6);
    if (va < 0 || va > 0xFFFFFFFFLL)
      conv.Fail(EditPowerKVAReduced, QStringLiteral("'%1' is out of range (%2 to %3).")
                                         .arg(EditPowerKVAReduced->text())
                                         .arg(1)
                                         .arg(0xFFFFFFFFLL / 1000));
    else if (watts < 0 || watts > 4294967295.0)
      conv.Fail(EditPowerKWReduced, QStringLiteral("'%1' is out of range.").arg(EditPowerKWReduced->text()));
    else {
      SetReducedPowerVa(r, static_cast<uint32_t>(va));
      SetReducedPowerW(r, static_cast<uint32_t>(watts));
      // A nominal power that the entry cannot hold (above 255 kVA) leaves record 166 as it was.
      if (*kvaNominal > 0 && *kvaNominal <= 255)
        r[NominalPower] = *EncodeNominalPower(static_cast<unsigned>(*kvaNominal));
    }
  }

  if (!conv.Ok()) {
    if (prompt_) ShowError(*prompt_, conv.Message());
    return false;
  }
  *records_ = next;
  return true;
}

}  // namespace marvolen
