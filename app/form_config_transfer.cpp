// The main window's configuration download and upload on top of the transfer engine: the
// questions, the progress dialog, the error convention and what the window shows afterwards.
//
// While a transfer runs the window keeps painting (pending window events are dispatched after
// every record, user input excluded) and holds the link: LinkBusy() is set, every action, the
// keep-alive timer, connect and disconnect refuse to start, and closing the window waits for
// the transfer to end.
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cmath>
#include <ctime>

#include "app/form_config.h"
#include "config/kdx_file.h"
#include "device/transfer.h"
#include "dialogs/dialog_progress.h"
#include "editor/config_editor.h"
#include "editor/editor_pages.h"
#include "editor/editor_text.h"
#include "link/serial_link.h"

namespace marvolen {

namespace {

constexpr int kDownloadBarMaximum = 255;
constexpr int kUploadBarMaximum = 78;

// Marks the link as held by a transfer for the lifetime of the object.
class LinkHold {
 public:
  explicit LinkHold(bool& busy) : busy_(busy) { busy_ = true; }
  ~LinkHold() { busy_ = false; }
  LinkHold(const LinkHold&) = delete;
  LinkHold& operator=(const LinkHold&) = delete;

 private:
  bool& busy_;
};

// After each record: the window's pending events (painting, timers) but no user input, then
// the bar and the label.
TransferProgress WindowProgress(TFormConfig& form, const char* label, int barMaximum) {
  return [&form, label, barMaximum](int done, int) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    form.StepProgress(std::min(done, barMaximum), QLatin1String(label));
    return true;
  };
}

// The reduced power boxes of the Service page hold values worth writing: non-zero whole kVA
// (nominal and reduced), a non-zero reduced kW, and the user has left one of the reduced boxes
// since the window was shown.
bool PowerCondition(EditorPages& pages, const ConfigContext& context) {
  if (!context.ServicePowerEdited) return false;
  const auto kvaNominal = ReadWhole(pages.EditPowerKVANominal->text());
  const auto kvaReduced = ReadWhole(pages.EditPowerKVAReduced->text());
  if (!kvaNominal || *kvaNominal == 0 || !kvaReduced || *kvaReduced == 0) return false;
  QString kw = pages.EditPowerKWReduced->text().trimmed();
  const QChar separator = pages.DecimalSeparator().isNull() ? QChar(u'.') : pages.DecimalSeparator();
  if (separator != QChar(u'.')) {
    if (kw.contains(QChar(u'.'))) return false;
    kw.replace(separator, QChar(u'.'));
  }
  bool ok = false;
  const double value = kw.toDouble(&ok);
  return ok && std::isfinite(value) && value != 0;
}

}  // namespace

void TFormConfig::FinishTransfer() {
  EndProgress();
  if (closePending_) {
    closePending_ = false;
    QTimer::singleShot(0, this, &QWidget::close);
  }
}

void TFormConfig::ActionDownloadExecute() {
  if (linkBusy_ || !connected_ || !session_) return;

  // The focus moves to the tool bar (an edit being left runs its exit handling); then the
  // user confirms.
  ToolBar1->setFocus(Qt::OtherFocusReason);
  if (!AskYesNo(*prompt_, QLatin1String(kMsgDownloadConfirm))) return;

  // The data on screen may be saved first; the data source and file label stay. When the
  // user asked to save and it did not happen, nothing is downloaded over the unsaved data.
  if (PageControl1->isVisibleTo(this) &&
      AskYesNo(*prompt_, QLatin1String(kMsgSaveActualData), PromptIcon::Information)) {
    if (const std::optional<QString> name = prompt_->AskSaveFile(SaveDialog1)) {
      SaveDialog1.initialFolder = QFileInfo(*name).absolutePath();
      if (!editor_->GatherRecords() || !WriteConfigFile(*name)) return;
    }
  }

  // The session reads the identity, the DSP firmware and the records into a separate set. The
  // link is held from before the progress dialog opens: opening it handles window events
  // already.
  ConfigRecordSet downloaded = records_;
  ConfigContext downloadedContext = context_;
  TransferOutcome outcome;
  {
    LinkHold hold(linkBusy_);
    BeginProgress(QLatin1String(kTitleDownloading), 0, kDownloadBarMaximum);
    outcome = session_->Download(downloaded, downloadedContext,
                                    WindowProgress(*this, kLabelDownloading, kDownloadBarMaximum));
  }

  if (outcome.status == TransferStatus::ExchangeFailed) {
    // The previous set and editor stay as they were.
    ActionDisconnectExecute();
    FinishTransfer();
    ShowError(*prompt_, QLatin1String(outcome.message()));
    return;
  }
  if (outcome.status == TransferStatus::Incompatible) {
    // The connection stays open; a new configuration is offered instead.
    ShowError(*prompt_, QLatin1String(kMsgIncompatibleDevice));
    FinishTransfer();
    ActionNewExecute();
    return;
  }
  if (!outcome.ok()) {  // stopped without an error: nothing changes
    FinishTransfer();
    return;
  }

  // The window takes the device's set with its lists. The lists step writes product defaults into records 30
  // and 52; the device's own values come after it, as the device sent them.
  records_ = downloaded;
  const std::uint16_t batteryLowTime = records_[BatteryLowTime];
  const std::uint16_t powerWalkIn = records_[PowerWalkIn];
  if (downloadedContext.ProductKind == ProductCps)
    editor_->FillCpsVariantLists();
  else
    editor_->FillUpsVariantLists();
  records_[BatteryLowTime] = batteryLowTime;
  records_[PowerWalkIn] = powerWalkIn;
  context_.ModelSeries = downloadedContext.ModelSeries;
  context_.DownloadedFlag = 1;

  FinishTransfer();
  for (const char* action : {"ActionSave", "ActionSaveAs", "ActionSettings", "ActionStatistics",
                             "ActionDate"})
    SetActionEnabled(QLatin1String(action), true);
  SetDataSource(DataSourceDevice);
  ShowPageControl();
  editor_->ShowRecords();
  RefreshAccessState();
  if (connected_) SetActionEnabled(QStringLiteral("ActionUpload"), true);
}

void TFormConfig::ActionUploadExecute() {
  if (linkBusy_ || !connected_ || !session_) return;

  // The focus moves to the page control: an edit being left runs its exit handling first.
  PageControl1->setFocus(Qt::OtherFocusReason);
  // The page that is showing must pass its checks; then the user confirms.
  if (!editor_->ValidateCurrentPage()) return;
  if (!AskYesNo(*prompt_, QLatin1String(kMsgUploadConfirm))) return;
  // A set read from a cut or damaged file holds zeros where the file had nothing.
  if (!damagedFile_.isEmpty() &&
      !AskYesNo(*prompt_, damagedFile_ + QStringLiteral(".\nUpload this configuration anyway?"),
                PromptIcon::Warning))
    return;
  // The editor's values go into the set; a text that cannot be converted stops the upload
  // before anything is sent.
  if (!editor_->GatherRecords()) return;

  // The session writes the first-installation date when the set has none, then the records.
  UploadOptions options = UploadOptions::Today(PowerCondition(editor_->Pages(), context_));
  if (options_.localTime) {
    const std::tm today = options_.localTime();
    options.year = today.tm_year + 1900;
    options.month = today.tm_mon + 1;
    options.day = today.tm_mday;
  }
  TransferOutcome outcome;
  bool writingStarted = false;
  {
    LinkHold hold(linkBusy_);
    BeginProgress(QLatin1String(kTitleUploading), 0, kUploadBarMaximum);
    // The device's current values are read first when the download of this connection
    // cannot stand for them; the progress dialog says so.
    const char* label = kLabelUploading;
    int barMaximum = kUploadBarMaximum;
    const UploadPhaseCallback phase = [&](UploadPhase p, int total) {
      const bool reading = p == UploadPhase::ReadingPrevious;
      writingStarted = !reading;
      label = reading ? kLabelReadingPrevious : kLabelUploading;
      barMaximum = reading ? total : kUploadBarMaximum;
      BeginProgress(QLatin1String(reading ? kTitleReadingPrevious : kTitleUploading), 0, barMaximum);
    };
    outcome = session_->Upload(records_, options, [&](int done, int) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      StepProgress(std::min(done, barMaximum), QLatin1String(label));
      return true;
    }, phase);
  }

  const std::string backup = session_->LastBackupPath();
  if (outcome.status == TransferStatus::ExchangeFailed) {
    ActionDisconnectExecute();
    FinishTransfer();
    // The records written before the failure stay on the device: say where the previous
    // values are, or that the device may hold part of the new configuration.
    std::string message = outcome.message();
    const std::string second = UploadFailureLine(backup, writingStarted);
    if (!second.empty()) message += "\n" + second;
    ShowError(*prompt_, QString::fromStdString(message));
    return;
  }
  if (outcome.status == TransferStatus::BackupFailed) {
    // Nothing was written; the connection stays.
    FinishTransfer();
    // The file it tried and the system's reason.
    std::string message = outcome.message();
    if (!session_->LastBackupError().empty())
      message += "\nCannot write " + session_->LastBackupError();
    ShowError(*prompt_, QString::fromStdString(message));
    return;
  }
  // Success shows no message.
  FinishTransfer();
}

}  // namespace marvolen
