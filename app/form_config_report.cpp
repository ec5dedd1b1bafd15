// The main window's service report (File > "Service report..."): the options dialog, then one
// read-only gathering over the open connection with the progress dialog, then the file, written
// whole or not at all. A link error disconnects first, then shows its message; no file is
// written then.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QString>
#include <algorithm>
#include <string>

#include "app/form_config.h"
#include "base/atomic_file.h"
#include "base/bounded_file.h"
#include "device/discharge_test.h"
#include "device/service_report.h"
#include "dialogs/dialog_progress.h"
#include "dialogs/dialog_service_report.h"
#include "report/service_report_writer.h"

namespace marvolen {

namespace {

constexpr const char* kTitleServiceReport = "Service report";
constexpr int kReportBarMaximum = 100;

// Where each step of the gathering runs on the bar (start, width) and what the label says.
struct StepPlace {
  int start;
  int width;
  const char* label;
};
StepPlace PlaceOf(ServiceReportStep step) {
  switch (step) {
    case ServiceReportStep::Files: return {0, 2, "Reading the files of the report..."};
    case ServiceReportStep::Identity: return {2, 3, "Reading the identity and the clock..."};
    case ServiceReportStep::Records: return {5, 45, "Reading the configuration..."};
    case ServiceReportStep::Events: return {50, 45, "Reading the event log..."};
  }
  return {0, 0, ""};
}

QString PathText(const std::string& path) { return QString::fromLocal8Bit(path.c_str()); }

}  // namespace

void TFormConfig::ActionServiceReportExecute() {
  if (linkBusy_ || !connected_ || !session_) return;

  // 1. The options: site and technician from the settings file to start with.
  ServiceReportInputs defaults;
  FillReportTextsFromSettings(defaults);
  TFormServiceReport dialog(this, *prompt_, SaveDialog1.initialFolder);
  dialog.SetSite(QString::fromStdString(defaults.site));
  dialog.SetTechnician(QString::fromStdString(defaults.technician));
  if (dialog.exec() != QDialog::Accepted) return;
  const ServiceReportChoice choice = dialog.Choice();
  SaveDialog1.initialFolder = QFileInfo(PathText(choice.outputPath)).absolutePath();

  // 2. What can be refused before the link is used: the output file and the input files.
  if (const std::string problem = WriteTargetProblem(choice.outputPath); !problem.empty()) {
    ShowError(*prompt_, PathText(choice.outputPath) + QStringLiteral(": ") +
                            QString::fromStdString(problem));
    return;
  }
  if (PathExists(choice.outputPath) && !AskYesNo(*prompt_, QLatin1String(kMsgFileExists))) return;
  {
    ServiceReportOutcome failure;
    if (!CheckServiceReportFiles(choice.inputs, failure)) {
      ShowError(*prompt_, QString::fromStdString(failure.message()));
      return;
    }
  }

  // 3. The gathering, read-only, with the progress dialog; the window keeps painting but takes
  // no input, and the keep-alive stays off the link.
  ServiceReportOutcome outcome;
  linkBusy_ = true;
  BeginProgress(QLatin1String(kTitleServiceReport), 0, kReportBarMaximum);
  try {
    outcome = GatherServiceReport(
        *session_, choice.inputs,
        [this](ServiceReportStep step, int done, int total) {
          QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
          const StepPlace place = PlaceOf(step);
          const int within = total > 0 ? place.width * std::min(done, total) / total : 0;
          StepProgress(place.start + within, QLatin1String(place.label));
          return true;
        },
        [this] { return PcLocalTime(); });
  } catch (...) {
    linkBusy_ = false;
    FinishTransfer();
    throw;
  }
  linkBusy_ = false;

  if (outcome.linkError()) {
    ActionDisconnectExecute();
    FinishTransfer();
    ShowError(*prompt_, QString::fromStdString(outcome.message()));
    return;
  }
  if (!outcome.ok()) {
    FinishTransfer();
    if (outcome.status != ServiceReportStatus::Cancelled)
      ShowError(*prompt_, QString::fromStdString(outcome.message()));
    return;
  }

  // 4. The file, whole or not at all.
  StepProgress(kReportBarMaximum - 2, QStringLiteral("Writing the report..."));
  std::string error;
  const bool written = WriteServiceReport(outcome.report, choice.outputPath, choice.format,
                                          &error, AtomicWriteMode::Replace);
  FinishTransfer();
  if (!written) {
    ShowError(*prompt_, QStringLiteral("The service report could not be written.\n") +
                            QString::fromStdString(error));
    return;
  }
  ShowInformation(*prompt_, QStringLiteral("Service report written to ") +
                                QDir::toNativeSeparators(PathText(choice.outputPath)));
}

}  // namespace marvolen
