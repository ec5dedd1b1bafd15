// The service report's options in the window: the configuration as found (by default the backup
// of the last upload of this device), the record file of a battery autonomy test, the site and
// technician texts, PDF or HTML, and the file to write. The dialog only collects them; the
// window reads the device and writes the file.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "device/service_report.h"
#include "report/service_report_writer.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace marvolen {

class UserPrompt;

struct ServiceReportChoice {
  ServiceReportInputs inputs;  // as-found file (or none), record file, site, technician
  std::string outputPath;
  ReportFormat format = ReportFormat::Pdf;
};

// "Choose the file the report is written to."
constexpr const char* kMsgReportNoOutput = "Choose the file the report is written to.";

class TFormServiceReport : public QDialog {
  Q_OBJECT
 public:
  // `prompt` answers the file dialogs; `initialFolder` is where they open first.
  TFormServiceReport(QWidget* owner, UserPrompt& prompt, const QString& initialFolder = QString());

  // Fills the texts (site and technician from the settings file, the output file's name).
  void SetSite(const QString& site);
  void SetTechnician(const QString& technician);
  void SetOutputPath(const QString& path);
  // The options as they stand.
  ServiceReportChoice Choice() const;

  QLineEdit* EditAsFound = nullptr;
  QPushButton* BtnAsFound = nullptr;
  QCheckBox* CheckBoxNoAsFound = nullptr;
  QLineEdit* EditDischarge = nullptr;
  QPushButton* BtnDischarge = nullptr;
  QLineEdit* EditSite = nullptr;
  QLineEdit* EditTechnician = nullptr;
  QRadioButton* RadioButtonPdf = nullptr;
  QRadioButton* RadioButtonHtml = nullptr;
  QLineEdit* EditOutput = nullptr;
  QPushButton* BtnOutput = nullptr;
  QPushButton* BtnOk = nullptr;
  QPushButton* BtnCancel = nullptr;

 public slots:
  void BtnAsFoundClick();
  void BtnDischargeClick();
  void BtnOutputClick();
  void BtnOkClick();
  void CheckBoxNoAsFoundClick();
  // PDF or HTML: an output name that ends in the other form's suffix takes this one's.
  void FormatChange();

 private:
  // An open-file dialog starting in the folder last used; the chosen file's folder is kept.
  std::optional<QString> ChooseInputFile(const QString& title, const QString& filter,
                                         const QString& suffix);

  UserPrompt& prompt_;
  QString folder_;
};

}  // namespace marvolen
