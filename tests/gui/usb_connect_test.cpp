// The window's connection over USB: the real libhidlink.so loaded from the program folder,
// talking to the simulated adapter (types A and B) with the simulated device behind it. The
// password loop, download through the window, the cable pulled under a connected window, and
// disconnect/connect releasing and loading the library again; a screenshot of the connected
// window after a download.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "base/debug_log.h"
#include "app/form_config.h"
#include "device/event_log.h"
#include "device/transfer.h"
#include "dialogs/dialog_event_download.h"
#include "dialogs/dialog_progress.h"
#include "link/usb_binding.h"
#include "sim/hid_simulator.h"
#include "sim/sim_device.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/short_timings.h"

namespace marvolen {
namespace {

using testing::DevicePassword;

using testing::ScriptedPrompt;

// The test build of the library, which reads HIDLINK_TEST_TIMING (the shipped one does not).
const std::string kLibrary = std::string(MARVOLEN_TEST_HIDLINK_DIR) + "/libhidlink.so";

// True while the transport library is loaded in the process.
bool Resident() {
  void* h = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h != nullptr) ::dlclose(h);
  return h != nullptr;
}

QString LastMessage(const ScriptedPrompt& prompt) {
  const auto messages = prompt.Messages();
  return messages.empty() ? QString() : messages.back();
}

class UsbWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    socketPath = folder + "/adapter.sock";
    ::setenv("HIDLINK_SIM_SOCKET", socketPath.c_str(), 1);
    // The library's pauses shortened: 1 ms after each output report, 100 ms read wait, 1 s
    // write wait.
    ::setenv("HIDLINK_TEST_TIMING", "1,100,1000", 1);
    savedProgramFolder = ProgramFolder();
    savedDataFolder = DataFolder();
    SetProgramFolder(MARVOLEN_TEST_HIDLINK_DIR);
    SetDataFolder(folder);  // the library's own log file goes here
    UsbBinding::Instance().SetConsoleTrace(false);
  }

  void TearDown() override {
    form.reset();
    sim.reset();
    SetProgramFolder(savedProgramFolder);
    SetDataFolder(savedDataFolder);
    ::unsetenv("HIDLINK_SIM_SOCKET");
    ::unsetenv("HIDLINK_TEST_TIMING");
  }

  // The device behind the adapter, then the window on its default port.
  void Start(HidAdapterKind kind, sim::SimConfig config = sim::SimConfig::Defaults()) {
    sim = std::make_unique<sim::HidSimulator>(std::move(config), socketPath, kind);
    ASSERT_TRUE(sim->Started()) << sim->Error();

    FormConfigOptions options;
    options.prompt = &prompt;
    options.linkTimings = testing::ShortTimings();
    options.linkTimings.usbReplyMs = 1500;
    options.clock = [this] { return now; };
    form = std::make_unique<TFormConfig>(options);
    form->show();
    ASSERT_EQ(form->SelectedPort(), "USB");
  }

  std::vector<std::string> Codes() const { return testing::RequestCodes(sim->Device()); }

  void ExpectConnected() {
    EXPECT_TRUE(form->Connected()) << LastMessage(prompt).toStdString();
    EXPECT_EQ(form->LabelStatus->text(), "Connect");
    EXPECT_TRUE(form->ImageGreen->isVisible());
    EXPECT_FALSE(form->ImageRed->isVisible());
    EXPECT_FALSE(form->Action("ActionConnect")->isEnabled());
    EXPECT_TRUE(form->Action("ActionDownload")->isEnabled());
    EXPECT_TRUE(form->TimerDisconnect->isActive());
    EXPECT_EQ(form->Progress(), nullptr);
    EXPECT_TRUE(UsbBinding::Instance().UsbMode());
    EXPECT_TRUE(Resident());
  }

  void ExpectDisconnected() {
    EXPECT_FALSE(form->Connected());
    EXPECT_EQ(form->CurrentLink(), nullptr);
    EXPECT_EQ(form->LabelStatus->text(), "Disconnect");
    EXPECT_TRUE(form->ImageRed->isVisible());
    EXPECT_FALSE(form->ImageGreen->isVisible());
    EXPECT_TRUE(form->Action("ActionConnect")->isEnabled());
    EXPECT_FALSE(form->Action("ActionDownload")->isEnabled());
    EXPECT_FALSE(form->Action("ActionUpload")->isEnabled());
    EXPECT_FALSE(form->TimerDisconnect->isActive());
    EXPECT_EQ(form->Progress(), nullptr);
    EXPECT_FALSE(UsbBinding::Instance().UsbMode());
    EXPECT_FALSE(Resident());
  }

  void Download() {
    prompt.answers.push_back(PromptAnswer::Yes);  // download the configuration?
    if (form->PageControl1->isVisible()) prompt.answers.push_back(PromptAnswer::No);  // save first?
    form->ActionDownloadExecute();
  }

  QTemporaryDir dir;
  std::string socketPath, savedProgramFolder, savedDataFolder;
  ScriptedPrompt prompt;
  std::unique_ptr<sim::HidSimulator> sim;
  std::unique_ptr<TFormConfig> form;
  std::time_t now = 1700000000;
};

class UsbConnectTest : public UsbWindowTest, public ::testing::WithParamInterface<HidAdapterKind> {};

TEST_P(UsbConnectTest, PasswordLoopDownloadAndReconnectLoadTheLibraryAgain) {
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.password = DevicePassword("KESTRA");
  Start(GetParam(), config);
  EXPECT_FALSE(Resident());

  prompt.AnswerPassword("WRONG1");  // refused by the device
  prompt.AnswerPassword("kestra");
  form->ActionConnectExecute();
  EXPECT_EQ(prompt.unscripted, 0);
  EXPECT_EQ(prompt.Count(ScriptedPrompt::Kind::Password), 2);
  ASSERT_EQ(prompt.Messages(), std::vector<QString>{"UPS password is wrong"});
  ExpectConnected();
  EXPECT_TRUE(sim->Device().LoggedIn());
  EXPECT_EQ(form->Context().ModelSeries, 1);
  EXPECT_EQ(form->Context().NominalBatteryVoltage, 240);

  // Download through the window: the device's records end up in the window's set.
  prompt.Clear();
  Download();
  EXPECT_EQ(prompt.unscripted, 0);
  ASSERT_EQ(prompt.Messages().size(), 1u) << LastMessage(prompt).toStdString();
  EXPECT_EQ(form->LabelFile->text(), "Data from UPS");
  EXPECT_TRUE(form->PageControl1->isVisible());
  EXPECT_TRUE(form->Action("ActionUpload")->isEnabled());
  for (int r = 0; r < 256; ++r) {
    if (!IsDownloadedRecord(r)) continue;
    EXPECT_EQ(form->Records()[r], sim->Device().Record(r)) << "record " << r;
  }
  ExpectConnected();

  // Disconnect logs out and releases the library.
  sim->Device().ClearRequests();
  form->ActionDisconnectExecute();
  ExpectDisconnected();
  ASSERT_TRUE(sim->Device().WaitForRequests(1, 5.0));
  EXPECT_EQ(Codes(), std::vector<std::string>{"SL"});
  EXPECT_FALSE(sim->Device().LoggedIn());

  // Connect again: the library is loaded again and the password asked again.
  prompt.Clear();
  prompt.AnswerPassword("KESTRA");
  form->ActionConnectExecute();
  EXPECT_EQ(prompt.Count(ScriptedPrompt::Kind::Password), 1);
  EXPECT_TRUE(prompt.Messages().empty()) << LastMessage(prompt).toStdString();
  ExpectConnected();
  EXPECT_TRUE(sim->Device().LoggedIn());
}

TEST_P(UsbConnectTest, PulledCableMakesTheNextKeepAliveDisconnectWithCommunicationError2) {
  Start(GetParam());
  form->ActionConnectExecute();
  ExpectConnected();
  sim->Device().ClearRequests();

  sim->Endpoint().Unplug();
  now += 45;  // 45 idle seconds are allowed: nothing is sent yet
  form->TimerDisconnectTimer();
  EXPECT_TRUE(form->Connected());
  EXPECT_TRUE(prompt.records.empty());

  now += 5;
  form->TimerDisconnectTimer();
  ExpectDisconnected();
  ASSERT_EQ(prompt.Messages(), std::vector<QString>{"Communication error: 2"});
  EXPECT_EQ(prompt.records[0].icon, PromptIcon::Error);
  EXPECT_TRUE(Codes().empty());  // nothing reached the device

  // Plugged in again, the window connects as before.
  std::string error;
  ASSERT_TRUE(sim->Endpoint().Replug(&error)) << error;
  prompt.Clear();
  form->ActionConnectExecute();
  EXPECT_TRUE(prompt.records.empty()) << LastMessage(prompt).toStdString();
  ExpectConnected();
}

// The event list over USB with the simulator's 40 events, which hold zero bytes: a type B
// adapter lists them all; a type A adapter cannot carry them, and the window disconnects and
// says so instead of showing the generic read error.
TEST_P(UsbConnectTest, EventListOverUsb) {
  Start(GetParam());
  form->ActionConnectExecute();
  ExpectConnected();
  prompt.Clear();
  int rows = -1;
  bool connectedAtMessage = true;
  prompt.onPrompt = [&](const ScriptedPrompt::Record&) { connectedAtMessage = form->Connected(); };
  QTimer::singleShot(0, [&] {
    TFormEventDownload* list = form->EventList();
    ASSERT_NE(list, nullptr);
    list->BtnDownload->click();
    rows = list->ShownCount();
    if (list->isVisible()) list->BtnClose->click();
  });
  form->Action("ActionEventDownload")->trigger();
  if (GetParam() == HidAdapterKind::B) {
    EXPECT_TRUE(prompt.Messages().empty()) << LastMessage(prompt).toStdString();
    EXPECT_EQ(rows, 38);  // 40 events, two of them emptied slots
    ExpectConnected();
  } else {
    ASSERT_EQ(prompt.Messages(), std::vector<QString>{kMsgEventPageCutOverUsb});
    EXPECT_FALSE(connectedAtMessage);
    EXPECT_EQ(rows, 0);
    ExpectDisconnected();
  }
}

INSTANTIATE_TEST_SUITE_P(BothAdapterTypes, UsbConnectTest,
                         ::testing::Values(HidAdapterKind::A, HidAdapterKind::B),
                         [](const ::testing::TestParamInfo<HidAdapterKind>& info) {
                           return info.param == HidAdapterKind::A ? "TypeA" : "TypeB";
                         });

// One picture, of a type A connection.
TEST_F(UsbWindowTest, ScreenshotOfTheConnectedWindowAfterADownload) {
  Start(HidAdapterKind::A);
  prompt.AnswerPassword(QString::fromLatin1(testing::kServicePassword));
  form->ActionServicePasswordExecute();
  form->ActionConnectExecute();
  ExpectConnected();
  Download();
  ASSERT_EQ(form->LabelFile->text(), "Data from UPS") << LastMessage(prompt).toStdString();
  const QString file = QStringLiteral(MARVOLEN_BUILD_DIR "/marvolen-usb-connected.png");
  QFile::remove(file);
  EXPECT_TRUE(form->grab().save(file));
  EXPECT_TRUE(QFileInfo::exists(file));
}

}  // namespace
}  // namespace marvolen
