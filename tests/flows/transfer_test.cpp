// Download and upload in the window against the simulated device on a pty: what the window
// shows, what the device receives, the failures, and the link held while a transfer runs.
#include <QRadioButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QTimer>
#include <array>
#include <fstream>
#include <set>

#include "device/transfer.h"
#include "dialogs/dialog_progress.h"
#include "tests/flows/flows_fixture.h"

namespace marvolen::flows {
namespace {

constexpr std::uint16_t kFirstInstall = 0x2403;  // March 2024
constexpr std::uint16_t kFirstInstallDay = 0x1500;

class TransferTest : public FlowsTest {
 protected:
  // A device with its first-installation date set, so uploads write only the upload list.
  static sim::SimConfig Device(bool dated = true) {
    sim::SimConfig config = sim::SimConfig::Defaults(1);
    if (dated) {
      config.records[FirstInstallDate] = kFirstInstall;
      config.records[FirstInstallDateDay] = kFirstInstallDay;
    }
    config.records[BatteryLowTime] = 17;
    // Values as this tool leaves them: a walk-in start delay in its range, and the one-level
    // charging the VX1/VX2 series always has.
    config.records[PowerWalkInDelay] = 10;
    config.records[OptionFlags] &= static_cast<std::uint16_t>(~0x00C0u);
    config.records[BypassMinVoltage] = 195;
    return config;
  }

  void Start(sim::SimConfig config = Device()) {
    MakeForm();
    StartSim(std::move(config));
    Connect();
  }

  void Download() {
    prompt.answers.push_back(PromptAnswer::Yes);
    if (form->PageControl1->isVisible()) prompt.answers.push_back(PromptAnswer::No);
    form->ActionDownloadExecute();
    ASSERT_EQ(form->LabelFile->text(), Context().ProductKind == ProductCps ? "Data from CPS" : "Data from UPS")
        << (prompt.Messages().empty() ? "" : prompt.Messages().back().toStdString());
  }

  void Upload() {
    prompt.answers.push_back(PromptAnswer::Yes);
    form->ActionUploadExecute();
  }

  std::array<std::uint16_t, 256> DeviceRecords() const {
    std::array<std::uint16_t, 256> out{};
    for (int n = 0; n < 256; ++n) out[static_cast<std::size_t>(n)] = sim->Device().Record(n);
    return out;
  }

  void ExpectDisconnected() {
    EXPECT_FALSE(form->Connected());
    EXPECT_EQ(form->CurrentLink(), nullptr);
    EXPECT_EQ(form->LabelStatus->text(), "Disconnect");
    EXPECT_FALSE(form->Action("ActionDownload")->isEnabled());
    EXPECT_FALSE(form->Action("ActionUpload")->isEnabled());
    EXPECT_EQ(form->Progress(), nullptr);
  }

  // The progress dialog as the transfer shows it, sampled while it runs.
  struct ProgressSeen {
    std::set<QString> titles, labels;
    int maximum = -1;
    int lastPosition = -1;
  };
  std::unique_ptr<QTimer> WatchProgress(ProgressSeen& seen) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(0);
    QObject::connect(timer.get(), &QTimer::timeout, [this, &seen] {
      if (!form->Progress()) return;
      seen.titles.insert(form->Progress()->windowTitle());
      seen.labels.insert(form->Progress()->Label1->text());
      seen.maximum = form->Progress()->ProgressBar1->maximum();
      seen.lastPosition = form->Progress()->ProgressBar1->value();
    });
    timer->start();
    return timer;
  }
};

TEST_F(TransferTest, DownloadFillsTheEditorAndASavedFileEqualsTheCommandLineDownload) {
  Start();
  ProgressSeen seen;
  auto timer = WatchProgress(seen);
  Download();
  timer.reset();

  ASSERT_EQ(prompt.Messages().size(), 1u);
  EXPECT_EQ(prompt.Messages()[0], "Are you sure to download values from UPS?");
  EXPECT_EQ(prompt.records[0].icon, PromptIcon::Question);
  EXPECT_EQ(seen.titles, std::set<QString>{"Configuration records downloading"});
  EXPECT_TRUE(seen.labels.count("Please wait ...  configuration records downloading"));
  EXPECT_EQ(seen.maximum, 255);
  EXPECT_GT(seen.lastPosition, 200);
  EXPECT_EQ(form->Progress(), nullptr);

  EXPECT_TRUE(form->ImageUPS->isVisible());
  EXPECT_FALSE(form->ImageFile->isVisible());
  EXPECT_EQ(Context().DataSource, DataSourceDevice);
  EXPECT_EQ(Context().DownloadedFlag, 1);
  EXPECT_TRUE(form->PageControl1->isVisible());
  for (const char* on : {"ActionSave", "ActionSaveAs", "ActionSettings", "ActionStatistics",
                         "ActionDate", "ActionUpload"}) {
    EXPECT_TRUE(form->ActionRuleEnabled(QLatin1String(on))) << on;
    EXPECT_EQ(form->Action(QLatin1String(on))->isEnabled(), form->HasActionHandler(QLatin1String(on)))
        << on;
  }
  EXPECT_EQ(Pages().EditBattLow->text(), "17");  // the device's value, not the product default
  EXPECT_EQ(Pages().EditMinimum->text(), "195");
  EXPECT_EQ(Records()[100], 0xFFFF);
  EXPECT_EQ(Records().identity.Model(), "Marvolen SIM 10K");
  EXPECT_EQ(Requests("GM").size(), static_cast<std::size_t>(kDownloadedRecordCount));

  // Saved from the window ...
  const std::string fromWindow = Path("window.kdx");
  prompt.saveFiles.push_back(QString::fromStdString(fromWindow));
  form->ActionSaveExecute();
  EXPECT_EQ(form->LabelFile->text(), QString::fromStdString(fromWindow));
  form->ActionDisconnectExecute();

  // ... and downloaded by the command-line tool from the same device.
  const std::string fromCli = Path("cli.kdx");
  QProcess cli;
  cli.start(QStringLiteral(MARVOLEN_BIN_DIR "/marvolen-cli"),
            {"download", "--port", QString::fromStdString(sim->Path()), QString::fromStdString(fromCli)});
  ASSERT_TRUE(cli.waitForFinished(60000));
  ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();

  const ConfigRecordSet a = ReadFile(fromWindow);
  const ConfigRecordSet b = ReadFile(fromCli);
  for (int n = 0; n < kRecordCount; ++n) EXPECT_EQ(a[n], b[n]) << "record " << n;
  EXPECT_EQ(a.RecordSum, b.RecordSum);
  EXPECT_TRUE(a.identity == b.identity);
}

TEST_F(TransferTest, DownloadFromACpsShowsItsOwnBatteryLowTime) {
  sim::SimConfig config = Device();
  config.SetCps(true);
  config.records[BatteryLowTime] = 12;
  Start(config);
  Download();
  EXPECT_EQ(form->LabelFile->text(), "Data from CPS");
  EXPECT_EQ(Context().ProductKind, ProductCps);
  EXPECT_EQ(Pages().EditBattLow->text(), "12");
  EXPECT_EQ(Records()[PowerWalkIn], config.records[PowerWalkIn]);
}

TEST_F(TransferTest, FailureInTheMiddleLeavesTheWindowAsItWas) {
  Start();
  const std::string path = WriteFile("shown.kdx", 1, false, [](ConfigRecordSet& s) { s[BatteryLowTime] = 44; });
  prompt.openFiles.push_back(QString::fromStdString(path));
  form->ActionOpenExecute();
  const ConfigRecordSet before = Records();
  const ConfigContext contextBefore = Context();

  // GI, GE, then records 0 to 50: the 53rd request gets no reply.
  sim->Device().ClearRequests();
  sim->Device().FailNoReply(53);
  bool disconnectedFirst = false;
  prompt.onPrompt = [&](const ScriptedPrompt::Record& r) {
    if (r.text == "Communication error: 2")
      disconnectedFirst = !form->Connected() && form->Progress() == nullptr;
  };
  prompt.Clear();
  prompt.answers = {PromptAnswer::Yes, PromptAnswer::No};
  form->ActionDownloadExecute();

  const auto messages = prompt.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1], "Do you want to save actual data?");
  EXPECT_EQ(messages[2], "Communication error: 2");
  EXPECT_EQ(prompt.records.back().icon, PromptIcon::Error);
  EXPECT_TRUE(disconnectedFirst);
  EXPECT_EQ(RecordOf(Requests("GM").back()), 50);
  ExpectDisconnected();

  EXPECT_TRUE(Records() == before);
  EXPECT_EQ(Context().ProductKind, contextBefore.ProductKind);
  EXPECT_EQ(Context().DataSource, DataSourceFile);
  EXPECT_EQ(form->LabelFile->text(), QString::fromStdString(path));
  EXPECT_EQ(Pages().EditBattLow->text(), "44");
}

TEST_F(TransferTest, IncompatibleDeviceGivesTheMessageAndNewWithTheLinkOpen) {
  sim::SimConfig config = Device();
  config.records[ModelCode] = 0x2A00;
  Start(config);
  prompt.answers.push_back(PromptAnswer::Yes);
  prompt.choices.push_back(1);
  form->ActionDownloadExecute();
  const auto messages = prompt.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], "Connected UPS is incompatible type! Open new file...");
  EXPECT_EQ(prompt.records.back().kind, ScriptedPrompt::Kind::ProductChoice);
  EXPECT_EQ(form->LabelFile->text(), "Default data");
  EXPECT_EQ(Context().ModelSeries, 2);
  EXPECT_TRUE(form->Connected());
  EXPECT_NE(form->CurrentLink(), nullptr);
  EXPECT_TRUE(form->Action("ActionUpload")->isEnabled());
  EXPECT_EQ(form->Progress(), nullptr);
}

TEST_F(TransferTest, UploadWritesExactlyTheEdits) {
  Start();
  Download();
  const auto before = DeviceRecords();

  // A page that does not pass stops the upload before anything is sent.
  Pages().EditVoltage->setText("250");
  sim->Device().ClearRequests();
  prompt.Clear();
  Upload();
  EXPECT_EQ(prompt.Messages(), std::vector<QString>{"Nominal voltage must be between 220 and 240 volt!"});
  EXPECT_TRUE(Requests("SM").empty());
  prompt.answers.clear();

  Pages().EditVoltage->setText("225");
  Pages().EditBattLow->setText("20");
  Pages().EditMinimum->setText("190");
  ProgressSeen seen;
  auto timer = WatchProgress(seen);
  prompt.Clear();
  Upload();
  timer.reset();
  EXPECT_EQ(prompt.Messages(), std::vector<QString>{"Are you sure to upload values to UPS?"});
  EXPECT_EQ(seen.titles, std::set<QString>{"Configuration records uploading"});
  EXPECT_TRUE(seen.labels.count("Please wait ...  configuration records uploading"));
  EXPECT_EQ(seen.maximum, 78);
  EXPECT_EQ(form->Progress(), nullptr);
  EXPECT_TRUE(form->Connected());

  EXPECT_EQ(WrittenRecords(), UploadRecords(false));
  const auto after = DeviceRecords();
  std::set<int> changed;
  for (int n = 0; n < 256; ++n)
    if (after[static_cast<std::size_t>(n)] != before[static_cast<std::size_t>(n)]) changed.insert(n);
  EXPECT_EQ(changed, (std::set<int>{NominalVoltage, BatteryLowTime, BypassMinVoltage}));
  EXPECT_EQ(after[NominalVoltage] & 0xFF, 225);
  EXPECT_EQ(after[BatteryLowTime] & 0xFF, 20);
  EXPECT_EQ(after[BypassMinVoltage], 190);
}

TEST_F(TransferTest, MissingInstallationDateIsWrittenFirstOnEveryUpload) {
  Start(Device(false));
  Download();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    sim->Device().ClearRequests();
    Upload();
    const std::vector<Frame> writes = Requests("SM");
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(RecordOf(writes[0]), FirstInstallDate);
    EXPECT_EQ(ValueOf(writes[0]), 0x2506);  // the PC's date: June 2025
    EXPECT_EQ(RecordOf(writes[1]), FirstInstallDateDay);
    EXPECT_EQ(ValueOf(writes[1]), 0x1700);
    EXPECT_EQ(writes.size(), UploadRecords(false).size() + 2);
    EXPECT_EQ(Records()[FirstInstallDate], 0xFFFF);  // the window's set keeps "unset"
  }
}

TEST_F(TransferTest, PowerRecordsOnlyAfterLeavingAReducedPowerBoxFromTheServicePage) {
  Start();
  Download();
  sim->Device().ClearRequests();
  Upload();
  std::vector<int> written = WrittenRecords();
  for (int n : {1, 2, 57, 58, 166})
    EXPECT_EQ(std::count(written.begin(), written.end(), n), 0) << n;

  // An invalid Basic page does not matter on the Service page: only its own rules run. (With
  // 208 V chosen the voltage box is not gathered; a value the gather reads and refuses would
  // stop the upload with its own message.)
  Pages().RadioButtonNominal208->setChecked(true);
  Pages().EditVoltage->setText("250");
  form->PageControl1->setCurrentWidget(Pages().ServiceTab);
  Pages().EditPowerKVANominal->setText("10");
  Pages().EditPowerKWNominal->setText("10");
  Pages().EditPowerKVAReduced->setText("4");
  Pages().EditPowerKWReduced->setText("3.5");
  Leave(Pages().EditPowerKVAReduced, Pages().EditPowerKWReduced);
  EXPECT_EQ(Context().ServicePowerEdited, 1);
  sim->Device().ClearRequests();
  prompt.Clear();
  Upload();
  ASSERT_EQ(prompt.Messages().size(), 1u);
  EXPECT_EQ(prompt.Messages()[0], "Reduced kVA must be >= 50% of Nominal kVA");
  EXPECT_EQ(FocusName(), "EditPowerKVAReduced");
  EXPECT_TRUE(Requests("SM").empty());

  prompt.answers.clear();
  Pages().EditPowerKVAReduced->setText("8");
  Pages().EditPowerKWReduced->setText("7.2");
  prompt.Clear();
  Upload();
  EXPECT_EQ(prompt.Messages(), std::vector<QString>{"Are you sure to upload values to UPS?"});
  EXPECT_EQ(WrittenRecords(), UploadRecords(true));
  EXPECT_EQ(sim->Device().Record(ReducedPowerVaLow), 8000);
  EXPECT_EQ(sim->Device().Record(ReducedPowerVaHigh), 0);
  EXPECT_EQ(sim->Device().Record(ReducedPowerWLow), 7200);
}

TEST_F(TransferTest, RefusedWriteSaysTheLoginTimedOut) {
  Start();
  Download();
  sim->Device().ClearRequests();
  sim->Device().FailRefuse(3);
  prompt.Clear();
  Upload();
  ASSERT_EQ(prompt.Messages().size(), 2u);
  EXPECT_TRUE(prompt.Messages()[1].startsWith("Login Timeout! Connect again.\nThe previous values are saved in "))
      << prompt.Messages()[1].toStdString();
  EXPECT_EQ(prompt.records.back().icon, PromptIcon::Error);
  EXPECT_EQ(Requests("SM").size(), 3u);
  ExpectDisconnected();
}

// A write that fails midway: the message names the backup, and opening and uploading the backup
// puts the device back as it was before the first upload.
TEST_F(TransferTest, AFailedUploadNamesTheBackupThatRestoresTheDevice) {
  Start();
  const std::array<std::uint16_t, 256> before = DeviceRecords();
  Download();
  ASSERT_NE(Pages().ComboBoxMode->currentIndex(), 3);
  Pages().ComboBoxMode->setCurrentIndex(3);  // "Stand by off": record 29, written early
  Pages().ComboBoxModeChange();
  Pages().EditDelay->setText("120");
  Pages().CheckBoxTimerOn->setChecked(true);
  Pages().EditTimerOn->setText("07:30");
  sim->Device().ClearRequests();
  sim->Device().FailNoReply(25);
  prompt.Clear();
  Upload();
  ASSERT_EQ(prompt.Messages().size(), 2u);
  const QString message = prompt.Messages()[1];
  const QString lead = QStringLiteral("Communication error: 2\nThe previous values are saved in ");
  ASSERT_TRUE(message.startsWith(lead)) << message.toStdString();
  ASSERT_TRUE(message.endsWith("; open it and upload to restore.")) << message.toStdString();
  const QString backup = message.mid(lead.size(), message.size() - lead.size() - 32);
  ASSERT_TRUE(QFileInfo::exists(backup)) << backup.toStdString();
  EXPECT_EQ(Requests("GM").size(), 0u);  // the downloaded values stood for the device
  ExpectDisconnected();
  EXPECT_NE(DeviceRecords(), before);
  sim->Device().ClearFaults();

  MakeForm();
  prompt.openFiles.push_back(backup);
  form->ActionOpenExecute();
  Connect();
  Upload();
  EXPECT_TRUE(form->Connected());
  EXPECT_EQ(DeviceRecords(), before);
}

TEST_F(TransferTest, NothingElseUsesTheLinkWhileATransferRuns) {
  Start();
  bool tried = false;
  bool busySeen = false;
  QTimer::singleShot(0, [&] {
    tried = true;
    busySeen = form->LinkBusy();
    now += 3600;  // the keep-alive would be due
    form->TimerDisconnectTimer();
    form->Action("ActionDisconnect")->trigger();
    form->Action("ActionBattTest")->trigger();
    form->Action("ActionNew")->trigger();
    form->ActionDisconnectExecute();
    form->ActionUploadExecute();
    form->ActionDownloadExecute();
    form->close();  // the window closes once the transfer is over
  });
  Download();
  EXPECT_TRUE(tried);
  EXPECT_TRUE(busySeen);
  EXPECT_FALSE(form->LinkBusy());
  std::vector<std::string> codes;
  for (const Frame& f : sim->Device().Requests()) codes.push_back(CodeOf(f));
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "DS"), 0);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), "GI"), 2);  // connect and one download
  EXPECT_EQ(prompt.Messages().size(), 1u);  // nothing else asked the user anything
  EXPECT_EQ(prompt.Count(ScriptedPrompt::Kind::ProductChoice), 0);

  // The deferred close runs now: the window disconnects (with its logout) and closes. The
  // logout gets no reply: give the simulator's thread time to journal it.
  QTest::qWait(50);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->Connected());
  auto lastIsLogout = [&] {
    const std::vector<Frame> requests = sim->Device().Requests();
    return !requests.empty() && CodeOf(requests.back()) == "SL";
  };
  for (int i = 0; i < 500 && !lastIsLogout(); ++i) QTest::qWait(10);
  EXPECT_TRUE(lastIsLogout());
}

// What a technician does: connect, download, change the mode and a timer, save, disconnect;
// later open the file, connect and upload. The device ends with the edited values.
TEST_F(TransferTest, RoundTripThroughAFile) {
  Start();
  Download();
  const std::uint16_t downloadSum = Records().RecordSum;
  EXPECT_EQ(downloadSum, RowSumOf(Records()));
  ASSERT_NE(Pages().ComboBoxMode->currentIndex(), 3);
  Pages().ComboBoxMode->setCurrentIndex(3);  // "Stand by off"
  Pages().ComboBoxModeChange();
  Pages().EditDelay->setText("120");
  Pages().CheckBoxTimerOn->setChecked(true);
  Pages().EditTimerOn->setText("07:30");
  const std::string path = Path("site.kdx");
  prompt.saveFiles.push_back(QString::fromStdString(path));
  form->ActionSaveAsExecute();
  form->ActionDisconnectExecute();
  const ConfigRecordSet saved = ReadFile(path);
  ASSERT_NE(saved[ModeFlags], sim->Device().Record(ModeFlags));
  // The sum row holds the sum of the download, not of the edited rows.
  EXPECT_EQ(saved.RecordSum, downloadSum);
  EXPECT_NE(saved.RecordSum, RowSumOf(saved));

  // Later, a new session of the program: the edited file opens without a word and uploads
  // after the one usual question.
  MakeForm();
  prompt.Clear();
  prompt.openFiles.push_back(QString::fromStdString(path));
  form->ActionOpenExecute();
  EXPECT_TRUE(prompt.Messages().empty()) << prompt.Messages().front().toStdString();
  Connect();
  EXPECT_TRUE(form->Action("ActionUpload")->isEnabled());
  prompt.Clear();
  Upload();
  EXPECT_EQ(prompt.Messages(), std::vector<QString>{QStringLiteral("Are you sure to upload values to UPS?")});
  EXPECT_TRUE(form->Connected());
  for (int n : UploadRecords(false)) EXPECT_EQ(sim->Device().Record(n), saved[n]) << "record " << n;
  EXPECT_EQ(sim->Device().Record(TimerOn), 0x0730);
  EXPECT_EQ(sim->Device().Record(PowerOffDelay), 120);

  // Saved again, the file keeps the sum it was opened with.
  Pages().EditDelay->setText("130");
  prompt.answers.push_back(PromptAnswer::Yes);  // replace the opened file
  form->ActionSaveExecute();
  EXPECT_EQ(ReadFile(path)[PowerOffDelay], 130);
  EXPECT_EQ(ReadFile(path).RecordSum, downloadSum);

  // Read back, the window shows the edits.
  Download();
  EXPECT_EQ(Pages().ComboBoxMode->currentIndex(), 3);
  EXPECT_TRUE(Pages().CheckBoxTimerOn->isChecked());
  EXPECT_EQ(Pages().EditTimerOn->text(), "07:30");
  EXPECT_EQ(Pages().EditDelay->text(), "120");
}

}  // namespace
TEST_F(TransferTest, CutFileOpensWithItsMissingLinesNamedAndUploadAsksFirst) {
  Start();
  Download();
  const std::string whole = FormatKdx(Records(), KdxSaveTime{});
  std::size_t at = 0;
  for (int line = 0; line < 100; ++line) at = whole.find('\n', at) + 1;
  const std::string path = Path("cut.kdx");
  {
    std::ofstream f(path, std::ios::binary);
    f << whole.substr(0, at);
  }

  prompt.Clear();
  prompt.openFiles.push_back(QString::fromStdString(path));
  prompt.answers = {PromptAnswer::No};  // do not save the downloaded data
  form->ActionOpenExecute();
  ASSERT_EQ(prompt.Messages().size(), 2u);
  EXPECT_EQ(prompt.Messages()[1], QString::fromStdString("File " + path +
                                                         " is incomplete: lines 101 to 268 are "
                                                         "missing and read as 0"));
  EXPECT_EQ(prompt.records.back().icon, PromptIcon::Warning);
  // Read as the reader always did: what is missing is 0.
  EXPECT_EQ(form->LabelFile->text(), QString::fromStdString(path));
  EXPECT_EQ(Records()[200], 0);

  // Upload asks before sending such a set; No sends nothing.
  sim->Device().ClearRequests();
  prompt.Clear();
  prompt.answers = {PromptAnswer::Yes, PromptAnswer::No};
  form->ActionUploadExecute();
  ASSERT_EQ(prompt.Messages().size(), 2u);
  EXPECT_TRUE(prompt.Messages()[1].startsWith(QString::fromStdString("File " + path + " is incomplete")));
  EXPECT_TRUE(prompt.Messages()[1].endsWith("Upload this configuration anyway?"));
  EXPECT_TRUE(Requests("SM").empty());
  EXPECT_TRUE(form->Connected());

  // Yes uploads it.
  prompt.Clear();
  prompt.answers = {PromptAnswer::Yes, PromptAnswer::Yes};
  form->ActionUploadExecute();
  EXPECT_FALSE(Requests("SM").empty());

  // A whole file opens without a word and uploads after the one usual question, whatever its
  // record sum (here one that is not the sum of its rows).
  const std::string good = Path("whole.kdx");
  ConfigRecordSet saved = Records();
  saved.RecordSum = static_cast<std::uint16_t>(RowSumOf(saved) + 1);
  ASSERT_TRUE(WriteKdxFile(good, saved, KdxSaveTime{}).ok());
  prompt.Clear();
  prompt.openFiles.push_back(QString::fromStdString(good));
  prompt.answers = {PromptAnswer::No};
  form->ActionOpenExecute();
  EXPECT_EQ(prompt.Messages().size(), 1u);
  prompt.Clear();
  Upload();
  EXPECT_EQ(prompt.Messages().size(), 1u);
}

}  // namespace marvolen::flows
