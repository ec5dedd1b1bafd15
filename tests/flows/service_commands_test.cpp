// The Commands menu of the main window against the simulated device on a real pty: battery and
// panel test, synchronised power-on with the restart dialog, the erasures with their progress
// dialog, the device password; the failure paths against the simulator's faults; the enabling
// of these actions by access level.
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "base/access_passwords.h"
#include "device/service_commands.h"
#include "dialogs/dialog_progress.h"
#include "dialogs/dialog_reboot.h"
#include "dialogs/dialog_statistics.h"
#include "tests/flows/flows_fixture.h"

namespace marvolen::flows {
namespace {

using Kind = ScriptedPrompt::Kind;

sim::SimConfig Device1200(const std::string& password = "SECRET") {
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.baud = 1200;  // accepts the speed change: no probing time-out
  if (!password.empty()) config.password = sim::EncodeDevicePassword(password, 0x50, 0x07);
  return config;
}

sim::PasswordBytes Encoded(const std::string& text) { return sim::EncodeDevicePassword(text, 0x50, 0x07); }

// What the window looked like when a message was shown.
struct Snapshot {
  QString text;
  bool connected;
  bool progressOpen;
};

class ServiceCommands : public FlowsTest {
 protected:
  void StartConnected(sim::SimConfig config = Device1200()) {
    prompt.onPrompt = nullptr;
    MakeForm();
    StartSim(std::move(config));
    prompt.AnswerPassword(QStringLiteral("SECRET"));
    Connect();
    prompt.passwords.clear();  // a device without password asked for none
    prompt.Clear();
    sim->Device().ClearRequests();
    prompt.onPrompt = [this](const ScriptedPrompt::Record& r) {
      if (r.kind == Kind::Message)
        shown.push_back({r.text, form->Connected(), form->Progress() != nullptr});
    };
  }
  sim::SimDevice& Device() { return sim->Device(); }
  std::vector<std::string> Codes() const {
    std::vector<std::string> out;
    for (const Frame& f : sim->Device().Requests()) out.push_back(CodeOf(f));
    return out;
  }
  void DirtyHistory() {
    for (int n : {59, 60, 123, 124, 64, 65, 66, 67, 68, 69}) Device().SetRecord(n, 0x4321);
  }

  std::vector<Snapshot> shown;
};

// ---- Battery test, panel test ----

TEST_F(ServiceCommands, BatteryAndPanelTestAreSilentOnSuccess) {
  StartConnected();
  form->ActionBattTestExecute();
  form->ActionTestPanelExecute();
  EXPECT_TRUE(prompt.records.empty());
  EXPECT_EQ(Codes(), (std::vector<std::string>{"TB", "TP"}));
  EXPECT_EQ(Requests("TB")[0], FixedRequestFrame(FixedBatteryTestShort));
  EXPECT_NE(Device().BatteryTest(), sim::TestState::Idle);
  EXPECT_EQ(Device().PanelTests(), 1);

  // A refusal: disconnect, then the lapsed login.
  Device().FailRefuse(1);
  form->ActionTestPanelExecute();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Login Timeout! Connect again.");
  EXPECT_FALSE(shown[0].connected);
  EXPECT_EQ(Device().PanelTests(), 1);
}

// ---- Erasures ----

TEST_F(ServiceCommands, EachResetAsksAndWritesTheDevice) {
  StartConnected();
  DirtyHistory();
  struct Case {
    void (TFormConfig::*handler)();
    const char* question;
    std::vector<int> records;
    std::uint16_t value;
  };
  const std::vector<Case> cases = {
      {&TFormConfig::ActionResetEventExecute, "Are you sure to reset UPS history event records?", {59, 60}, 0x0100},
      {&TFormConfig::ActionResetDataExecute, "Are you sure to reset UPS history data records?", {123, 124}, 0x1000},
      {&TFormConfig::ActionResetCountersExecute, "Are you sure to reset UPS counters?", {64, 65, 66, 67, 68, 69}, 0},
  };
  for (const Case& c : cases) {
    prompt.Clear();
    prompt.answers.push_back(PromptAnswer::Yes);
    (form.get()->*c.handler)();
    ASSERT_EQ(prompt.records.size(), 1u) << c.question;
    EXPECT_EQ(prompt.records[0].text, c.question);
    EXPECT_EQ(prompt.records[0].icon, PromptIcon::Question);
    EXPECT_EQ(prompt.records[0].buttons, PromptButtons::YesNoDefaultNo);
    for (int r : c.records) EXPECT_EQ(Device().Record(r), c.value) << r;
    EXPECT_EQ(form->Progress(), nullptr);
    EXPECT_TRUE(form->Connected());
  }
  EXPECT_EQ(Device().EventCount(), 0u);

  // The timers: three 24-byte frames, two zero words each.
  prompt.answers.push_back(PromptAnswer::Yes);
  Device().ClearRequests();
  form->ActionResetTimersExecute();
  const std::vector<Frame> timers = Requests("SM");
  ASSERT_EQ(timers.size(), 3u);
  for (const Frame& f : timers) EXPECT_EQ(f.size(), 24u);
  for (std::uint16_t a = 0x2048; a < 0x204E; ++a) EXPECT_EQ(Device().Word(a), 0);

  // Total reset: one question, the four erasures in order.
  DirtyHistory();
  Device().ClearRequests();
  prompt.Clear();
  prompt.answers.push_back(PromptAnswer::Yes);
  form->ActionTotalResetExecute();
  ASSERT_EQ(prompt.Messages(), std::vector<QString>{"Are you sure to reset all UPS history?"});
  EXPECT_EQ(Requests("SM").size(), 13u);
  EXPECT_EQ(Device().Record(60), 0x0100);
  EXPECT_EQ(Device().Record(69), 0);
}

// After a download, View > Statistics shows the erased counters at once: the window's set takes
// the records the device accepted, up to a failure. A set that was not read from the device is
// left alone.
TEST_F(ServiceCommands, ErasedCountersShowInStatisticsWithoutANewDownload) {
  StartConnected();
  DirtyHistory();
  prompt.answers.push_back(PromptAnswer::Yes);  // download
  form->ActionDownloadExecute();
  ASSERT_EQ(Context().DataSource, DataSourceDevice);
  ASSERT_EQ(Records()[64], 0x4321);
  const std::uint16_t sum = Records().RecordSum;
  auto statistics = [this] {
    TFormStatistics dialog(form.get(), Records());
    dialog.show();
    return dialog.EditBattWork->text() + " " + dialog.EditOtherLock->text();
  };
  EXPECT_EQ(statistics(), "17185 17185");

  // The counters unanswered at their third frame: the first two are erased, on the device and
  // in the window.
  Device().FailNoReply(3);
  prompt.answers.push_back(PromptAnswer::Yes);
  form->ActionResetCountersExecute();
  ASSERT_FALSE(form->Connected());
  EXPECT_EQ(Device().Record(65), 0);
  EXPECT_EQ(Device().Record(66), 0x4321);
  EXPECT_EQ(Records()[64], 0);
  EXPECT_EQ(Records()[65], 0);
  EXPECT_EQ(Records()[66], 0x4321);

  prompt.AnswerPassword(QStringLiteral("SECRET"));
  Connect();
  prompt.answers.push_back(PromptAnswer::Yes);
  form->ActionTotalResetExecute();
  ASSERT_TRUE(form->Connected());
  EXPECT_EQ(statistics(), "0 0");
  for (int r : {64, 65, 66, 67, 68, 69}) EXPECT_EQ(Records()[r], 0) << r;
  EXPECT_EQ(Records()[59], 0x0100);
  EXPECT_EQ(Records()[124], 0x1000);
  EXPECT_EQ(Records().RecordSum, sum);

  // A set from default data keeps its values.
  prompt.answers.push_back(PromptAnswer::No);  // do not save the shown data
  prompt.choices.push_back(1);
  form->ActionNewExecute();
  ASSERT_EQ(Context().DataSource, DataSourceDefaults);
  DirtyHistory();
  prompt.answers.push_back(PromptAnswer::Yes);
  form->ActionResetCountersExecute();
  EXPECT_EQ(Device().Record(64), 0);
  EXPECT_EQ(Records()[64], 0xFFFF);
}

TEST_F(ServiceCommands, NoToAnyQuestionSendsNothing) {
  StartConnected();
  for (auto handler : {&TFormConfig::ActionResetEventExecute, &TFormConfig::ActionResetDataExecute,
                       &TFormConfig::ActionResetCountersExecute, &TFormConfig::ActionResetTimersExecute,
                       &TFormConfig::ActionTotalResetExecute, &TFormConfig::ActionResetPasswordExecute}) {
    prompt.answers.push_back(PromptAnswer::No);
    (form.get()->*handler)();
  }
  EXPECT_EQ(prompt.Count(Kind::Message), 6);
  // Each question has No as its default button: Enter erases nothing.
  for (const ScriptedPrompt::Record& r : prompt.records) {
    EXPECT_EQ(r.buttons, PromptButtons::YesNoDefaultNo) << r.text.toStdString();
    EXPECT_EQ(r.icon, PromptIcon::Question) << r.text.toStdString();
  }
  EXPECT_EQ(Device().RequestCount(), 0u);
  EXPECT_TRUE(form->Connected());
  EXPECT_TRUE(Device().HasPassword());
}

TEST_F(ServiceCommands, ErasureFailures) {
  struct Case {
    const char* name;
    void (TFormConfig::*handler)();
    int faultAt;        // request refused or left unanswered
    bool refuse;
    const char* message;
    std::size_t sent;   // requests before the logout
    std::vector<int> written, untouched;
  };
  const std::vector<Case> cases = {
      {"event reset refused on its second frame", &TFormConfig::ActionResetEventExecute, 2, true,
       "Login Timeout! Connect again.", 2, {59}, {60}},
      {"counters unanswered", &TFormConfig::ActionResetCountersExecute, 3, false,
       "Communication error: 2", 3, {64, 65}, {66, 67, 68, 69}},
      // The data erasure fails: no counter or timer frame is sent.
      {"total reset stops at the data erasure", &TFormConfig::ActionTotalResetExecute, 3, true,
       "Login Timeout! Connect again.", 3, {59, 60}, {123, 124, 64, 69}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    StartConnected();
    DirtyHistory();
    if (c.refuse)
      Device().FailRefuse(c.faultAt);
    else
      Device().FailNoReply(c.faultAt);
    prompt.answers.push_back(PromptAnswer::Yes);
    (form.get()->*c.handler)();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text, c.message);
    // The progress dialog went first, then the disconnect, then the message.
    EXPECT_FALSE(shown[1].progressOpen);
    EXPECT_FALSE(shown[1].connected);
    EXPECT_EQ(form->Progress(), nullptr);
    EXPECT_FALSE(form->Connected());
    EXPECT_EQ(form->LabelStatus->text(), "Disconnect");
    // The logout gets no reply: wait for the device to have it.
    EXPECT_TRUE(Device().WaitForRequests(c.sent + 1, 5.0));
    std::vector<std::string> codes = Codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), "SL");  // the logout
    EXPECT_EQ(codes.size(), c.sent + 1);
    for (int r : c.written) EXPECT_NE(Device().Record(r), 0x4321) << r;
    for (int r : c.untouched) EXPECT_EQ(Device().Record(r), 0x4321) << r;
  }
}

// ---- Device password ----

TEST_F(ServiceCommands, SetPasswordLoopsUntilChanged) {
  StartConnected();
  prompt.AnswerPassword(QStringLiteral("abc"));                       // too short
  prompt.AnswerPassword(QString::fromUtf8("\xC2\xB7" "ABCD"));        // not sendable
  prompt.AnswerPassword(QStringLiteral("newpass"));                   // first six count
  form->ActionSetPasswordExecute();
  const std::vector<QString> expected = {"UPS password must be 6 character long",
                                         "UPS password contains a character that cannot be sent to the UPS",
                                         "UPS password changed"};
  EXPECT_EQ(prompt.Messages(), expected);
  ASSERT_EQ(prompt.Count(Kind::Password), 3);
  for (const auto& r : prompt.records)
    if (r.kind == Kind::Password) {
      EXPECT_EQ(r.mode, 3);
      EXPECT_EQ(r.text, "Insert 6 character UPS password");
    }
  EXPECT_EQ(prompt.records.back().icon, PromptIcon::Information);
  EXPECT_EQ(Device().StoredPassword(), Encoded("NEWPAS"));
  EXPECT_EQ(Codes(), (std::vector<std::string>{"SM", "GM"}));
  EXPECT_EQ(Requests("SM")[0].size(), 22u);
  EXPECT_TRUE(form->Connected());

  // The device keeps something else: "not changed" and the dialog again; Cancel ends.
  prompt.Clear();
  Device().SetObserver([this](const Frame& request, const Frame&) {
    if (CodeOf(request) == "SM") Device().SetPassword(Encoded("NEWPAS"));
  });
  prompt.AnswerPassword(QStringLiteral("other1"));
  prompt.CancelPassword();
  form->ActionSetPasswordExecute();
  Device().SetObserver({});
  EXPECT_EQ(prompt.Messages(), std::vector<QString>{"UPS password not changed"});
  EXPECT_EQ(prompt.Count(Kind::Password), 2);
  EXPECT_EQ(prompt.unscripted, 0);
  EXPECT_TRUE(form->Connected());
}

TEST_F(ServiceCommands, EveryPasswordFailureIsASerialPortError) {
  // Where the write may have reached the device (its answer lost or damaged, or the read-back
  // failed after an accepted write) a second line says so; a refused write changed nothing.
  const QString mayChange = QStringLiteral(
      "\nThe UPS password may have been changed all the same: connect with the new password "
      "first, then with the old one.");
  const QString mayReset = QStringLiteral(
      "\nThe UPS password may have been reset all the same: connect without a password first, "
      "then with the old one.");
  struct Case {
    const char* name;
    bool reset;
    void (*fault)(sim::SimDevice&);
    QString second;
  };
  const std::vector<Case> cases = {
      {"write refused", false, [](sim::SimDevice& d) { d.FailRefuse(1); }, {}},
      {"write unanswered", false, [](sim::SimDevice& d) { d.FailNoReply(1); }, mayChange},
      {"write answer damaged", false, [](sim::SimDevice& d) { d.FailBadCheck(1); }, mayChange},
      {"read-back refused", false, [](sim::SimDevice& d) { d.FailRefuse(2); }, mayChange},
      {"read-back bad check", false, [](sim::SimDevice& d) { d.FailBadCheck(2); }, mayChange},
      {"reset refused", true, [](sim::SimDevice& d) { d.FailRefuse(1); }, {}},
      {"reset cut short", true, [](sim::SimDevice& d) { d.FailShortReply(1); }, mayReset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    StartConnected();
    c.fault(Device());
    if (c.reset) {
      prompt.answers.push_back(PromptAnswer::Yes);
      form->ActionResetPasswordExecute();
    } else {
      prompt.AnswerPassword(QStringLiteral("NEWPAS"));
      form->ActionSetPasswordExecute();
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "Error in serial port communication" + c.second);
    EXPECT_FALSE(shown.back().connected);
    EXPECT_EQ(prompt.records.back().icon, PromptIcon::Error);
    EXPECT_FALSE(form->Connected());
    EXPECT_EQ(prompt.unscripted, 0);
  }
}

TEST_F(ServiceCommands, CpsWordsInThePasswordTexts) {
  StartConnected();
  form->Context().ProductKind = ProductCps;
  prompt.answers.push_back(PromptAnswer::Yes);
  form->ActionResetPasswordExecute();
  EXPECT_EQ(prompt.Messages(), (std::vector<QString>{"Are you sure to reset CPS password?",
                                                     "CPS password resetted"}));
  EXPECT_EQ(prompt.records[1].icon, PromptIcon::Information);
  EXPECT_FALSE(Device().HasPassword());
  prompt.Clear();
  prompt.AnswerPassword(QStringLiteral("abcde"));
  prompt.CancelPassword();
  form->ActionSetPasswordExecute();
  EXPECT_EQ(prompt.records[0].text, "Insert 6 character CPS password");
  EXPECT_EQ(prompt.Messages(), std::vector<QString>{"CPS password must be 6 character long"});
}

TEST_F(ServiceCommands, ALinkLostWhileAskingIsNotUsed) {
  // The keep-alive runs while a question or the password dialog is open and may disconnect.
  StartConnected();
  prompt.onPrompt = [this](const ScriptedPrompt::Record&) { form->ActionDisconnectExecute(); };
  prompt.answers.push_back(PromptAnswer::Yes);
  form->ActionResetPasswordExecute();
  prompt.answers.push_back(PromptAnswer::Yes);
  form->ActionTotalResetExecute();
  EXPECT_FALSE(form->Connected());
  EXPECT_TRUE(Device().WaitForRequests(1, 5.0));
  EXPECT_EQ(Codes(), std::vector<std::string>{"SL"});  // the logout only
  EXPECT_TRUE(Device().HasPassword());
  StartConnected();
  prompt.onPrompt = [this](const ScriptedPrompt::Record&) { form->ActionDisconnectExecute(); };
  prompt.AnswerPassword(QStringLiteral("NEWPAS"));
  form->ActionSetPasswordExecute();
  EXPECT_EQ(form->Progress(), nullptr);
  // Only the logout reached the device.
  EXPECT_TRUE(Device().WaitForRequests(1, 5.0));
  EXPECT_EQ(Codes(), std::vector<std::string>{"SL"});
  EXPECT_TRUE(Device().HasPassword());
}

// ---- Synch power on and the restart dialog ----

// Runs `script` inside the window's restart dialog once it is shown modally; a watchdog closes
// the dialog should the script leave it open.
void InDialog(TFormConfig& form, const std::function<void(TFormReboot&)>& script) {
  QTimer::singleShot(0, [&form, script] {
    auto* dialog = qobject_cast<TFormReboot*>(QApplication::activeModalWidget());
    if (!dialog) dialog = form.RebootDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    script(*dialog);
    if (dialog->isVisible()) dialog->BtnCancelClick();
  });
}

TEST_F(ServiceCommands, AlreadyPoweredOnForBothProducts) {
  StartConnected();
  for (ProductKindValue kind : {ProductUps, ProductCps}) {
    prompt.Clear();
    form->Context().ProductKind = kind;
    form->ActionRestoreExecute();
    ASSERT_EQ(prompt.Messages(), std::vector<QString>{"UPS is already powered on!"});
    EXPECT_EQ(prompt.records[0].icon, PromptIcon::Error);
  }
  EXPECT_EQ(Codes(), (std::vector<std::string>{"RS", "RS"}));
  EXPECT_TRUE(form->Connected());
}

TEST_F(ServiceCommands, RestartDialogChecksTheDelayAndSendsCR) {
  StartConnected();
  TFormReboot& reboot = *form->RebootDialog();
  EXPECT_EQ(reboot.windowTitle(), "Synch power on");
  EXPECT_EQ(reboot.Label1->text(), "Delay synch power on (min)");
  EXPECT_TRUE(reboot.EditDelay->text().isEmpty());
  EXPECT_EQ(reboot.BtnOk->text(), "Ok");
  EXPECT_EQ(reboot.BtnCancel->text(), "Cancel");
  for (const char* name : {"EditDelay", "BtnOk", "BtnCancel", "Label1"})
    EXPECT_NE(reboot.findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
  Device().SetOutputOn(false);

  int result = -1;
  std::vector<bool> stayedOpen;
  InDialog(*form, [&](TFormReboot& d) {
    for (const char* bad : {"", "-1", "65536", "1.5", "abc", "3 0"}) {
      d.EditDelay->setText(QLatin1String(bad));
      d.BtnOkClick();
      stayedOpen.push_back(d.isVisible());
    }
    // The screenshot, with a value typed in.
    d.EditDelay->setText(QStringLiteral("30"));
    const QString file = QStringLiteral(MARVOLEN_BIN_DIR "/../TFormReboot.png");
    EXPECT_TRUE(d.grab().save(file));
    d.BtnOkClick();
  });
  form->ActionRestoreExecute();
  result = reboot.result();
  EXPECT_EQ(std::vector<bool>(6, true), stayedOpen);
  EXPECT_EQ(prompt.Messages(), std::vector<QString>(6, QStringLiteral("Value incorrect")));
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(reboot.isVisible());
  // Nothing was sent for the refused entries: the status, then one CR.
  EXPECT_EQ(Codes(), (std::vector<std::string>{"RS", "CR"}));
  const Frame cr = Requests("CR")[0];
  EXPECT_EQ(cr.size(), 20u);
  EXPECT_EQ(std::string(cr.begin() + 7, cr.begin() + 15), "0000001>");

  // Cancel sends nothing and closes with 2.
  Device().ClearRequests();
  InDialog(*form, [](TFormReboot& d) { d.BtnCancelClick(); });
  form->ActionRestoreExecute();
  EXPECT_EQ(reboot.result(), 2);
  EXPECT_EQ(Codes(), std::vector<std::string>{"RS"});
}

TEST_F(ServiceCommands, RestartDialogAfterALinkError) {
  StartConnected();
  TFormReboot& reboot = *form->RebootDialog();
  Device().SetOutputOn(false);

  // The device goes away while the dialog is open.
  bool okEnabledAfter = true, cancelEnabledAfter = false, openAfter = false;
  InDialog(*form, [&](TFormReboot& d) {
    sim->Carrier().Unplug();
    d.EditDelay->setText(QStringLiteral("5"));
    d.BtnOkClick();
    okEnabledAfter = d.BtnOk->isEnabled();
    cancelEnabledAfter = d.BtnCancel->isEnabled();
    openAfter = d.isVisible();
    d.BtnOkClick();  // nothing: no link
    d.BtnCancelClick();
  });
  form->ActionRestoreExecute();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].text.startsWith("Communication error: ")) << shown[0].text.toStdString();
  EXPECT_FALSE(shown[0].connected);
  EXPECT_FALSE(form->Connected());
  EXPECT_TRUE(openAfter);
  EXPECT_FALSE(okEnabledAfter);
  EXPECT_TRUE(cancelEnabledAfter);
  EXPECT_EQ(reboot.result(), 2);
  EXPECT_FALSE(reboot.BtnOk->isEnabled());

  // Plugged in and connected again, the dialog works.
  std::string error;
  ASSERT_TRUE(sim->Carrier().Replug(&error)) << error;
  IniFile ini;
  ASSERT_TRUE(ini.Load(SettingsPath()));
  ini.Set("ports", "COM5", sim->Path());
  ASSERT_TRUE(ini.Save(SettingsPath()));
  Device().SetBaud(1200);
  prompt.AnswerPassword(QStringLiteral("SECRET"));
  form->ActionConnectExecute();
  ASSERT_TRUE(form->Connected());
  EXPECT_TRUE(reboot.BtnOk->isEnabled());
  Device().ClearRequests();
  InDialog(*form, [](TFormReboot& d) {
    EXPECT_TRUE(d.BtnOk->isEnabled());
    d.EditDelay->setText(QStringLiteral("0"));
    d.BtnOkClick();
  });
  form->ActionRestoreExecute();
  EXPECT_EQ(reboot.result(), 1);
  EXPECT_TRUE(Device().OutputOn());

  // A disconnect while the dialog is open (the keep-alive, say) disables its device button.
  Device().SetOutputOn(false);
  bool enabledAfterDisconnect = true;
  InDialog(*form, [&](TFormReboot& d) {
    const std::size_t before = Device().RequestCount();
    form->ActionDisconnectExecute();
    enabledAfterDisconnect = d.BtnOk->isEnabled();
    // The logout reaches the simulator's journal on its own thread: wait for it, then clear.
    ASSERT_TRUE(Device().WaitForRequests(before + 1, 5.0));
    Device().ClearRequests();
    d.EditDelay->setText(QStringLiteral("1"));
    d.BtnOkClick();
  });
  form->ActionRestoreExecute();
  EXPECT_FALSE(enabledAfterDisconnect);
  EXPECT_EQ(Device().RequestCount(), 0u);
}

TEST_F(ServiceCommands, RefusedStatusIsTheLapsedLogin) {
  StartConnected();
  Device().FailRefuse(1);
  form->ActionRestoreExecute();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Login Timeout! Connect again.");
  EXPECT_FALSE(shown[0].connected);
  EXPECT_EQ(form->findChild<TFormReboot*>(QStringLiteral("FormReboot")), nullptr);
}

// ---- Enabling by access level ----

TEST_F(ServiceCommands, ActionsFollowTheAccessLevel) {
  std::string error;
  ASSERT_TRUE(StoreAccessPassword(SettingsPath(), AccessPasswordKind::Service, "tecnico", &error)) << error;
  ASSERT_TRUE(StoreAccessPassword(SettingsPath(), AccessPasswordKind::Advanced, "avanzato", &error)) << error;
  StartConnected(Device1200(""));
  const std::vector<const char*> connected = {"ActionBattTest", "ActionTestPanel"};
  const std::vector<const char*> advanced = {"ActionResetEvent", "ActionResetData", "ActionResetCounters",
                                             "ActionResetTimers", "ActionTotalReset", "ActionSetPassword",
                                             "ActionResetPassword"};
  auto check = [&](int level, bool isConnected) {
    SCOPED_TRACE(::testing::Message() << "level " << level << (isConnected ? " connected" : ""));
    for (const char* name : connected) EXPECT_EQ(form->Action(QLatin1String(name))->isEnabled(), isConnected) << name;
    EXPECT_EQ(form->Action(QStringLiteral("ActionRestore"))->isEnabled(), isConnected && level >= 1);
    for (const char* name : advanced)
      EXPECT_EQ(form->Action(QLatin1String(name))->isEnabled(), isConnected && level == 2) << name;
  };
  check(0, true);
  // At level 0 the service actions are disabled: triggering them sends nothing.
  for (const char* name : {"ActionRestore", "ActionResetCounters", "ActionResetPassword"})
    form->Action(QLatin1String(name))->trigger();
  EXPECT_EQ(Device().RequestCount(), 0u);
  EXPECT_TRUE(prompt.records.empty());

  prompt.AnswerPassword(QStringLiteral("tecnico"));
  form->ActionServicePasswordExecute();
  check(1, true);
  prompt.AnswerPassword(QStringLiteral("avanzato"));
  form->ActionAdvancedPasswordExecute();
  check(2, true);
  // An enabled action runs its handler: the question of the counters reset.
  prompt.Clear();
  form->Action(QStringLiteral("ActionResetCounters"))->trigger();
  EXPECT_EQ(prompt.Messages(), std::vector<QString>{"Are you sure to reset UPS counters?"});
  form->ActionDisconnectExecute();
  check(2, false);
  prompt.AnswerPassword(QStringLiteral("tecnico"));
  form->ActionServicePasswordExecute();
  check(1, false);
}

}  // namespace
}  // namespace marvolen::flows
