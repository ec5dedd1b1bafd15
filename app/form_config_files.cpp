// The main window's configuration files: New, Open, Save, Save as, the file dialogs, the variant
// step of a set read from a file, and the page check of PageControl1.
//
// A file is read into a separate set first; the window's set, editor and status line change only
// once the file has been read and its model code is one the tool knows, so a file that cannot be
// read or comes from an incompatible device never costs the data on screen.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTabWidget>

#include "base/debug_log.h"
#include "app/form_config.h"
#include "config/kdx_file.h"
#include "dialogs/dialog_choice.h"
#include "editor/config_editor.h"
#include "editor/page_validation.h"

namespace marvolen {

namespace {

// The model code of a set made from default data (New): the tool never writes record 27, so a
// file saved from such a set keeps it.
constexpr std::uint8_t kModelCodeNeverRead = 0xFF;

const QString kDialogFilter = QStringLiteral("Ardentel Configuration file (*.kdx)");
const QString kDefaultSuffix = QStringLiteral("kdx");

std::string NativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Folder the save dialog opens in for Save and Save as: the shared data folder. It is created
// when missing, so the dialog opens there.
QString SaveFolder() {
  const std::string& folder = DataFolder();
  if (folder.empty()) return QString();
  const QString path = QFile::decodeName(folder.c_str());
  QDir().mkpath(path);
  return path;
}

}  // namespace

void TFormConfig::InstallConfigurationFlows() {
  OpenDialog1.title = QStringLiteral("Open Ardentel Configuration file");
  OpenDialog1.filter = kDialogFilter;
  OpenDialog1.defaultSuffix = kDefaultSuffix;
  SaveDialog1.title = QStringLiteral("Save Ardentel Configuration file");
  SaveDialog1.filter = kDialogFilter;
  SaveDialog1.defaultSuffix = kDefaultSuffix;

  new PageChangeGuard(PageControl1, [this] {
    bool allowChange = true;
    PageControl1Changing(PageControl1, allowChange);
    return allowChange;
  });
}

void TFormConfig::PageControl1Changing(QObject*, bool& allowChange) {
  allowChange = editor_->ValidateCurrentPage();
}

bool TFormConfig::RefusedWhileLinkBusy(const QString& action) {
  if (!linkBusy_) return false;
  // The link carries one exchange at a time and the transfer owns it until it ends.
  DebugLog("\n " + action.toStdString() + " refused: a configuration transfer is running");
  QApplication::beep();
  return true;
}

// The variant step for a set read from a file: CPS lists when the identity's type is 5, UPS
// lists otherwise. The lists step also writes a product default into the battery low time
// (record 30); the file's own value is kept instead, raised to 10 minutes, the least a CPS
// accepts, when it is lower.
void TFormConfig::FillFileVariantLists() {
  const std::uint16_t batteryLowTime = records_[BatteryLowTime];
  if (records_.identity.upsType == kCpsUpsType) {
    editor_->FillCpsVariantLists();
    std::uint16_t kept = batteryLowTime;
    if ((kept & 0xFF) < 10) kept = static_cast<std::uint16_t>((kept & 0xFF00) | 10);
    records_[BatteryLowTime] = kept;
  } else {
    editor_->FillUpsVariantLists();
    records_[BatteryLowTime] = batteryLowTime;
  }
}

// "Do you want to save actual data?" before New and Open replace a shown set. Answered Yes, the
// save dialog follows; a picked file is written from the editor. False when the user asked to
// save and the data could not be saved (not a number in the editor, replacement declined, write
// failed): the flow then stops so that nothing unsaved is replaced.
bool TFormConfig::OfferToSaveActualData() {
  if (!PageControl1->isVisibleTo(this)) return true;
  if (!AskYesNo(*prompt_, QLatin1String(kMsgSaveActualData), PromptIcon::Information)) return true;
  const std::optional<QString> name = prompt_->AskSaveFile(SaveDialog1);
  if (!name) return true;
  SaveDialog1.initialFolder = QFileInfo(*name).absolutePath();
  if (!editor_->GatherRecords()) return false;
  return WriteConfigFile(*name);
}

std::optional<int> TFormConfig::SeriesOfFileSet(const ConfigRecordSet& set) {
  const std::uint8_t code = ModelCodeOf(set);
  if (code == kModelCodeNeverRead) return ModelSeriesForChoice(prompt_->AskProductChoice());
  return SeriesOfModelCode(code);
}

// A cut or damaged file is read as it stands (missing numbers read as 0), but the user is told
// which part is missing, and Upload asks before sending the set it gave. A record sum that
// differs from the rows is no damage: it is the sum of the last download.
void TFormConfig::NoteFileCompleteness(const QString& path, const KdxCompleteness& completeness) {
  damagedFile_.clear();
  if (completeness.complete()) return;
  damagedFile_ = QString::fromStdString(KdxCompletenessProblem(completeness, path.toStdString()));
  DebugLog("\n " + damagedFile_.toStdString());
  ShowWarning(*prompt_, damagedFile_);
}

bool TFormConfig::WriteConfigFile(const QString& path) {
  if (path.isEmpty()) {
    ShowError(*prompt_, QLatin1String(kMsgSaveEmptyName));
    return false;
  }
  const std::string native = NativePath(path);
  if (KdxFileExists(native) &&
      !AskYesNo(*prompt_, QString::fromStdString(FileExistsQuestion(path.toStdString()))))
    return false;
  // RecordSum is written as the set holds it (the sum of the last download, the sum read from
  // the file or 65535 after New), never recomputed from the rows.
  const KdxWriteOutcome written = WriteKdxFile(native, records_, LocalSaveTime());
  if (!written.ok()) {
    DebugLog("\n Cannot save " + native + ": " + written.detail);
    ShowError(*prompt_, QLatin1String(KdxWriteMessage(written.result)));
    return false;
  }
  return true;
}

void TFormConfig::SavedThroughDialog(const QString& path) {
  SetDataSource(DataSourceFile, path);
}

void TFormConfig::ActionNewExecute() {
  if (!OfferToSaveActualData()) return;
  const int series = ModelSeriesForChoice(prompt_->AskProductChoice());
  context_.ModelSeries = series;
  ApplyDefaults(records_, series);
  editor_->FillUpsVariantLists();
  SetDataSource(DataSourceDefaults);
  SetActionEnabled(QStringLiteral("ActionSave"), true);
  SetActionEnabled(QStringLiteral("ActionSaveAs"), true);
  ShowPageControl();
  editor_->ShowRecords();
  if (connected_) SetActionEnabled(QStringLiteral("ActionUpload"), true);
}

void TFormConfig::ActionOpenExecute() {
  if (!OfferToSaveActualData()) return;
  const std::optional<QString> name = prompt_->AskOpenFile(OpenDialog1);
  if (!name) return;
  OpenDialog1.initialFolder = QFileInfo(*name).absolutePath();

  ConfigRecordSet read = records_;
  ConfigContext readContext = context_;
  const KdxReadOutcome outcome = ReadKdxFile(NativePath(*name), read, readContext);
  if (!outcome.ok()) {
    // Nothing was read: the window keeps its data and its file name, so a later Save cannot
    // write the old data over the file that was asked for.
    ShowError(*prompt_, QStringLiteral("Cannot open file %1: %2")
                            .arg(*name, QString::fromStdString(outcome.detail)));
    return;
  }
  const std::optional<int> series = SeriesOfFileSet(read);
  if (!series) {
    if (!outcome.completeness.complete())
      ShowWarning(*prompt_, QString::fromStdString(
                                KdxCompletenessProblem(outcome.completeness, name->toStdString())));
    ShowError(*prompt_, QLatin1String(kMsgIncompatibleFile));
    ActionNewExecute();
    return;
  }

  records_ = read;
  context_.NominalBatteryVoltage = readContext.NominalBatteryVoltage;
  FillFileVariantLists();
  context_.ModelSeries = *series;
  SetDataSource(DataSourceFile, *name);
  NoteFileCompleteness(*name, outcome.completeness);
  for (const char* action : {"ActionSave", "ActionSaveAs", "ActionSettings", "ActionStatistics",
                             "ActionDate"})
    SetActionEnabled(QLatin1String(action), true);
  ShowPageControl();
  editor_->ShowRecords();
  if (connected_) SetActionEnabled(QStringLiteral("ActionUpload"), true);
}

void TFormConfig::ActionSaveExecute() {
  SaveDialog1.initialFolder = SaveFolder();
  if (context_.DataSource == DataSourceFile) {
    if (!editor_->GatherRecords()) return;
    if (!LabelFile->text().isEmpty()) {
      WriteConfigFile(LabelFile->text());
      return;
    }
    const std::optional<QString> name = prompt_->AskSaveFile(SaveDialog1);
    if (!name) return;
    if (WriteConfigFile(*name)) SavedThroughDialog(*name);
    return;
  }
  const std::optional<QString> name = prompt_->AskSaveFile(SaveDialog1);
  if (!name) return;
  if (!editor_->GatherRecords()) return;
  if (WriteConfigFile(*name)) SavedThroughDialog(*name);
}

void TFormConfig::ActionSaveAsExecute() {
  SaveDialog1.initialFolder = SaveFolder();
  const std::optional<QString> name = prompt_->AskSaveFile(SaveDialog1);
  if (!name) return;
  if (!editor_->GatherRecords()) return;
  if (WriteConfigFile(*name)) SavedThroughDialog(*name);
}

}  // namespace marvolen
