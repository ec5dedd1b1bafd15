// New, Open, Save, Save as and the start-up file, with real files.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>

#include "tests/flows/flows_fixture.h"

namespace marvolen::flows {
namespace {

// Drives the form's file actions as a user would and checks the window, the configuration set in
// memory and the files on disk. Each test first queues its replies in the scripted prompt
// (answers, product choices, file names), then runs an action, which takes them as its questions
// come up. The prompt also records what was asked, so a test can check the wording, the order and
// the absence of a question. Files are written beforehand with WriteFile and read back with
// ReadFile, or as raw bytes with Slurp.
class FilesTest : public FlowsTest {
 protected:
  void SetUp() override {
    FlowsTest::SetUp();
    // Each test starts with a form that was given no file.
    MakeForm();
  }
  bool Enabled(const char* name) const { return form->Action(QLatin1String(name))->isEnabled(); }
  static std::string Slurp(const std::string& path) {
    QFile f(QString::fromStdString(path));
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. A file that
    // does not open marks the test as failed and yields an empty string.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path;
    return f.readAll().toStdString();
  }
};

TEST_F(FilesTest, NewTakesTheSeriesFromTheProductChoice) {
  // The choice and the series run crosswise: choice 1 gives series 2, and choice 2 gives series 1.
  for (const auto& [choice, series] : {std::pair{1, 2}, std::pair{2, 1}}) {
    prompt.choices.push_back(choice);
    prompt.answers.push_back(PromptAnswer::No);  // a set is shown the second time
    form->ActionNewExecute();
    EXPECT_EQ(Context().ModelSeries, series);
    EXPECT_EQ(Context().ProductKind, ProductUps);
    EXPECT_EQ(Context().DataSource, DataSourceDefaults);
    EXPECT_EQ(form->LabelFile->text(), "Default data");
    // Default data comes neither from a file nor from a device, so both source pictures stay
    // hidden.
    EXPECT_FALSE(form->ImageFile->isVisible());
    EXPECT_FALSE(form->ImageUPS->isVisible());
    EXPECT_TRUE(form->PageControl1->isVisible());
    EXPECT_TRUE(Enabled("ActionSave"));
    EXPECT_TRUE(Enabled("ActionSaveAs"));
    EXPECT_FALSE(Enabled("ActionSettings"));  // New alone does not enable the dialogs
    EXPECT_FALSE(Enabled("ActionUpload"));    // not connected
    EXPECT_EQ(Records()[BatteryLowTime], 3);
  }
  // The second New asked about the shown data first.
  ASSERT_EQ(prompt.Messages().size(), 1u);
  EXPECT_EQ(prompt.Messages()[0], "Do you want to save actual data?");
  // The product choice is the last prompt, so the question about the shown data came before it.
  EXPECT_EQ(prompt.records.back().kind, ScriptedPrompt::Kind::ProductChoice);
  EXPECT_EQ(prompt.unscripted, 0);
}

TEST_F(FilesTest, NewOffersToSaveTheShownDataAndStopsWhenTheSaveFails) {
  prompt.choices.push_back(2);
  form->ActionNewExecute();
  // The change exists only in the editor field at this point. Finding 235 in the saved file shows
  // that saving collects the edits first.
  Pages().EditVoltage->setText("235");

  // Yes, and a file: the editor's data is written there, then the new set comes.
  const std::string saved = Path("before-new.kdx");
  prompt.answers.push_back(PromptAnswer::Yes);
  prompt.saveFiles.push_back(QString::fromStdString(saved));
  prompt.choices.push_back(1);
  // Clear forgets what was asked so far but leaves the queued replies in place, so it can come
  // after them. Index 0 below is then the first prompt of this New.
  prompt.Clear();
  form->ActionNewExecute();
  EXPECT_EQ(prompt.records[0].icon, PromptIcon::Information);
  EXPECT_EQ(prompt.records[0].buttons, PromptButtons::YesNo);
  EXPECT_EQ(prompt.records[1].kind, ScriptedPrompt::Kind::SaveFile);
  EXPECT_EQ(prompt.records[1].text, "Save Ardentel Configuration file");
  // The voltage is compared in the low byte, so the high byte of the record is masked off.
  EXPECT_EQ(ReadFile(saved)[NominalVoltage] & 0xFF, 235);
  EXPECT_EQ(Context().ModelSeries, 2);
  EXPECT_EQ(form->LabelFile->text(), "Default data");  // the save did not relabel the window

  // A save that cannot be done (the editor holds text that is not a number) keeps the data.
  Pages().EditAdditionalCharger->setText("x");
  prompt.answers.push_back(PromptAnswer::Yes);
  prompt.saveFiles.push_back(QString::fromStdString(Path("never.kdx")));
  prompt.Clear();
  form->ActionNewExecute();
  // No product choice is queued because New must stop before asking for one. Going on would
  // replace the data the user had just asked to keep.
  EXPECT_EQ(prompt.Count(ScriptedPrompt::Kind::ProductChoice), 0);
  EXPECT_FALSE(KdxFileExists(Path("never.kdx")));
  EXPECT_EQ(Pages().EditAdditionalCharger->text(), "x");
  EXPECT_EQ(Context().ModelSeries, 2);
}

TEST_F(FilesTest, OpenShowsTheFileWithItsSeriesAndBatteryLowTime) {
  struct Row {
    bool cps;
    std::uint16_t lowTime;
    std::uint8_t modelCode;
    int series;
    const char* shown;
  };
  // The CPS minimum is 10, so 5 is shown as 10. The UPS file with 7 lies below that limit too and
  // stays as it is, which shows that the limit depends on the product.
  const Row rows[] = {
      {true, 25, 0x23, 2, "25"},  // a CPS file keeps its own value
      {true, 5, 0x21, 1, "10"},   // ... raised to the CPS minimum
      {false, 7, 0x21, 1, "7"},   // a UPS file keeps its value too
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    const std::string path = WriteFile("open.kdx", row.series, row.cps, [&](ConfigRecordSet& s) {
      s[BatteryLowTime] = row.lowTime;
      // The model code sits in the high byte of its record: 0x23 is stored as 0x2300.
      s[ModelCode] = static_cast<std::uint16_t>(row.modelCode << 8);
    });
    // The first pass shows no data yet, so Open asks nothing. A reply queued anyway would be left
    // over and could answer the replace question of the save further down.
    if (form->PageControl1->isVisible()) prompt.answers.push_back(PromptAnswer::No);
    prompt.openFiles.push_back(QString::fromStdString(path));
    prompt.Clear();
    form->ActionOpenExecute();
    EXPECT_EQ(prompt.Count(ScriptedPrompt::Kind::OpenFile), 1);
    // The dialog is searched for by kind because its position varies: from the second pass on, the
    // question about the shown data comes before it.
    const auto& dialog = std::find_if(prompt.records.begin(), prompt.records.end(), [](const auto& r) {
      return r.kind == ScriptedPrompt::Kind::OpenFile;
    });
    EXPECT_EQ(dialog->text, "Open Ardentel Configuration file");
    EXPECT_EQ(Context().ProductKind, row.cps ? ProductCps : ProductUps);
    EXPECT_EQ(Context().ModelSeries, row.series);
    EXPECT_EQ(Context().DataSource, DataSourceFile);
    EXPECT_EQ(Pages().EditBattLow->text(), row.shown);
    EXPECT_EQ(form->LabelFile->text(), QString::fromStdString(path));
    EXPECT_TRUE(form->ImageFile->isVisible());
    for (const char* on : {"ActionSave", "ActionSaveAs", "ActionSettings", "ActionStatistics", "ActionDate"}) {
      EXPECT_TRUE(form->ActionRuleEnabled(on)) << on;
      // The rule and the button are separate. The rule allows the action once a file is loaded,
      // but the button is enabled only if the form also has a handler for it.
      EXPECT_EQ(Enabled(on), form->HasActionHandler(on)) << on;
    }
    // The shown value is what a save writes back.
    prompt.answers.push_back(PromptAnswer::Yes);
    form->ActionSaveExecute();
    // In the second case the file held 5 and now holds 10, so the raised value reaches the file
    // and not just the screen.
    EXPECT_EQ(ReadFile(path)[BatteryLowTime] & 0xFF, QString(row.shown).toUInt());
    EXPECT_EQ(prompt.unscripted, 0);
  }
  EXPECT_EQ(form->OpenDialog1.filter, "Ardentel Configuration file (*.kdx)");
  EXPECT_EQ(form->OpenDialog1.defaultSuffix, "kdx");
}

TEST_F(FilesTest, IncompatibleFileIsRefusedAndNewFollows) {
  // A good file is opened first so that there is shown data to ask about, both in Open and in the
  // New that follows.
  const std::string good = WriteFile("good.kdx", 1, false);
  prompt.openFiles.push_back(QString::fromStdString(good));
  form->ActionOpenExecute();

  // The high byte 0x2A is a model code that the form does not accept.
  const std::string bad = WriteFile("bad.kdx", 1, false, [](ConfigRecordSet& s) { s[ModelCode] = 0x2A00; });
  prompt.answers.push_back(PromptAnswer::No);  // save actual data? (Open)
  prompt.openFiles.push_back(QString::fromStdString(bad));
  prompt.answers.push_back(PromptAnswer::No);  // save actual data? (New)
  prompt.choices.push_back(2);
  prompt.Clear();
  form->ActionOpenExecute();
  const auto messages = prompt.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1], "File .kdx derived from uncompatible UPS! Open new file...");
  // The question comes twice because refusing the file leads straight into New, which asks for
  // itself. The No given to Open does not carry over.
  EXPECT_EQ(messages[2], "Do you want to save actual data?");
  EXPECT_EQ(prompt.Count(ScriptedPrompt::Kind::ProductChoice), 1);
  EXPECT_EQ(form->LabelFile->text(), "Default data");
  // Choice 2 gives series 1. The label above shows default data, so nothing names the refused
  // file.
  EXPECT_EQ(Context().ModelSeries, 1);
}

TEST_F(FilesTest, FileThatCannotBeReadChangesNothingAndSaveStillWritesTheOpenedFile) {
  const std::string good = WriteFile("good.kdx", 1, false);
  prompt.openFiles.push_back(QString::fromStdString(good));
  form->ActionOpenExecute();
  Pages().EditVoltage->setText("225");
  // A copy of the whole set, taken after the edit, to show that the failed open leaves no record
  // changed.
  const ConfigRecordSet before = Records();

  const QString missing = QString::fromStdString(Path("missing.kdx"));
  prompt.answers.push_back(PromptAnswer::No);
  prompt.openFiles.push_back(missing);
  prompt.Clear();
  form->ActionOpenExecute();
  ASSERT_EQ(prompt.Messages().size(), 2u);
  // Only the start of the message is fixed here; whatever follows the file name is left open.
  EXPECT_TRUE(prompt.Messages()[1].startsWith("Cannot open file " + missing)) << prompt.Messages()[1].toStdString();
  EXPECT_EQ(prompt.records.back().icon, PromptIcon::Error);
  EXPECT_EQ(form->LabelFile->text(), QString::fromStdString(good));
  EXPECT_TRUE(Records() == before);
  // The edit was never saved, so it would be lost if the failed open refilled the editor.
  EXPECT_EQ(Pages().EditVoltage->text(), "225");

  // Save goes to the file that was really opened, never to the one that could not be read.
  prompt.answers.push_back(PromptAnswer::Yes);
  form->ActionSaveExecute();
  EXPECT_FALSE(QFile::exists(missing));
  EXPECT_EQ(ReadFile(good)[NominalVoltage] & 0xFF, 225);
}

TEST_F(FilesTest, SaveOfAnOpenedFileAsksToReplaceItAndWritesWithoutADialog) {
  const std::string path = WriteFile("opened.kdx", 1, false);
  prompt.openFiles.push_back(QString::fromStdString(path));
  form->ActionOpenExecute();
  // Taken before any save, so that a refused replacement can be compared byte for byte.
  const std::string original = Slurp(path);
  Pages().EditBattLow->setText("42");

  prompt.answers.push_back(PromptAnswer::No);
  prompt.Clear();
  form->ActionSaveExecute();
  // One prompt in total: Save already knows the file and goes straight to the replace question,
  // with no file dialog.
  ASSERT_EQ(prompt.records.size(), 1u);
  EXPECT_EQ(prompt.records[0].text, QString::fromStdString(path) + ": File already exist! Do you want replace it?");
  EXPECT_EQ(prompt.records[0].icon, PromptIcon::Question);
  EXPECT_EQ(Slurp(path), original);

  prompt.answers.push_back(PromptAnswer::Yes);
  prompt.Clear();
  form->ActionSaveExecute();
  EXPECT_EQ(prompt.Count(ScriptedPrompt::Kind::SaveFile), 0);
  const ConfigRecordSet written = ReadFile(path);
  EXPECT_EQ(written[BatteryLowTime] & 0xFF, 42);
  // The identity comes from the opened file and is written back with the edited value.
  EXPECT_EQ(written.identity.Code(), "FILE-CODE");
  EXPECT_EQ(written.RecordSum, 0xFFFF);  // carried, not recomputed
}

TEST_F(FilesTest, SaveAsWritesTheNewFileAndLabelsTheWindowWithIt) {
  prompt.choices.push_back(2);
  form->ActionNewExecute();
  // Save of default data asks for a name.
  const std::string first = Path("first.kdx");
  prompt.saveFiles.push_back(QString::fromStdString(first));
  // Default data has no file to go back to, so Save opens the dialog just as Save as does.
  // Afterwards the source is that file.
  form->ActionSaveExecute();
  EXPECT_EQ(form->LabelFile->text(), QString::fromStdString(first));
  EXPECT_EQ(Context().DataSource, DataSourceFile);
  EXPECT_TRUE(form->ImageFile->isVisible());
  EXPECT_EQ(form->SaveDialog1.title, "Save Ardentel Configuration file");
  EXPECT_EQ(form->SaveDialog1.filter, "Ardentel Configuration file (*.kdx)");

  Pages().EditVoltage->setText("238");
  const std::string second = Path("second.kdx");
  prompt.saveFiles.push_back(QString::fromStdString(second));
  prompt.Clear();
  form->ActionSaveAsExecute();
  EXPECT_EQ(prompt.Messages().size(), 0u);  // a new name: no replace question
  EXPECT_EQ(form->LabelFile->text(), QString::fromStdString(second));
  EXPECT_EQ(ReadFile(second)[NominalVoltage] & 0xFF, 238);
  // The first file must keep its old voltage: Save as writes to the new name and leaves the
  // previous file alone.
  EXPECT_NE(ReadFile(first)[NominalVoltage] & 0xFF, 238);

  // Cancelling the dialog writes nothing and keeps the label.
  prompt.saveFiles.push_back(std::nullopt);
  form->ActionSaveAsExecute();
  EXPECT_EQ(form->LabelFile->text(), QString::fromStdString(second));
}

TEST_F(FilesTest, StartWithAFileArgument) {
  const std::string path = WriteFile("start.kdx", 2, true, [](ConfigRecordSet& s) {
    s[BatteryLowTime] = 33;
    s[ModelCode] = 0x2300;
  });
  // Replaces the form from SetUp with one that is given the file at start, so the file must be
  // written before this call.
  MakeForm(path);
  // Loading at start takes place without any question or dialog.
  EXPECT_TRUE(prompt.records.empty());
  EXPECT_EQ(form->LabelFile->text(), QString::fromStdString(path));
  EXPECT_TRUE(form->ImageFile->isVisible());
  EXPECT_TRUE(form->PageControl1->isVisible());
  for (const char* on : {"ActionSave", "ActionSaveAs", "ActionSettings", "ActionStatistics", "ActionDate"}) {
    EXPECT_TRUE(form->ActionRuleEnabled(on)) << on;
    EXPECT_EQ(Enabled(on), form->HasActionHandler(on)) << on;
  }
  // A loaded file does not enable the upload, which also needs a connection.
  EXPECT_FALSE(Enabled("ActionUpload"));
  EXPECT_EQ(Context().ProductKind, ProductCps);
  // 33 is above the CPS minimum of 10 and is shown unchanged.
  EXPECT_EQ(Pages().EditBattLow->text(), "33");
}

}  // namespace
}  // namespace marvolen::flows
