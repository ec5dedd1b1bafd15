// What the window shows is what it saves: values typed just before a save are finished first,
// records outside a control's range open without trapping the user on a page, a device value
// the editor cannot read back does not block a save, and files made by New open again.
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include "tests/flows/flows_fixture.h"
#include "widgets/updown.h"

namespace marvolen::flows {
namespace {

class ShownIsSavedTest : public FlowsTest {
 protected:
  void SetUp() override {
    FlowsTest::SetUp();
    MakeForm();
  }

  void Open(const std::string& path) {
    prompt.openFiles.push_back(QString::fromStdString(path));
    form->ActionOpenExecute();
  }

  // The user clicks into an edit and types a text over its content; the focus stays there.
  void TypeInto(QLineEdit* edit, const QString& text) {
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    edit->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(edit->hasFocus()) << edit->objectName().toStdString();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    ASSERT_EQ(edit->text(), text);
  }

  // Every page of the editor, in tab order, can be left: the page guard lets the tab change go.
  void ExpectEveryPageCanBeLeft(const std::string& what) {
    QTabWidget* tabs = form->PageControl1;
    tabs->setCurrentIndex(0);
    for (int i = 1; i < tabs->count(); ++i) {
      if (!tabs->isTabVisible(i)) continue;
      const int from = tabs->currentIndex();
      ClickTab(i);
      EXPECT_EQ(tabs->currentIndex(), i) << what << ": refused to leave page " << from << ": "
                                         << (prompt.Messages().empty() ? "" : prompt.Messages().back().toStdString());
    }
    ClickTab(0);
    EXPECT_EQ(tabs->currentIndex(), 0) << what;
  }
};

// Records outside the range of their up-down control, at every access level: every page can be
// left, the controls show the nearest value of their range, and that is what is saved.
TEST_F(ShownIsSavedTest, OutOfRangeRecordsNeverTrapTheUserAndSaveWhatIsShown) {
  struct Case {
    const char* name;
    int record;
    std::uint16_t value;
    const char* edit;
    const char* shown;
    std::uint16_t saved;
  };
  const Case cases[] = {
      {"walk-in start delay 0", PowerWalkInDelay, 0x0000, "EditPowerDelay", "3", 0x0003},
      {"walk-in start delay 2", PowerWalkInDelay, 0x0502, "EditPowerDelay", "3", 0x0503},
      {"walk-in time 200", PowerWalkIn, 0x00C8, "EditPower", "125", 0x007D},
      {"autorestart voltage 900", AutorestartVoltage, 900, "EditAutorestartVoltage", "200", 1000},
      {"autorestart voltage 1400", AutorestartVoltage, 1400, "EditAutorestartVoltage", "260", 1300},
  };
  for (int level = 0; level <= 2; ++level) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.name) + " at level " + std::to_string(level);
      const std::string path = WriteFile("range.kdx", 1, false, [&](ConfigRecordSet& s) {
        s[ModelCode] = 0x2100;
        s[c.record] = c.value;
      });
      form->ApplyAccessLevel(level);
      prompt.Clear();
      if (form->PageControl1->isVisibleTo(form.get()))
        prompt.answers.push_back(PromptAnswer::No);  // save actual data?
      Open(path);
      ASSERT_EQ(form->LabelFile->text(), QString::fromStdString(path)) << what;
      // Series 0 shows the walk-in time; the file's series is 1, so show it as series 0 too.
      Context().ModelSeries = 0;
      form->Editor()->ShowRecords();
      EXPECT_EQ(form->findChild<QLineEdit*>(QLatin1String(c.edit))->text(), QLatin1String(c.shown)) << what;
      ExpectEveryPageCanBeLeft(what);
      prompt.answers.push_back(PromptAnswer::Yes);  // replace the opened file
      form->ActionSaveExecute();
      EXPECT_EQ(ReadFile(path)[c.record], c.saved) << what;
      prompt.answers.clear();
    }
  }
}

// The emergency delays of a CPS: a value typed and saved at once, from the tool bar's Save or
// from Save as, is finished (its exit handler runs) before it is gathered.
TEST_F(ShownIsSavedTest, SaveRightAfterTypingSavesWhatTheScreenShows) {
  const std::string path = WriteFile("cps.kdx", 1, true, [](ConfigRecordSet& s) {
    SetBit(s[OptionFlags], 8, 0);  // the 8-output card
    for (int n = 0; n < 4; ++n) s[RelayOutput1 + n] = 0x1E32;  // emergency switch, 1.00 s
  });
  form->ApplyAccessLevel(1);  // the outputs are editable from the service level on
  Open(path);
  ASSERT_EQ(Context().ProductKind, ProductCps);
  ASSERT_FALSE(Pages().GroupBoxOutputZ8A->isHidden());
  QTabWidget* tabs = form->PageControl1;
  struct Typed {
    const char* text;
    const char* shown;
    int delayByte;  // hundredths of a second ÷ 2
  };
  const Typed typed[] = {{"3", "3.00", 150}, {"1.5", "1.50", 75}, {"7", "5.00", 250}};
  for (int row = 1; row <= 4; ++row) {
    for (const Typed& t : typed) {
      for (const bool saveAs : {false, true}) {
        ClickTab(tabs->indexOf(Pages().ExtTab));
        ASSERT_EQ(tabs->currentWidget(), Pages().ExtTab);
        QLineEdit* edit = Pages().EditDelayOut[row];
        TypeInto(edit, QString::fromLatin1(t.text));
        prompt.Clear();
        if (saveAs) {
          prompt.saveFiles.push_back(QString::fromStdString(path));
          prompt.answers.push_back(PromptAnswer::Yes);
          form->Action(QStringLiteral("ActionSaveAs"))->trigger();
        } else {
          prompt.answers.push_back(PromptAnswer::Yes);
          form->Action(QStringLiteral("ActionSave"))->trigger();
        }
        const std::string what = "row " + std::to_string(row) + " \"" + t.text + (saveAs ? "\" save as" : "\" save");
        EXPECT_EQ(edit->text(), QLatin1String(t.shown)) << what;
        EXPECT_EQ(ReadFile(path)[RelayOutput1 + row - 1], 0x1E00 | t.delayByte) << what;
        EXPECT_EQ(prompt.unscripted, 0) << what;
      }
    }
  }
}

// The reduced power boxes of the Service page finish the same way (their exit handler marks
// the power as edited, which the gather needs to take them).
TEST_F(ShownIsSavedTest, ReducedPowerTypedAndSavedAtOnceIsSaved) {
  const std::string path = WriteFile("power.kdx", 1, false, [](ConfigRecordSet& s) {
    s[NominalPower] = 0xA90A;  // 10 kVA
    s[1] = 8000;               // 8 kVA reduced
    s[57] = 0;
    s[2] = 7000;               // 7 kW reduced
    s[58] = 0;
  });
  form->ApplyAccessLevel(1);
  Open(path);
  Context().ServicePowerEdited = 0;
  for (QLineEdit* edit : {Pages().EditPowerKVAReduced, Pages().EditPowerKWReduced}) {
    // The page has no tab of its own; the box is focused where it stands.
    edit->setText(edit == Pages().EditPowerKVAReduced ? QStringLiteral("9") : QStringLiteral("6.5"));
    Pages().FinishFocusedEdit();  // nothing has the focus in the editor: nothing happens
    EXPECT_EQ(Context().ServicePowerEdited, 0);
  }
  QTabWidget* tabs = form->PageControl1;
  tabs->setTabVisible(tabs->indexOf(Pages().ServiceTab), true);
  tabs->setCurrentWidget(Pages().ServiceTab);
  TypeInto(Pages().EditPowerKWReduced, QStringLiteral("6.5"));
  prompt.answers.push_back(PromptAnswer::Yes);
  form->Action(QStringLiteral("ActionSave"))->trigger();
  const ConfigRecordSet saved = ReadFile(path);
  EXPECT_EQ(Context().ServicePowerEdited, 1);
  EXPECT_EQ(saved[1], 9000);
  EXPECT_EQ(saved[2], 6500);
}

// A device time the editor shows but cannot read back stays as it was; a time the user typed
// in that form is still refused.
TEST_F(ShownIsSavedTest, UnusualTimerRecordIsSavedUnchangedAndAnEditedBadTimerIsRefused) {
  const std::string path = WriteFile("timer.kdx", 1, false, [](ConfigRecordSet& s) { s[TimerOff] = 0x50BC; });
  Open(path);
  ASSERT_TRUE(Pages().CheckBoxTimerOff->isChecked());
  EXPECT_EQ(Pages().EditTimerOff->text(), "50:BC");
  Pages().EditVoltage->setText("235");
  prompt.Clear();
  prompt.answers.push_back(PromptAnswer::Yes);
  form->ActionSaveExecute();
  EXPECT_EQ(prompt.Messages().size(), 1u);  // the replace question only
  ConfigRecordSet saved = ReadFile(path);
  EXPECT_EQ(saved[TimerOff], 0x50BC);
  EXPECT_EQ(saved[NominalVoltage] & 0xFF, 235);

  Pages().EditTimerOff->setText("50:BD");
  prompt.Clear();
  form->ActionSaveExecute();
  ASSERT_EQ(prompt.Messages().size(), 1u);
  EXPECT_EQ(prompt.Messages()[0], "Timer off format is not valid! (page \"Basic\")");
  EXPECT_EQ(ReadFile(path)[TimerOff], 0x50BC);

  // Written back as shown, it is again the device's own value.
  Pages().EditTimerOff->setText("50:BC");
  prompt.Clear();
  prompt.answers.push_back(PromptAnswer::Yes);
  form->ActionSaveExecute();
  EXPECT_EQ(prompt.Messages().size(), 1u);
  EXPECT_EQ(ReadFile(path)[TimerOff], 0x50BC);
}

// A set made by New keeps the model code 0xFF of default data; opening its file asks for the
// product as New does. A model code that is set but unknown is still refused.
TEST_F(ShownIsSavedTest, FilesMadeByNewOpenAgainThroughTheProductChoice) {
  prompt.choices.push_back(1);  // series 2
  form->ActionNewExecute();
  const std::string saved = Path("from-new.kdx");
  prompt.saveFiles.push_back(QString::fromStdString(saved));
  form->ActionSaveExecute();
  ASSERT_EQ(ModelCodeOf(ReadFile(saved)), 0xFF);

  for (const auto& [choice, series] : {std::pair{2, 1}, std::pair{1, 2}}) {
    prompt.Clear();
    prompt.answers.push_back(PromptAnswer::No);  // save actual data?
    prompt.choices.push_back(choice);
    Open(saved);
    EXPECT_EQ(prompt.Count(ScriptedPrompt::Kind::ProductChoice), 1);
    for (const QString& m : prompt.Messages())
      EXPECT_NE(m, "File .kdx derived from uncompatible UPS! Open new file...");
    EXPECT_EQ(form->LabelFile->text(), QString::fromStdString(saved));
    EXPECT_EQ(Context().DataSource, DataSourceFile);
    EXPECT_EQ(Context().ModelSeries, series);
    EXPECT_EQ(prompt.unscripted, 0);
  }

  // A file of marvolen-cli new, likewise.
  const std::string fromCli = Path("cli-new.kdx");
  QProcess cli;
  cli.start(QStringLiteral(MARVOLEN_BIN_DIR "/marvolen-cli"), {"new", "--series", "1", QString::fromStdString(fromCli)});
  ASSERT_TRUE(cli.waitForFinished(60000));
  ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  prompt.Clear();
  prompt.answers.push_back(PromptAnswer::No);
  prompt.choices.push_back(1);
  Open(fromCli);
  EXPECT_EQ(prompt.Count(ScriptedPrompt::Kind::ProductChoice), 1);
  EXPECT_EQ(form->LabelFile->text(), QString::fromStdString(fromCli));
  EXPECT_EQ(Context().ModelSeries, 2);

  // Model code 0x2A: refused as before, without a product question of its own.
  const std::string bad = WriteFile("bad.kdx", 1, false, [](ConfigRecordSet& s) { s[ModelCode] = 0x2A00; });
  prompt.Clear();
  prompt.answers.push_back(PromptAnswer::No);  // save actual data? (Open)
  prompt.answers.push_back(PromptAnswer::No);  // save actual data? (New)
  prompt.choices.push_back(2);
  Open(bad);
  ASSERT_GE(prompt.Messages().size(), 2u);
  EXPECT_EQ(prompt.Messages()[1], "File .kdx derived from uncompatible UPS! Open new file...");
  EXPECT_EQ(form->LabelFile->text(), "Default data");

  // The start-up file path asks the same way.
  prompt.Clear();
  prompt.choices.push_back(1);
  MakeForm(saved);
  EXPECT_EQ(prompt.Count(ScriptedPrompt::Kind::ProductChoice), 1);
  EXPECT_EQ(form->LabelFile->text(), QString::fromStdString(saved));
  EXPECT_EQ(Context().ModelSeries, 2);
}

}  // namespace
}  // namespace marvolen::flows
