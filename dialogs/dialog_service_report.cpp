/*
 * Collects the choices for a service report: the input files, the visit details, and the output
 * path and format. Widgets hold all of the state except the folder where the input file dialogs
 * start, which follows the last file picked. The handlers keep related widgets consistent, for
 * example the extension with the format. OK demands an output path before accepting, and Choice()
 * then turns the fields into a plain structure. Nothing here opens a file or writes the report.
 */
#include "dialogs/dialog_service_report.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "widgets/user_prompt.h"

namespace marvolen {

namespace {

// An edit with its "..." button on one row.
QWidget* FileRow(QWidget* parent, const char* editName, const char* buttonName, QLineEdit** edit,
                 QPushButton** button) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  // Without margins the edit lines up with the other fields of the form layout.
  layout->setContentsMargins(0, 0, 0, 0);
  *edit = new QLineEdit(row);
  (*edit)->setObjectName(QLatin1String(editName));
  (*edit)->setMinimumWidth(340);
  *button = new QPushButton(QStringLiteral("..."), row);
  (*button)->setObjectName(QLatin1String(buttonName));
  (*button)->setFixedWidth(32);
  (*button)->setAutoDefault(false);
  // The stretch gives all spare width to the edit; the button keeps its fixed 32 pixels.
  layout->addWidget(*edit, 1);
  layout->addWidget(*button);
  return row;
}

// Trims the field, turns native separators into forward slashes and encodes the path in the
// system's local 8-bit encoding. On Windows " C:\jobs\a.kdx" becomes "C:/jobs/a.kdx". An empty
// field gives an empty string.
std::string Native(const QLineEdit* edit) {
  return QDir::fromNativeSeparators(edit->text().trimmed()).toLocal8Bit().toStdString();
}

}  // namespace

TFormServiceReport::TFormServiceReport(QWidget* owner, UserPrompt& prompt,
                                       const QString& initialFolder)
    : QDialog(owner), prompt_(prompt), folder_(initialFolder) {
  setObjectName(QStringLiteral("FormServiceReport"));
  setWindowTitle(QStringLiteral("Service report"));
  auto* main = new QVBoxLayout(this);

  auto* files = new QGroupBox(QStringLiteral(" Files "), this);
  files->setObjectName(QStringLiteral("GroupBoxFiles"));
  auto* filesForm = new QFormLayout(files);
  // FileRow fills EditAsFound and BtnAsFound through the passed addresses, so both can be used
  // only after this call.
  filesForm->addRow(QStringLiteral("Configuration as found (.kdx)"),
                    FileRow(files, "EditAsFound", "BtnAsFound", &EditAsFound, &BtnAsFound));
  EditAsFound->setPlaceholderText(QStringLiteral("the backup of the last upload, if any"));
  CheckBoxNoAsFound = new QCheckBox(QStringLiteral("No comparison with the configuration as found"), files);
  CheckBoxNoAsFound->setObjectName(QStringLiteral("CheckBoxNoAsFound"));
  filesForm->addRow(QString(), CheckBoxNoAsFound);
  filesForm->addRow(QStringLiteral("Battery test record (.txt)"),
                    FileRow(files, "EditDischarge", "BtnDischarge", &EditDischarge, &BtnDischarge));
  EditDischarge->setPlaceholderText(QStringLiteral("none"));
  main->addWidget(files);

  auto* visit = new QGroupBox(QStringLiteral(" Visit "), this);
  visit->setObjectName(QStringLiteral("GroupBoxVisit"));
  auto* visitForm = new QFormLayout(visit);
  EditSite = new QLineEdit(visit);
  EditSite->setObjectName(QStringLiteral("EditSite"));
  EditTechnician = new QLineEdit(visit);
  EditTechnician->setObjectName(QStringLiteral("EditTechnician"));
  visitForm->addRow(QStringLiteral("Site"), EditSite);
  visitForm->addRow(QStringLiteral("Technician"), EditTechnician);
  main->addWidget(visit);

  auto* output = new QGroupBox(QStringLiteral(" Report "), this);
  output->setObjectName(QStringLiteral("GroupBoxReport"));
  auto* outputForm = new QFormLayout(output);
  // The two radio buttons share this parent, which is what makes them exclude each other.
  auto* formats = new QWidget(output);
  auto* formatsRow = new QHBoxLayout(formats);
  formatsRow->setContentsMargins(0, 0, 0, 0);
  RadioButtonPdf = new QRadioButton(QStringLiteral("PDF"), formats);
  RadioButtonPdf->setObjectName(QStringLiteral("RadioButtonPdf"));
  // Set before the signals are connected below, so FormatChange() does not run while EditOutput is
  // still null.
  RadioButtonPdf->setChecked(true);
  RadioButtonHtml = new QRadioButton(QStringLiteral("HTML"), formats);
  RadioButtonHtml->setObjectName(QStringLiteral("RadioButtonHtml"));
  formatsRow->addWidget(RadioButtonPdf);
  formatsRow->addWidget(RadioButtonHtml);
  formatsRow->addStretch(1);
  outputForm->addRow(QStringLiteral("Format"), formats);
  outputForm->addRow(QStringLiteral("File"),
                     FileRow(output, "EditOutput", "BtnOutput", &EditOutput, &BtnOutput));
  main->addWidget(output);

  auto* buttons = new QDialogButtonBox(this);
  BtnOk = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  BtnOk->setObjectName(QStringLiteral("BtnOk"));
  BtnOk->setDefault(true);
  BtnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
  main->addWidget(buttons);

  connect(BtnAsFound, &QPushButton::clicked, this, &TFormServiceReport::BtnAsFoundClick);
  connect(BtnDischarge, &QPushButton::clicked, this, &TFormServiceReport::BtnDischargeClick);
  connect(BtnOutput, &QPushButton::clicked, this, &TFormServiceReport::BtnOutputClick);
  // OK goes through its own handler instead of the button box's accepted signal, so the output
  // path is checked before the dialog can close. Cancel needs no check and rejects directly.
  connect(BtnOk, &QPushButton::clicked, this, &TFormServiceReport::BtnOkClick);
  connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(CheckBoxNoAsFound, &QCheckBox::toggled, this, &TFormServiceReport::CheckBoxNoAsFoundClick);
  // Switching format toggles both buttons, one off and one on. Acting only on the one turned on
  // runs FormatChange() once per switch.
  connect(RadioButtonPdf, &QRadioButton::toggled, this, [this](bool on) {
    if (on) FormatChange();
  });
  connect(RadioButtonHtml, &QRadioButton::toggled, this, [this](bool on) {
    if (on) FormatChange();
  });
}

void TFormServiceReport::SetSite(const QString& site) { EditSite->setText(site); }
void TFormServiceReport::SetTechnician(const QString& technician) {
  EditTechnician->setText(technician);
}
// Only fills the field; the selected format is not derived from the path's extension.
void TFormServiceReport::SetOutputPath(const QString& path) { EditOutput->setText(path); }

// Reads the widgets afresh on each call and does not check that the files exist. Blank input
// fields come back as empty strings, and the format comes from the radio buttons, not from the
// file name.
ServiceReportChoice TFormServiceReport::Choice() const {
  ServiceReportChoice c;
  c.inputs.noAsFound = CheckBoxNoAsFound->isChecked();
  // With the box checked the path stays empty even if the disabled edit still holds text.
  if (!c.inputs.noAsFound) c.inputs.asFoundPath = Native(EditAsFound);
  c.inputs.dischargePath = Native(EditDischarge);
  // Site and technician are converted as UTF-8, unlike the paths, which use the local encoding.
  c.inputs.site = EditSite->text().trimmed().toStdString();
  c.inputs.technician = EditTechnician->text().trimmed().toStdString();
  c.outputPath = Native(EditOutput);
  c.format = RadioButtonHtml->isChecked() ? ReportFormat::Html : ReportFormat::Pdf;
  return c;
}

// Both input pickers share folder_: after choosing "/jobs/a/found.kdx" the next one starts in
// "/jobs/a". Cancelling returns no value and leaves the folder as it was.
std::optional<QString> TFormServiceReport::ChooseInputFile(const QString& title, const QString& filter,
                                                            const QString& suffix) {
  FileDialogRequest request;
  request.title = title;
  request.filter = filter;
  request.defaultSuffix = suffix;
  request.initialFolder = folder_;
  std::optional<QString> name = prompt_.AskOpenFile(request);
  if (name) folder_ = QFileInfo(*name).absolutePath();
  return name;
}

void TFormServiceReport::BtnAsFoundClick() {
  if (const std::optional<QString> name = ChooseInputFile(
          QStringLiteral("Configuration as found"), QStringLiteral("configuration file (*.kdx)"),
          QStringLiteral("kdx"))) {
    EditAsFound->setText(*name);
    // Choice() ignores the path while this box is checked, so picking a file clears it. If that
    // changes the box, its toggled signal enables the edit and button again.
    CheckBoxNoAsFound->setChecked(false);
  }
}

void TFormServiceReport::BtnDischargeClick() {
  if (const std::optional<QString> name = ChooseInputFile(
          QStringLiteral("Battery test record"), QStringLiteral("text file (*.txt)"), QStringLiteral("txt")))
    EditDischarge->setText(*name);
}

// The filter and default suffix follow the selected format. The chosen path goes only into the
// edit; folder_ is left alone, so saving elsewhere does not move the starting folder of the input
// pickers.
void TFormServiceReport::BtnOutputClick() {
  const bool html = RadioButtonHtml->isChecked();
  FileDialogRequest request;
  request.title = QStringLiteral("Save service report");
  request.filter = html ? QStringLiteral("HTML file (*.html)") : QStringLiteral("PDF file (*.pdf)");
  request.defaultSuffix = html ? QStringLiteral("html") : QStringLiteral("pdf");
  // Starts beside the path already entered, and falls back to the input folder when the field is
  // empty.
  request.initialFolder = EditOutput->text().isEmpty()
                              ? folder_
                              : QFileInfo(EditOutput->text()).absolutePath();
  if (const std::optional<QString> name = prompt_.AskSaveFile(request)) EditOutput->setText(*name);
}

// Disabling keeps the text, so unchecking the box brings the earlier path back into use.
void TFormServiceReport::CheckBoxNoAsFoundClick() {
  EditAsFound->setEnabled(!CheckBoxNoAsFound->isChecked());
  BtnAsFound->setEnabled(!CheckBoxNoAsFound->isChecked());
}

// Swaps the extension only if the path ends in that of the format just left, in any letter case.
// Switching to HTML turns "report.PDF" into "report.html": 10 characters less 4 leave "report". A
// name such as "report.txt" or an empty field stays unchanged.
void TFormServiceReport::FormatChange() {
  const bool html = RadioButtonHtml->isChecked();
  const QString text = EditOutput->text();
  const QString from = html ? QStringLiteral(".pdf") : QStringLiteral(".html");
  if (text.endsWith(from, Qt::CaseInsensitive))
    EditOutput->setText(text.left(text.size() - from.size()) +
                        (html ? QStringLiteral(".html") : QStringLiteral(".pdf")));
}

void TFormServiceReport::BtnOkClick() {
  // Trimmed as in Native(), so a path of spaces alone counts as missing. The input files may stay
  // blank; only the output is required.
  if (EditOutput->text().trimmed().isEmpty()) {
    ShowError(prompt_, QLatin1String(kMsgReportNoOutput));
    EditOutput->setFocus();
    return;
  }
  accept();
}

}  // namespace marvolen
