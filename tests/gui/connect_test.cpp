// The window's connection against the simulated device on a real pseudo-terminal: a COM port
// mapped to the pty through the settings file, the password loop, refusals, the keep-alive with
// a moved clock, a lost device, and a screenshot of the connected window.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <ctime>

#include "base/debug_log.h"
#include "app/form_config.h"
#include "base/tool_settings.h"
#include "dialogs/dialog_progress.h"
#include "link/serial_channel.h"
#include "link/serial_link.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/short_timings.h"
#include "tests/support/sim_window_fixture.h"

namespace marvolen {
namespace {

using testing::DevicePassword;

using testing::ScriptedPrompt;

using testing::ShortTimings;

class ConnectTest : public testing::SimWindowTest {
 protected:
  void StartSim(sim::SimConfig config) {
    ASSERT_NO_FATAL_FAILURE(StartDevice(std::move(config)));
    FormConfigOptions options;
    options.clock = [this] { return now; };
    OpenWindow(options);
  }

  std::vector<std::string> Codes() const { return testing::RequestCodes(sim->Device()); }

  // The port can be opened again by someone else (nothing holds it).
  void ExpectPortFree() {
    SerialChannel probe(ShortTimings());
    EXPECT_TRUE(probe.Open(sim->Path(), 9600).ok());
    probe.Close();
  }

  void ExpectConnected() {
    EXPECT_TRUE(form->Connected());
    EXPECT_EQ(form->LabelStatus->text(), "Connect");
    EXPECT_TRUE(form->ImageGreen->isVisible());
    EXPECT_FALSE(form->ImageRed->isVisible());
    EXPECT_FALSE(form->Action("ActionConnect")->isEnabled());
    EXPECT_TRUE(form->Action("ActionDownload")->isEnabled());
    EXPECT_TRUE(form->TimerDisconnect->isActive());
    EXPECT_EQ(form->Progress(), nullptr);
  }

  void ExpectDisconnected() {
    EXPECT_FALSE(form->Connected());
    EXPECT_EQ(form->CurrentLink(), nullptr);
    EXPECT_EQ(form->LabelStatus->text(), "Disconnect");
    EXPECT_TRUE(form->ImageRed->isVisible());
    EXPECT_TRUE(form->Action("ActionConnect")->isEnabled());
    EXPECT_FALSE(form->Action("ActionDownload")->isEnabled());
    EXPECT_FALSE(form->Action("ActionUpload")->isEnabled());
    EXPECT_FALSE(form->TimerDisconnect->isActive());
    EXPECT_EQ(form->Progress(), nullptr);
  }

  std::time_t now = 1700000000;
};

TEST_F(ConnectTest, PasswordLoopRepeatsUntilTheDeviceAcceptsAndUsesTheFirstSixCharacters) {
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.password = DevicePassword("KESTRA");
  StartSim(config);

  bool progressShown = false;
  prompt.onPrompt = [&](const ScriptedPrompt::Record& r) {
    if (r.kind == ScriptedPrompt::Kind::Password && form->Progress())
      progressShown = form->Progress()->Label1->text() == "Please wait ...  connection in progress ...";
  };
  prompt.AnswerPassword("kest");       // short
  prompt.AnswerPassword("WRONG1");     // refused by the device
  prompt.AnswerPassword("kestra99");   // eight characters: the first six log in
  form->ActionConnectExecute();

  ASSERT_EQ(prompt.unscripted, 0);
  ASSERT_EQ(prompt.Count(ScriptedPrompt::Kind::Password), 3);
  for (const auto& r : prompt.records) {
    if (r.kind == ScriptedPrompt::Kind::Password) {
      EXPECT_EQ(r.mode, 2);
    }
  }
  const auto messages = prompt.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "UPS password must be 6 character long");
  EXPECT_EQ(messages[1], "UPS password is wrong");
  EXPECT_TRUE(progressShown);
  ExpectConnected();
  EXPECT_TRUE(sim->Device().LoggedIn());
  EXPECT_EQ(form->Context().ModelSeries, 1);
  EXPECT_EQ(form->Context().NominalBatteryVoltage, 240);
  // Without a record set Upload stays off; the device commands are on at level 0, Restore not
  // (by their enabling rule; an action without its handler yet stays disabled).
  EXPECT_FALSE(form->Action("ActionUpload")->isEnabled());
  EXPECT_TRUE(form->ActionRuleEnabled("ActionBattTest"));
  EXPECT_TRUE(form->ActionRuleEnabled("ActionSetClock"));
  EXPECT_FALSE(form->ActionRuleEnabled("ActionRestore"));
  EXPECT_FALSE(form->ActionRuleEnabled("ActionSetPassword"));

  // Disconnect logs out and frees the port.
  sim->Device().ClearRequests();
  form->ActionDisconnectExecute();
  ExpectDisconnected();
  ASSERT_TRUE(sim->Device().WaitForRequests(1, 5.0));
  EXPECT_EQ(Codes(), std::vector<std::string>{"SL"});
  EXPECT_FALSE(sim->Device().LoggedIn());
  ExpectPortFree();
}

TEST_F(ConnectTest, CancelledPasswordStopsSilentlyAndFreesThePort) {
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.password = DevicePassword("KESTRA");
  StartSim(config);
  prompt.CancelPassword();
  form->ActionConnectExecute();
  EXPECT_EQ(prompt.Count(ScriptedPrompt::Kind::Password), 1);
  EXPECT_TRUE(prompt.Messages().empty());
  ExpectDisconnected();
  ExpectPortFree();
}

TEST_F(ConnectTest, RefusedIdentificationFailsTheConnectAndTheNextConnectWorks) {
  sim::SimConfig config = sim::SimConfig::Defaults();
  StartSim(config);
  // At 9600 baud: SB at 1200 is lost, SB at 9600 is request 1, GI is request 2.
  sim->Device().FailRefuse(2);
  form->ActionConnectExecute();
  ASSERT_EQ(prompt.Messages().size(), 1u);
  EXPECT_EQ(prompt.Messages()[0], "Connection failed!");
  EXPECT_EQ(prompt.records[0].caption, "Marvolen");
  EXPECT_EQ(prompt.records[0].icon, PromptIcon::Error);
  ExpectDisconnected();
  ExpectPortFree();

  prompt.Clear();
  form->ActionConnectExecute();  // no password on this device: no dialog
  EXPECT_TRUE(prompt.records.empty());
  ExpectConnected();
}

TEST_F(ConnectTest, PortThatCannotBeOpenedSaysSo) {
  StartSim(sim::SimConfig::Defaults());
  settings.Set("ports", "COM5", settings.Folder().toStdString() + "/no-such-port");
  form->ActionConnectExecute();
  ASSERT_EQ(prompt.Messages().size(), 1u);
  EXPECT_TRUE(prompt.Messages()[0].startsWith("Cannot open serial port")) << prompt.Messages()[0].toStdString();
  ExpectDisconnected();
}

TEST_F(ConnectTest, UsbWithoutTheTransportLibrarySaysSo) {
  StartSim(sim::SimConfig::Defaults());
  form->ActionUsbExecute();
  QTemporaryDir emptyFolder;  // the library is looked for in the program folder only
  const std::string saved = ProgramFolder();
  SetProgramFolder(emptyFolder.path().toStdString() + "/");
  form->ActionConnectExecute();
  SetProgramFolder(saved);
  ASSERT_EQ(prompt.Messages().size(), 1u);
  EXPECT_EQ(prompt.Messages()[0], "Cannot open USB port");
  ExpectDisconnected();
}

TEST_F(ConnectTest, AccessLevelsWhileConnected) {
  StartSim(sim::SimConfig::Defaults());
  // Advanced level before connecting: nothing on until the connection, then the whole group.
  prompt.AnswerPassword(QString::fromLatin1(testing::kAdvancedPassword));
  form->ActionAdvancedPasswordExecute();
  EXPECT_FALSE(form->ActionRuleEnabled("ActionTotalReset"));
  form->ActionConnectExecute();
  ExpectConnected();
  for (const char* name : {"ActionBattEnd", "ActionBattManualCharge", "ActionResetEvent",
                           "ActionResetData", "ActionResetCounters", "ActionResetTimers",
                           "ActionTotalReset", "ActionSetFirstInst", "ActionSetLastBattery",
                           "ActionServiceAlarm", "ActionBatteryAlarm", "ActionSetPassword",
                           "ActionResetPassword", "ActionRestore", "ActionEventDownload"}) {
    EXPECT_TRUE(form->ActionRuleEnabled(QLatin1String(name))) << name;
    EXPECT_EQ(form->Action(QLatin1String(name))->isEnabled(),
              form->HasActionHandler(QLatin1String(name))) << name;
  }

  // Then the service password: level 1, the advanced group off again, Restore stays on.
  prompt.AnswerPassword(QString::fromLatin1(testing::kServicePassword));
  form->ActionServicePasswordExecute();
  EXPECT_EQ(form->AccessLevel(), 1);
  EXPECT_TRUE(form->ActionRuleEnabled("ActionRestore"));
  EXPECT_FALSE(form->ActionRuleEnabled("ActionTotalReset"));
  EXPECT_FALSE(form->Action("ActionTotalReset")->isEnabled());
  EXPECT_FALSE(form->ActionRuleEnabled("ActionSetPassword"));
  EXPECT_TRUE(form->ActionRuleEnabled("ActionBattTest"));
  EXPECT_TRUE(prompt.Messages().empty());

  // Closing the window disconnects with a logout.
  sim->Device().ClearRequests();
  form->close();
  EXPECT_FALSE(form->Connected());
  ASSERT_TRUE(sim->Device().WaitForRequests(1, 5.0));
  EXPECT_EQ(Codes(), std::vector<std::string>{"SL"});
}

TEST_F(ConnectTest, KeepAliveSendsOneMeasurementRequestAfterTheIdleTime) {
  StartSim(sim::SimConfig::Defaults());
  form->ActionConnectExecute();
  ExpectConnected();
  ASSERT_NE(form->CurrentLink(), nullptr);
  EXPECT_EQ(form->CurrentLink()->LastActivity, now);
  EXPECT_EQ(form->TimerDisconnect->interval(), 5000);
  sim->Device().ClearRequests();

  now += 45;  // not yet: 45 seconds are allowed
  form->TimerDisconnectTimer();
  EXPECT_TRUE(Codes().empty());

  now += 5;  // 50 idle seconds
  form->TimerDisconnectTimer();
  EXPECT_EQ(Codes(), std::vector<std::string>{"DS"});
  form->TimerDisconnectTimer();  // the answer refreshed the activity time
  EXPECT_EQ(Codes(), std::vector<std::string>{"DS"});
  EXPECT_TRUE(prompt.records.empty());
  ExpectConnected();
}

TEST_F(ConnectTest, SilentDeviceMakesTheKeepAliveDisconnectWithCommunicationError2) {
  StartSim(sim::SimConfig::Defaults());
  form->ActionConnectExecute();
  ExpectConnected();
  sim->Device().FailNoReplyToCode("DS");  // the cable is pulled: requests go nowhere
  now += 50;
  form->TimerDisconnectTimer();
  ExpectDisconnected();
  ASSERT_EQ(prompt.Messages().size(), 1u);
  EXPECT_EQ(prompt.Messages()[0], "Communication error: 2");
  EXPECT_EQ(prompt.records[0].icon, PromptIcon::Error);
}

TEST_F(ConnectTest, UnpluggedDeviceMakesTheNextKeepAliveDisconnect) {
  StartSim(sim::SimConfig::Defaults());
  form->ActionConnectExecute();
  ExpectConnected();
  sim->Carrier().Unplug();
  now += 50;
  form->TimerDisconnectTimer();
  ExpectDisconnected();
  ASSERT_EQ(prompt.Messages().size(), 1u);
  // The pty hangs up like a removed USB-serial adapter: the purge, the write or the read fails.
  EXPECT_TRUE(prompt.Messages()[0].startsWith("Communication error: "))
      << prompt.Messages()[0].toStdString();
}

TEST_F(ConnectTest, ScreenshotOfTheConnectedWindow) {
  StartSim(sim::SimConfig::Defaults());
  prompt.AnswerPassword(QString::fromLatin1(testing::kServicePassword));
  form->ActionServicePasswordExecute();
  form->ActionConnectExecute();
  ExpectConnected();
  form->ShowPageControl();
  const QString file = QStringLiteral(MARVOLEN_BUILD_DIR "/marvolen-connected.png");
  EXPECT_TRUE(form->grab().save(file));
  EXPECT_TRUE(QFileInfo::exists(file));
}

}  // namespace
}  // namespace marvolen
