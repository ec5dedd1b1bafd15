// TFormConfig: the main window. It owns the configuration record set and its context values,
// the connection state and the access level, the action list (menu bar and toolbar are built
// from one table), the status line and the editor pages (PageControl1, filled by ConfigEditor).
//
// Every action, control and handler keeps its system name, also as objectName. Handlers are
// public so that callers and tests run them directly; the keep-alive timer's handler reads the
// link's clock, which tests move. Every message, question and password request goes through the
// window's user-prompt seam.
//
// The window owns its dialogs: the battery dialogs from its construction, the clock and restart
// dialogs from their first use, the progress dialog and the event list while they are open, the
// others for the length of their use. It is their DeviceDialogHost, the only way they reach it.
#pragma once

#include <QMainWindow>
#include <QString>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "config/record_set.h"
#include "device/command_catalogue.h"
#include "device/device_session.h"
#include "dialogs/device_dialog_host.h"
#include "dialogs/dialog_progress.h"
#include "link/byte_channel.h"
#include "link/port_name.h"
#include "widgets/user_prompt.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QTabWidget;
class QTimer;
class QToolBar;

namespace marvolen {

class ConfigEditor;
struct KdxCompleteness;
class TFormCompleteDischarge;
class TFormEventDownload;
class TFormManualCharge;
class TFormReboot;
class TFormSetTime;
class SerialPortParameter;
enum class HistoryKind : int;

// Construction parameters; the defaults are those of the real program.
struct FormConfigOptions {
  // The prompt seam; null gives the window its own QtUserPrompt.
  UserPrompt* prompt = nullptr;
  // Configuration file to open at the first display (empty: none).
  std::string startupFile;
  // Waits of the serial link (the device's real time-outs by default).
  ChannelTimings linkTimings;
  // Calendar clock of the link (LastActivity and the keep-alive); null: the system clock.
  std::function<std::time_t()> clock;
  // Local time sent to a device that asks for its clock to be set; null: the PC's clock.
  std::function<std::tm()> localTime;
  // Root of the device tree the port submenu lists the serial ports of ("/": this machine).
  std::string deviceTreeRoot = "/";
};

class TFormConfig : public QMainWindow, public DeviceDialogHost {
  Q_OBJECT
 public:
  explicit TFormConfig(const FormConfigOptions& options = {}, QWidget* parent = nullptr);
  ~TFormConfig() override;

  // ---- State ----
  bool Connected() const override { return connected_; }
  int AccessLevel() const { return accessLevel_; }
  // The port of the next connection as the status and the tests name it ("USB", "COM3").
  QString SelectedPort() const { return QString::fromStdString(selectedPort_.Text()); }
  ConfigRecordSet& Records() override { return records_; }
  ConfigContext& Context() override { return context_; }
  UserPrompt& Prompt() override { return *prompt_; }
  SerialPortParameter* CurrentLink() { return session_ ? session_->Link() : nullptr; }
  // The device session of the open connection, or null.
  DeviceSession* Session() override { return session_.get(); }
  ConfigEditor* Editor() { return editor_.get(); }

  // ---- The window's dialogs ----
  // The battery autonomy test and the manual charge, made with the window.
  TFormCompleteDischarge* CompleteDischargeDialog() const { return completeDischarge_; }
  TFormManualCharge* ManualChargeDialog() const { return manualCharge_; }
  // The clock dialog and the restart dialog, made at their first use and kept.
  TFormSetTime* SetTimeDialog();
  TFormReboot* RebootDialog();
  // The event list while it is open, else null.
  TFormEventDownload* EventList() const { return eventList_.get(); }
  // The progress dialog of a long exchange while it is open, else null.
  TFormProgress* Progress() const { return progress_.Current(); }

  // The action of a name ("ActionConnect"), or null.
  QAction* Action(const QString& name) const;
  // Installs the handler of an action implemented elsewhere (file, transfer and service
  // commands). An action without a handler stays disabled whatever its enabling rule says, so
  // no menu entry or button does nothing; installing the handler applies the rule's state.
  void SetActionHandler(const QString& name, std::function<void()> handler);
  bool HasActionHandler(const QString& name) const;
  // Sets an action's enabled state as its enabling rule asks; the action is enabled only when
  // it also has a handler. Every enabling of the window goes through here.
  void SetActionEnabled(const QString& name, bool on);
  // What the enabling rule last asked for an action (its handler aside).
  bool ActionRuleEnabled(const QString& name) const;
  // True when the settings file asked for the hidden actions to be placed in the menus and on
  // the toolbar ([ui] ShowHiddenCommands).
  bool ShowsHiddenCommands() const { return showHiddenCommands_; }

  // ---- Operations used by the features ----
  // Enabled state of the device commands from Connected and the level.
  void UpdateActionStates(int level);
  // Editor control enabling for the level (when the editor is present).
  void ApplyAccessLevel(int level);
  // ApplyAccessLevel, then UpdateActionStates, both with the current level.
  void RefreshAccessState();
  // Data field of the status line for a data source (the device, a file with its path, the
  // default data, none); also sets DataSource.
  void SetDataSource(DataSourceValue source, const QString& filePath = QString());
  // Makes PageControl1 visible (a record set is present).
  void ShowPageControl();
  // A configuration record the window's service features wrote to the connected device (an
  // installation date, a service alarm, an erased counter). When the set shown is the device's
  // own (read from it), it takes the value, so View > Service date and Statistics and a later
  // Save show what the device now holds without a new download; the record sum stays that of
  // the download. A set from a file or from default data describes that, not the device, and is
  // left as it is.
  void DeviceRecordWritten(int record, std::uint16_t value) override;
  // The progress dialog of a long exchange, a window of its own centred on the screen.
  void BeginProgress(const QString& text, int minimum, int maximum, bool barVisible = true) override;
  void StepProgress(int position, const QString& text = QString()) override;
  void EndProgress() override;
  // DeviceDialogHost: connection changes reach `receiver` through ConnectionChanged.
  void WatchConnection(QObject* receiver, std::function<void(bool)> changed) override;

  // ---- Action handlers ----
  void ActionConnectExecute();
  void ActionDisconnectExecute() override;
  void ActionComPort1Execute() { SelectComPort(1); }
  void ActionComPort2Execute() { SelectComPort(2); }
  void ActionComPort3Execute() { SelectComPort(3); }
  void ActionComPort4Execute() { SelectComPort(4); }
  void ActionComPort5Execute() { SelectComPort(5); }
  void ActionComPort6Execute() { SelectComPort(6); }
  void ActionComPort7Execute() { SelectComPort(7); }
  void ActionComPort8Execute() { SelectComPort(8); }
  void ActionUsbExecute();
  void ActionServicePasswordExecute();
  void ActionAdvancedPasswordExecute();
  void ActionExitExecute();
  void ActionHelpExecute();
  // The keep-alive, run every 5000 ms by TimerDisconnect while connected.
  void TimerDisconnectTimer();
  // Configuration files (form_config_files.cpp).
  void ActionNewExecute();
  void ActionOpenExecute();
  void ActionSaveExecute();
  void ActionSaveAsExecute();
  // Configuration download and upload (form_config_transfer.cpp).
  void ActionDownloadExecute();
  void ActionUploadExecute();
  // The event list (form_config_events.cpp).
  void ActionEventDownloadExecute();
  // The service report (form_config_report.cpp).
  void ActionServiceReportExecute();
  // Service commands of the Commands menu (form_config_commands.cpp).
  void ActionBattTestExecute();
  void ActionTestPanelExecute();
  void ActionRestoreExecute();
  void ActionResetEventExecute();
  void ActionResetDataExecute();
  void ActionResetCountersExecute();
  void ActionResetTimersExecute();
  void ActionTotalResetExecute();
  void ActionSetPasswordExecute();
  void ActionResetPasswordExecute();
  // One erasure with its progress dialog; false when it failed (the window is then
  // disconnected and the message shown).
  bool EraseDeviceHistory(HistoryKind kind);
  // The battery dialogs, created with the window (form_config_battery.cpp).
  void ActionBattEndExecute();
  void ActionBattManualChargeExecute();
  // A page change of PageControl1 started by the user: allowChange := the showing page passes
  // its validation (form_config_files.cpp).
  void PageControl1Changing(QObject* sender, bool& allowChange);
  // Service dialogs (form_config_service.cpp): clock, installation dates, service alarms,
  // service date, statistics and identification.
  void ActionSetClockExecute();
  void ActionSetFirstInstExecute();
  void ActionSetLastBatteryExecute();
  void ActionServiceAlarmExecute();
  void ActionBatteryAlarmExecute();
  void ActionDateExecute();
  void ActionStatisticsExecute();
  void ActionSettingsExecute();
  // Local time of the PC as the window's features see it (a test clock when one is set).
  std::tm PcLocalTime() const override;
  // The calendar clock of the window (the link's clock option; the system clock by default).
  std::time_t CalendarNow() const override;
  // True while a download or an upload runs: no other exchange may start on the link, and
  // actions are refused until it ends.
  bool LinkBusy() const override { return linkBusy_; }
  // First display: access state, start-up file or defaults, the decimal separator entry.
  void FormShow();
  // Closing by any means: disconnects when connected.
  void FormClose();

 signals:
  // The connection field changed: a connection was made or closed. Dialogs that talk to the
  // device follow it to disable their device buttons while there is no link.
  void ConnectionChanged(bool connected);

 public:

  // ---- Controls ----
  QTabWidget* PageControl1 = nullptr;
  QFrame* Panel2 = nullptr;
  QLabel* ImageGreen = nullptr;
  QLabel* ImageRed = nullptr;
  QLabel* LabelStatus = nullptr;
  QLabel* ImageKeyUser = nullptr;
  QLabel* ImageKeyService = nullptr;
  QLabel* ImageKeyAdvanced = nullptr;
  QLabel* LabelAccess = nullptr;
  QLabel* ImageUPS = nullptr;
  QLabel* ImageFile = nullptr;
  QLabel* LabelFile = nullptr;
  QTimer* TimerDisconnect = nullptr;
  QToolBar* ToolBar1 = nullptr;
  // The file dialogs: title, filter, default extension and initial folder.
  FileDialogRequest OpenDialog1;
  FileDialogRequest SaveDialog1;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildActions();
  // The captions of the device commands (and of their password submenu) for a product kind.
  void ApplyProductCaptions(ProductKindValue productKind);
  void BuildStatusLine(QWidget* central);
  void SelectComPort(int number);
  void SetAccessLevel(marvolen::AccessLevel level);
  void SetConnectionField(bool connected);
  DeviceSessionOptions SessionOptions() const;
  void OpenStartupFile();
  void ApplyDecimalSeparator();
  // Configuration files and transfers (form_config_files.cpp, form_config_transfer.cpp).
  void InstallConfigurationFlows();
  bool RefusedWhileLinkBusy(const QString& action);
  void InstallBatteryDialogs();
  void FillFileVariantLists();
  // The series of a set read from a file: by its model code, or, for a set never read from a
  // device (model code 0xFF, as New makes it), by the product selection of New. Nothing for a
  // model code the tool does not know.
  std::optional<int> SeriesOfFileSet(const ConfigRecordSet& set);
  bool OfferToSaveActualData();
  bool WriteConfigFile(const QString& path);
  void NoteFileCompleteness(const QString& path, const KdxCompleteness& completeness);
  void SavedThroughDialog(const QString& path);
  void FinishTransfer();

  UserPrompt* prompt_ = nullptr;
  std::unique_ptr<UserPrompt> ownPrompt_;
  FormConfigOptions options_;
  std::unique_ptr<ConfigEditor> editor_;
  std::unique_ptr<DeviceSession> session_;
  // Dialogs the window keeps (children of the window).
  TFormCompleteDischarge* completeDischarge_ = nullptr;
  TFormManualCharge* manualCharge_ = nullptr;
  TFormSetTime* setTime_ = nullptr;
  TFormReboot* reboot_ = nullptr;
  // Windows of their own while they are open.
  std::unique_ptr<TFormEventDownload> eventList_;
  ProgressSlot progress_;
  std::map<QString, QAction*> actions_;
  QMenu* passwordMenu_ = nullptr;
  std::map<QString, std::function<void()>> handlers_;
  std::map<QString, bool> ruleEnabled_;
  bool showHiddenCommands_ = false;

  ConfigRecordSet records_{};
  ConfigContext context_{};
  bool connected_ = false;
  int accessLevel_ = 0;
  PortName selectedPort_;  // USB when the window is created
  bool shownOnce_ = false;
  bool linkBusy_ = false;
  bool closePending_ = false;
  // What was wrong with the file the shown set was read from (cut or damaged: its missing
  // numbers read as 0); Upload asks before sending such a set. Empty for a whole file and for
  // data from the device or the defaults.
  QString damagedFile_;
};

// The title "%s - %s" with "Marvolen" and "Version 1.1.8".
QString MainWindowTitle();

}  // namespace marvolen
