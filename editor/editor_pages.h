// EditorPages: the seven pages of the configuration editor with all their controls, the page
// rules (the handlers named after the controls), the show and gather steps, the device variant
// lists and the enabling of controls by access level.
//
// Controls carry their names as objectName. The handlers are public so they can be run directly;
// the controls' signals reach them with the event rules the page rules were written for:
//   - an edit's change handler runs on every change of its text, also when code sets it;
//   - a check box's click handler runs when its checked state changes, a radio button's when it
//     becomes checked, also when code changes them;
//   - a drop-down's change handler runs only when the user picks an entry; code that needs the
//     rule after setting an index calls the handler itself;
//   - an "Exit" handler runs when the edit loses the focus to another control of the window.
//
// The record set and the context values belong to the main window; the pages hold pointers.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "widgets/user_prompt.h"
#include "config/record_set.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace marvolen {

class UpDown;
struct RecordField;

// An edit of the pages that shows a number of the record field table (config/record_fields.h),
// with the up-down that steps it. It is the editor's one link between a control and a field: the
// up-down's range, the show, the gather, the page check and the gather message read the row.
struct FieldControl {
  const char* edit;
  const char* spin;          // the up-down, or nullptr when the edit has none
  const RecordField* field;  // the row (see EditorPages::FieldOf for the rows a context chooses)
  // Shown and gathered by its page rule (it applies only under a check box, a choice or a
  // series); else by the show and gather steps of its page.
  bool byRule;
};

class EditorPages : public QObject {
  Q_OBJECT
 public:
  EditorPages(QTabWidget* pageControl, ConfigRecordSet* records, ConfigContext* context,
              UserPrompt* prompt, QObject* parent = nullptr);
  ~EditorPages() override;

  QTabWidget* PageControl() const { return pageControl_; }

  // ---- Show, gather, variants, access ----

  // Records and context into the controls, the variant layout, the page rules, "Basic" active.
  void ShowRecords();
  // True while the control is as the last show left it: the same text of an edit, the same
  // checked state of a check box or radio button, the same item of a drop-down list. A value
  // the user has not touched is the device's (or the file's) own.
  bool AsShown(const QWidget* control) const;
  // Controls into the records in the order of the pages. Every value is converted first; when a
  // text is not a number (or does not fit its record) the error is reported, the record set is
  // left exactly as it was and false is returned.
  bool GatherRecords();
  // Runs the exit handler of the edit that has the focus, as leaving it would. Gather calls it
  // first, so a value typed just before Save, Save as or Upload is finished before it is read.
  void FinishFocusedEdit();
  void FillUpsVariantLists();
  void FillCpsVariantLists();
  void ApplyAccessLevel(int level);
  // Sets the user's decimal separator: entry 0 of ComboBoxInternalChargerVX1VX2 and every decimal
  // text the pages write or read from then on use it.
  void ApplyDecimalSeparator(QChar separator);
  QChar DecimalSeparator() const { return decimalSeparator_; }

  // ---- Page rules: Basic, Advanced, Bypass ----
  void ComboBoxModeChange();
  void EditVoltageChange();
  void RadioButtonNominalClick();
  void RadioButtonNominal208Click();
  void RadioButtonNominal200Click();
  void ComboBoxBypassModeChange();
  void CheckBoxAutorestartClick();
  void CheckBoxLoadClick();
  void CheckBoxPowerClick();
  void CheckBoxAutonomyClick();
  void CheckBoxTimerOnClick();
  void CheckBoxTimerOffClick();
  void ComboBoxPowerShareChange();
  void CheckBoxEnableConfigClick();
  void CheckBoxEnableCommandClick();
  void CheckBoxEnableSynchClick();

  // ---- Page rules: Battery, Battery Test ----
  void EditInternalChange();
  void EditExternalChange();
  void ComboBoxInternalChargerChange();
  void ComboBoxInternalChargerVX1VX2Change();
  void EditAdditionalChargerChange();
  void CheckBoxCommonClick();
  void CheckBoxWithoutClick();
  void UpdateChargingAlgorithm();
  void RadioButtonOneClick() { UpdateChargingAlgorithm(); }
  void RadioButtonTwoClick() { UpdateChargingAlgorithm(); }
  void RadioButtonCycClick() { UpdateChargingAlgorithm(); }
  void RadioButtonCustomClick() { UpdateChargingAlgorithm(); }
  void ShowScheduleControls(bool visible);
  void UpdateScheduleControls();
  void RadioButtonHourClick();
  void RadioButtonDayClick();
  void RadioButtonMonthClick();
  void CheckBoxAutomaticBatteryClick();

  // ---- Page rules: External I-O ----
  void UpdateIoCardPanel();
  void RadioButtonZ4AClick() { UpdateIoCardPanel(); }
  void RadioButtonZ8AClick() { UpdateIoCardPanel(); }
  void ComboBoxInput1Change();
  // Rows 1 to 4 of the 8-output card (the emergency-switch rule of a CPS).
  void ComboBoxOutChange(int row);
  void UpDownDelayClick(int row);
  void EditDelayExit(int row);

  // ---- Page rules: Service ----
  void UpdateNominalPower();
  void EditPowerKVAReducedExit();
  void EditPowerKWReducedExit();

  // A control by its name (nullptr when there is none).
  QWidget* Control(const QString& name) const;

  // Every edit that shows a field of the record table, in the order of the pages.
  static const std::vector<FieldControl>& FieldControls();
  // The row of an edit or up-down of FieldControls(), or nullptr.
  static const FieldControl* FieldRowOf(const QObject* control);
  // The field an edit (or its up-down) shows now: its row's field, or the row that the product
  // (battery low time), the battery (autorestart voltage) or the chosen Splitwatt condition
  // (its delay) selects. nullptr for a control without a field.
  const RecordField* FieldOf(const QObject* control) const;

  // ---- Pages ----
  QWidget* BasicTab = nullptr;
  QWidget* AdvancedTab = nullptr;
  QWidget* BypassTab = nullptr;
  QWidget* BatteryTab = nullptr;
  QWidget* BattTestTab = nullptr;
  QWidget* ExtTab = nullptr;
  QWidget* ServiceTab = nullptr;

  // ---- Basic ----
  QLabel* LabelDelay = nullptr;
  QComboBox* ComboBoxMode = nullptr;
  QLineEdit* EditDelay = nullptr;
  QRadioButton* RadioButtonNominal = nullptr;
  QRadioButton* RadioButtonNominal208 = nullptr;
  QRadioButton* RadioButtonNominal200 = nullptr;
  QLineEdit* EditVoltage = nullptr;
  UpDown* UpDownVoltage = nullptr;
  QLineEdit* EditPowerReduction = nullptr;
  QComboBox* ComboBoxFreq = nullptr;
  QCheckBox* CheckBoxAutorestart = nullptr;
  QLabel* LabelAutorestart = nullptr;
  QLineEdit* EditAutorestart = nullptr;
  UpDown* UpDownAutorestart = nullptr;
  QCheckBox* CheckBoxAutopoweroff = nullptr;
  QCheckBox* CheckBoxBuzzer = nullptr;
  QComboBox* ComboBoxPowerShare = nullptr;
  QLabel* LabelPowerShareTime = nullptr;
  QLineEdit* EditPowerShare = nullptr;
  QCheckBox* CheckBoxTimerOn = nullptr;
  QLineEdit* EditTimerOn = nullptr;
  QLabel* LabelHourTimerOn = nullptr;
  QCheckBox* CheckBoxTimerOff = nullptr;
  QLineEdit* EditTimerOff = nullptr;
  QLabel* LabelHourTimerOff = nullptr;

  // ---- Advanced ----
  QCheckBox* CheckBoxAutonomy = nullptr;
  QLabel* LabelAutonomy = nullptr;
  QLineEdit* EditAutonomy = nullptr;
  QCheckBox* CheckBoxLoad = nullptr;
  QLabel* LabelLoad = nullptr;
  QLineEdit* EditLoad = nullptr;
  UpDown* UpDownLoad = nullptr;
  QCheckBox* CheckBoxEnableAutoSystem = nullptr;
  QCheckBox* CheckBoxPowerWalkinDelay = nullptr;
  QLineEdit* EditPowerDelay = nullptr;
  UpDown* UpDownPowerDelay = nullptr;
  QCheckBox* CheckBoxPower = nullptr;
  QLabel* LabelPower = nullptr;
  QLineEdit* EditPower = nullptr;
  UpDown* UpDownPower = nullptr;
  QCheckBox* CheckBoxEnableConfig = nullptr;
  QListWidget* CheckListBoxEnableConfig = nullptr;
  QCheckBox* CheckBoxEnableCommand = nullptr;
  QListWidget* CheckListBoxEnableCommand = nullptr;
  QCheckBox* CheckBoxEnableSynch = nullptr;
  QComboBox* ComboBoxEnableSynch = nullptr;
  QCheckBox* CheckBoxEnableTemp = nullptr;
  QLabel* LabelSlot2 = nullptr;
  QComboBox* ComboBoxSlot1 = nullptr;
  QComboBox* ComboBoxSlot2 = nullptr;
  QComboBox* ComboBoxSynch = nullptr;
  QCheckBox* CheckBoxSynchFilter = nullptr;
  QCheckBox* CheckBoxInputFilter = nullptr;

  // ---- Bypass ----
  QCheckBox* CheckBoxSeparated = nullptr;
  QComboBox* ComboBoxBypassMode = nullptr;
  QComboBox* ComboBoxFreqTolerance = nullptr;
  QLineEdit* EditMinimum = nullptr;
  QLineEdit* EditMaximum = nullptr;
  QComboBox* ComboBoxSensibility = nullptr;
  QLineEdit* EditMinSensibility = nullptr;
  QLineEdit* EditMaxSensibility = nullptr;

  // ---- Battery ----
  QLineEdit* EditBattVoltage = nullptr;
  QLineEdit* EditBattNumber = nullptr;
  QCheckBox* CheckBoxWithout = nullptr;
  QLabel* LabelBattLow = nullptr;
  QLineEdit* EditBattLow = nullptr;
  UpDown* UpDownBattLow = nullptr;
  QLabel* LabelAutorestartVoltage = nullptr;
  QLineEdit* EditAutorestartVoltage = nullptr;
  UpDown* UpDownAutorestartVoltage = nullptr;
  QCheckBox* CheckBoxCommon = nullptr;
  QLabel* LabelInternal = nullptr;
  QLineEdit* EditInternal = nullptr;
  QLabel* LabelExternal = nullptr;
  QLineEdit* EditExternal = nullptr;
  QLabel* LabelTotal = nullptr;
  QLineEdit* EditTotal = nullptr;
  QRadioButton* RadioButtonOne = nullptr;
  QRadioButton* RadioButtonTwo = nullptr;
  QRadioButton* RadioButtonCyc = nullptr;
  QRadioButton* RadioButtonCustom = nullptr;
  QLineEdit* EditRecharging1 = nullptr;
  UpDown* UpDownRecharging = nullptr;
  QLineEdit* EditRecharging2 = nullptr;
  QLineEdit* EditFloating1 = nullptr;
  UpDown* UpDownFloating = nullptr;
  QLineEdit* EditFloating2 = nullptr;
  QLabel* LabelBattlow1 = nullptr;
  QLineEdit* EditBattlow1 = nullptr;
  UpDown* UpDownBattlow1 = nullptr;
  QLineEdit* EditCharge1 = nullptr;
  UpDown* UpDownCharge = nullptr;
  QLineEdit* EditCharge2 = nullptr;
  QLineEdit* EditRechargingCurrent1 = nullptr;
  UpDown* UpDownRechargingCurrent = nullptr;
  QLineEdit* EditRechargingCurrent2 = nullptr;
  QLabel* LabelInternalCharger = nullptr;
  QComboBox* ComboBoxInternalCharger = nullptr;
  QComboBox* ComboBoxInternalChargerVX1VX2 = nullptr;
  QLabel* LabelAdditionalCharger = nullptr;
  QLineEdit* EditAdditionalCharger = nullptr;
  QLabel* LabelTotalCharger = nullptr;
  QLineEdit* EditTotalCharger = nullptr;

  // ---- Battery Test ----
  QCheckBox* CheckBoxAutomaticBattery = nullptr;
  QRadioButton* RadioButtonHour = nullptr;
  QLineEdit* EditHour = nullptr;
  QLabel* LabelHour = nullptr;
  QRadioButton* RadioButtonDay = nullptr;
  QLineEdit* EditDay = nullptr;
  QLabel* LabelDay = nullptr;
  QLabel* LabelAtDay = nullptr;
  QLineEdit* EditDayHour = nullptr;
  QLabel* LabelDpDay = nullptr;
  QComboBox* ComboBoxDayMinute = nullptr;
  QRadioButton* RadioButtonMonth = nullptr;
  QLineEdit* EditMonth = nullptr;
  QLabel* LabelMonth = nullptr;
  QLabel* LabelAtMonth = nullptr;
  QLineEdit* EditMonthHour = nullptr;
  QLabel* LabelDpMonth = nullptr;
  QComboBox* ComboBoxMonthMinute = nullptr;

  // ---- External I-O ----
  QRadioButton* RadioButtonZ4A = nullptr;
  QRadioButton* RadioButtonZ8A = nullptr;
  QComboBox* ComboBoxInput1 = nullptr;
  QCheckBox* CheckBoxBatteryOff = nullptr;
  QCheckBox* CheckBoxDisableByp = nullptr;
  QLineEdit* EditInputDelay = nullptr;
  UpDown* UpDownInputDelay = nullptr;
  QGroupBox* GroupBoxInputAddVX1VX2 = nullptr;
  QComboBox* ComboBoxREPO = nullptr;
  QLineEdit* EditDelayREPO = nullptr;
  QGroupBox* GroupBoxOutputZ4A = nullptr;
  QGroupBox* GroupBoxOutputZ8A = nullptr;
  QComboBox* ComboBoxOutputMode1 = nullptr;
  QComboBox* ComboBoxOutputMode2 = nullptr;
  QComboBox* ComboBoxOutputMode3 = nullptr;
  QComboBox* ComboBoxOutputMode4 = nullptr;
  QComboBox* ComboBoxOutputMode4VX1VX2 = nullptr;
  // Rows 1 to 8 of the 8-output card; index 0 is unused.
  QComboBox* ComboBoxOut[9] = {};
  QComboBox* ComboBoxLogic[9] = {};
  QLineEdit* EditDelayOut[9] = {};
  UpDown* UpDownDelay[9] = {};

  // ---- Service ----
  QLineEdit* EditPowerKVANominal = nullptr;
  QLineEdit* EditPowerKWNominal = nullptr;
  QLineEdit* EditPowerFactorNominal = nullptr;
  QLineEdit* EditPowerKVAReduced = nullptr;
  QLineEdit* EditPowerKWReduced = nullptr;
  QLineEdit* EditPowerFactorReduced = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The exit handler of an edit that has one; false for any other object.
  bool RunExitHandler(const QObject* edit);

 private:
  // Construction of the pages (editor_build.cpp).
  void BuildBasicTab();
  void BuildAdvancedTab();
  void BuildBypassTab();
  void BuildBatteryTab();
  void BuildBattTestTab();
  void BuildExtTab();
  void BuildServiceTab();
  void ConnectHandlers();
  QWidget* AddPage(QWidget*& page, const char* name, const QString& caption);
  template <class T>
  T* Make(const char* name, QWidget* parent);
  QLabel* MakeLabel(const char* name, const QString& caption, QWidget* parent);
  QLineEdit* MakeEdit(const char* name, const QString& text, QWidget* parent, bool readOnly = false);
  UpDown* MakeUpDown(const char* name, QLineEdit* buddy, int minimum, int maximum,
                     QWidget* parent);
  // An up-down of a FieldControls() row: its range is its field's limits.
  UpDown* MakeUpDown(const char* name, QLineEdit* buddy, QWidget* parent);
  QCheckBox* MakeCheck(const char* name, const QString& caption, QWidget* parent);
  QRadioButton* MakeRadio(const char* name, const QString& caption, QWidget* parent);
  QComboBox* MakeCombo(const char* name, const QStringList& items, QWidget* parent);
  QGroupBox* MakeGroup(const char* name, const QString& caption, QWidget* parent);
  void Register(QWidget* w, const char* name);

  // Helpers of the page rules.
  void ApplyPowerReductionTable();
  void RunCheckedNominalClick();
  void SetPowerReduction(const QString& text);
  void SetTimerEdit(QCheckBox* box, QLabel* label, QLineEdit* edit, int recordNo);
  void SetDependentSpin(QCheckBox* box, std::initializer_list<QWidget*> controls, QLineEdit* edit);
  // The number of the edit's field into the edit, or into its up-down (with the field's range).
  void ShowField(QLineEdit* edit);
  // ShowField for every edit of the page that the show step fills (not by a page rule).
  void ShowPageFields(const QWidget* page);
  void UpdateCapacityTotal();
  void UpdateChargerTotalWhole();
  void UpdateChargerTotalDecimal();
  void SetBatteryTexts();
  QString PowerFactorText(double kw, double kva) const;
  bool IsCpsEmergency(int row) const;
  void ShowFourOutputLists();
  void ShowEightOutputRows();
  void ShowEmergencyDelay(int row);
  void ReportNotNumber(const QString& text, bool decimal);
  QList<QWidget*> ScheduleRowControls() const;

  // Number texts with the user's decimal separator.
  QString DecimalText(double value) const;
  std::optional<double> ReadDecimal(const QString& text) const;

  // Gives every drop-down list the width its longest item needs (editor_variants.cpp).
  void FitListsToItems();

  // Access level groups (editor_variants.cpp).
  void SetEnabledByName(const char* const* names, std::size_t count, bool enabled);

  QTabWidget* pageControl_;
  ConfigRecordSet* records_;
  ConfigContext* context_;
  UserPrompt* prompt_;
  QChar decimalSeparator_;

  QButtonGroup* nominalGroup_ = nullptr;
  QButtonGroup* algorithmGroup_ = nullptr;
  QButtonGroup* scheduleGroup_ = nullptr;
  QButtonGroup* cardGroup_ = nullptr;

  QHash<QString, QWidget*> controls_;
  // The text of every edit as the last show left it: gather keeps the record of an edit whose
  // text the user has not changed when that text cannot be read back.
  QHash<const QLineEdit*, QString> shownTexts_;
  // The checked state of every check box and radio button and the index of every drop-down
  // list as the last show left them.
  QHash<const QWidget*, int> shownStates_;
};

}  // namespace marvolen
