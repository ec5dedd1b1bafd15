// File > "Service report..." against the simulated device on a real pty: the options dialog
// (with a screenshot), the report read from the device with reads only and written as PDF and
// HTML, a link lost while reading (disconnect, the usual message, no file), an output that
// cannot be written (refused before any request).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <set>
#include <string>

#include "app/form_config.h"
#include "dialogs/dialog_progress.h"
#include "dialogs/dialog_service_report.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/run_program.h"
#include "tests/support/sim_window_fixture.h"

namespace marvolen {
namespace {

// Each test starts on a connected window with the device's request log and the prompt records
// emptied, so what it finds in either comes from its own steps. RunReport drives the modal dialog
// from inside its event loop, and the files go to a temporary folder that belongs to the one test.
class ServiceReportWindowTest : public testing::SimWindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_NO_FATAL_FAILURE(StartDevice(sim::SimConfig::Defaults()));
    OpenWindow();
    ASSERT_NO_FATAL_FAILURE(ConnectWindow());
    // Both are cleared last, or the traffic and prompts of connecting itself would count as the
    // report's.
    sim->Device().ClearRequests();
    prompt.Clear();
  }

  // Triggers File > Service report... and runs `fill` on its dialog; `ok` presses OK, otherwise
  // the dialog is left as `fill` leaves it (closed with Cancel when still open).
  void RunReport(const std::function<void(TFormServiceReport&)>& fill, bool ok = true) {
    bool shown = false;
    // The timer is armed before the action is triggered, because trigger() does not return until
    // the modal dialog closes. The zero timer fires in the dialog's own event loop, when the
    // dialog is the active modal widget.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<TFormServiceReport*>(QApplication::activeModalWidget());
      // A failed ASSERT leaves only this lambda, so `shown` stays false and the check after
      // trigger() reports it as well.
      ASSERT_NE(dialog, nullptr);
      shown = true;
      fill(*dialog);
      if (ok) dialog->BtnOk->click();
      // An OK that is refused leaves the dialog open. Cancel then ends its event loop, without
      // which trigger() would never return.
      if (dialog->isVisible()) dialog->BtnCancel->click();
    });
    QAction* action = form->Action(QStringLiteral("ActionServiceReport"));
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    EXPECT_TRUE(shown) << "no report dialog";
  }

  std::string Path(const char* name) const { return dir_.filePath(QLatin1String(name)).toStdString(); }
  // A set drops order and repeats: the tests state which kinds of request were sent, not how many
  // of each.
  std::set<std::string> Codes() const {
    std::set<std::string> codes;
    for (const std::string& c : testing::RequestCodes(sim->Device())) codes.insert(c);
    return codes;
  }

  QTemporaryDir dir_;
};

TEST_F(ServiceReportWindowTest, WritesTheReportOfTheConnectedDeviceReadingOnly) {
  const std::string pdf = Path("visit.pdf");
  // Set before the dialog opens, since the check below expects the value to be in the field
  // already.
  settings.Set("report", "Site", "Depot 9");
  RunReport([&](TFormServiceReport& d) {
    EXPECT_EQ(d.EditSite->text(), "Depot 9");  // from the settings file
    d.EditTechnician->setText(QStringLiteral("M. Bianchi"));
    d.EditOutput->setText(QString::fromStdString(pdf));
    const QString shot = QStringLiteral(MARVOLEN_BUILD_DIR "/test-shots/service-report-dialog.png");
    QDir().mkpath(QFileInfo(shot).absolutePath());
    EXPECT_TRUE(d.grab().save(shot));
  });
  // Fatal, because back() on an empty list is undefined behaviour.
  ASSERT_FALSE(prompt.Messages().empty());
  EXPECT_EQ(prompt.Messages().back(),
            QStringLiteral("Service report written to ") + QString::fromStdString(pdf));
  EXPECT_EQ(form->Progress(), nullptr);
  EXPECT_TRUE(form->Connected());
  // Comparing the whole set is what proves "reading only": one request with any other code makes
  // it differ.
  EXPECT_EQ(Codes(), (std::set<std::string>{"GT", "GI", "GE", "GM", "HR"}));

  const std::string pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext")).toStdString();
  ASSERT_FALSE(pdftotext.empty());
  // The output name "-" sends the extracted text to standard output, where the loop below searches
  // it.
  const RunResult text = RunProgram(pdftotext, {"-layout", pdf, "-"}, dir_.path().toStdString());
  ASSERT_EQ(text.exitCode, 0) << text.err;
  for (const char* part : {"Service report", "Marvolen SIM 10K", "MVS-0001", "Depot 9", "M. Bianchi",
                           "Event log", "Configuration", "BatteryLowTime (30)", "Battery test"})
    EXPECT_NE(text.out.find(part), std::string::npos) << part;
  // Kept beside the screenshots, to look at.
  const QString kept = QStringLiteral(MARVOLEN_BUILD_DIR "/test-shots/service-report-window.pdf");
  // QFile::copy does not overwrite, so the copy of an earlier run has to go first.
  QFile::remove(kept);
  QFile::copy(QString::fromStdString(pdf), kept);

  // The same as HTML: the suffix follows the format.
  const std::string html = Path("visit.html");
  prompt.Clear();
  RunReport([&](TFormServiceReport& d) {
    // The PDF name is entered before the click, so that the click has a suffix to change:
    // visit.pdf becomes visit.html.
    d.EditOutput->setText(QString::fromStdString(pdf));
    d.RadioButtonHtml->click();
    EXPECT_EQ(d.EditOutput->text().toStdString(), html);
  });
  EXPECT_NE(Slurp(html).find("Marvolen SIM 10K"), std::string::npos);
}

TEST_F(ServiceReportWindowTest, ALinkLostWhileReadingDisconnectsAndWritesNothing) {
  const std::string pdf = Path("lost.pdf");
  // Set only now, after SetUp has connected, so the link is lost during the report's reading and
  // not while connecting.
  sim->Device().FailNoReplyToEventPage(2);
  RunReport([&](TFormServiceReport& d) { d.EditOutput->setText(QString::fromStdString(pdf)); });
  EXPECT_FALSE(form->Connected());
  ASSERT_FALSE(prompt.Messages().empty());
  EXPECT_EQ(prompt.Messages().back(), "Communication error: 2");
  EXPECT_EQ(form->Progress(), nullptr);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(pdf)));
  // The check above covers the final name only. Listing hidden entries too also catches a partly
  // written file left under another name.
  EXPECT_TRUE(QDir(dir_.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST_F(ServiceReportWindowTest, TheFileButtonsFillTheirFieldsAndACancelledChoiceKeepsThem) {
  const QString asFound = QString::fromStdString(Path("found.kdx"));
  const QString record = QString::fromStdString(Path("test.txt"));
  // One answer for each click below, in that order; nullopt stands for a cancelled file dialog.
  // Neither file is created: the dialog is left with Cancel, so no report is made from them.
  prompt.openFiles = {asFound, record, std::nullopt};
  RunReport([&](TFormServiceReport& d) {
    d.BtnAsFound->click();
    EXPECT_EQ(d.EditAsFound->text(), asFound);
    EXPECT_FALSE(d.CheckBoxNoAsFound->isChecked());
    d.BtnDischarge->click();
    EXPECT_EQ(d.EditDischarge->text(), record);
    d.BtnDischarge->click();  // cancelled
    EXPECT_EQ(d.EditDischarge->text(), record);
  }, false);
  // A cancelled choice is recorded like the others, which is why the discharge title is expected
  // twice.
  std::vector<QString> titles;
  for (const auto& r : prompt.records)
    if (r.kind == testing::ScriptedPrompt::Kind::OpenFile) titles.push_back(r.text);
  EXPECT_EQ(titles, (std::vector<QString>{"Configuration as found", "Battery test record",
                                          "Battery test record"}));
}

TEST_F(ServiceReportWindowTest, WhatCannotBeUsedIsRefusedBeforeAnyRequest) {
  // No output file: the dialog says so and stays open.
  RunReport([&](TFormServiceReport& d) {
    // OK is pressed here and not by RunReport, so that the message and the open dialog can be
    // checked before Cancel closes it.
    d.BtnOk->click();
    EXPECT_TRUE(d.isVisible());
    ASSERT_FALSE(prompt.Messages().empty());
    EXPECT_EQ(prompt.Messages().back(), QLatin1String(kMsgReportNoOutput));
  }, false);
  // A folder that does not exist; a record file that is not one.
  const std::string missing = Path("no-such-folder/report.pdf");
  RunReport([&](TFormServiceReport& d) { d.EditOutput->setText(QString::fromStdString(missing)); });
  EXPECT_TRUE(prompt.Messages().back().startsWith(QString::fromStdString(missing) + ": "))
      << prompt.Messages().back().toStdString();
  const std::string record = Path("record.txt");
  {
    QFile f(QString::fromStdString(record));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file exists and can be read, so only its content can be the reason for the refusal.
    f.write("not a record\n");
  }
  prompt.Clear();
  RunReport([&](TFormServiceReport& d) {
    d.EditDischarge->setText(QString::fromStdString(record));
    d.EditOutput->setText(QString::fromStdString(Path("r.pdf")));
  });
  // The records were cleared just before this run, so the one message belongs to the refused
  // record file.
  EXPECT_EQ(prompt.Messages().size(), 1u);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("r.pdf"))));
  // The request log has not been cleared since SetUp, so this covers all three refused attempts.
  EXPECT_TRUE(sim->Device().Requests().empty());
  EXPECT_TRUE(form->Connected());
}

}  // namespace
}  // namespace marvolen
