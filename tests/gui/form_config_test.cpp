// The main window without a device: first state, action table, access levels, help, exit,
// the start-up file and the exception display.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QComboBox>
#include <QLocale>
#include <QMenuBar>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <functional>
#include <set>
#include <stdexcept>

#include "base/access_passwords.h"
#include "base/debug_log.h"
#include "app/form_config.h"
#include "app/marvolen_application.h"
#include "editor/config_editor.h"
#include "config/kdx_file.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/scripted_prompt.h"

namespace marvolen {
namespace {

using testing::ScriptedPrompt;

// Fixture that owns one window and the scripted prompt it talks to: a test queues answers in the
// prompt, runs actions on the window, then reads back what the prompt recorded. SetUp builds a
// window without a start-up file; a test that needs another locale or a file calls Make again. The
// prompt is not cleared by that, so its records cover both windows.
class FormConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { Make(); }

  void Make(const std::string& startupFile = {}) {
    // The old window is destroyed before the new one is built. Plain assignment from make_unique
    // would construct the second while the first still existed.
    form.reset();
    FormConfigOptions options;
    options.prompt = &prompt;
    options.startupFile = startupFile;
    form = std::make_unique<TFormConfig>(options);
    // The tests ask children for isVisible(), which Qt reports as false until their top-level
    // window has been shown.
    form->show();
  }

  bool Enabled(const char* name) const { return form->Action(QLatin1String(name))->isEnabled(); }

  // Declared before the window, which holds its address: members are destroyed in reverse order,
  // so the prompt outlives the window.
  ScriptedPrompt prompt;
  std::unique_ptr<TFormConfig> form;
};

// Actions disabled at a start without a file: everything that needs a record set or a device.
const std::set<QString> kDisabledAtStart = {
    "ActionSave",          "ActionSaveAs",         "ActionSettings",        "ActionStatistics",
    "ActionDate",          "ActionDownload",       "ActionUpload",          "ActionPrint",
    "ActionBattTest",      "ActionSetClock",       "ActionTestPanel",       "ActionEventDownload",
    "ActionRestore",       "ActionBattEnd",        "ActionBattManualCharge", "ActionResetEvent",
    "ActionResetData",     "ActionResetCounters",  "ActionResetTimers",     "ActionTotalReset",
    "ActionSetFirstInst",  "ActionSetLastBattery", "ActionServiceAlarm",    "ActionBatteryAlarm",
    "ActionSetPassword",   "ActionResetPassword",  "ActionServiceReport"};

// The comparison of whole sets works both ways: an action wrongly enabled fails it as much as one
// wrongly disabled. With 44 actions and 27 names in the expected set, 17 must be enabled.
TEST_F(FormConfigTest, StartWithoutFileShowsNoPagesAndDisablesExactlyTheDeviceAndDataActions) {
  EXPECT_EQ(form->windowTitle(), "Marvolen - Version 1.1.8");
  EXPECT_FALSE(form->PageControl1->isVisible());
  EXPECT_EQ(form->LabelStatus->text(), "Disconnect");
  EXPECT_TRUE(form->ImageRed->isVisible());
  EXPECT_FALSE(form->ImageGreen->isVisible());
  EXPECT_EQ(form->LabelAccess->text(), "User");
  EXPECT_TRUE(form->ImageKeyUser->isVisible());
  EXPECT_FALSE(form->ImageKeyService->isVisible());
  EXPECT_FALSE(form->ImageKeyAdvanced->isVisible());
  EXPECT_TRUE(form->LabelFile->text().isEmpty());
  EXPECT_FALSE(form->ImageUPS->isVisible());
  EXPECT_FALSE(form->ImageFile->isVisible());
  EXPECT_EQ(form->SelectedPort(), "USB");
  EXPECT_EQ(form->Context().DataSource, DataSourceNone);
  EXPECT_EQ(form->Context().ProductKind, ProductUps);

  std::set<QString> disabled;
  const auto states = testing::ActionStates(*form);
  EXPECT_EQ(states.size(), 44u);
  for (const auto& [name, on] : states)
    if (!on) disabled.insert(name);
  EXPECT_EQ(disabled, kDisabledAtStart);
  // Starting without a file must not ask or report anything.
  EXPECT_TRUE(prompt.records.empty());
  // The records hold the defaults (record 4 is the internal battery capacity).
  ConfigRecordSet defaults;
  ApplyDefaults(defaults, 0);
  EXPECT_TRUE(form->Records() == defaults);
}

// The device commands' captions are the command catalogue's, for the product kind the editor's
// lists were filled for; the password submenu follows them.
TEST_F(FormConfigTest, ActionCaptionsFollowTheProductOfTheEditor) {
  // The submenu is looked up by its object name, and the assertion stops the test before a null
  // pointer could be used for its title.
  QMenu* menu = form->findChild<QMenu*>("MenuUpsPassword");
  ASSERT_NE(menu, nullptr);
  // Reads the caption anew at each call, so the same names can be checked after both switches of
  // the product.
  auto text = [this](const char* name) { return form->Action(QLatin1String(name))->text(); };
  form->Editor()->FillCpsVariantLists();
  EXPECT_EQ(text("ActionBattTest"), "System Test");
  EXPECT_EQ(text("ActionSetClock"), "Set CPS time");
  EXPECT_EQ(menu->title(), "CPS password");
  EXPECT_EQ(text("ActionSetPassword"), "Set CPS password");
  EXPECT_EQ(text("ActionResetPassword"), "Reset CPS password");
  EXPECT_EQ(text("ActionTestPanel"), "Test &panel");  // the same for both products
  // Switching back to the other product shows that the captions follow the last fill, and are not
  // just changed once.
  form->Editor()->FillUpsVariantLists();
  EXPECT_EQ(text("ActionBattTest"), "Battery Test");
  EXPECT_EQ(text("ActionSetClock"), "Set UPS time");
  EXPECT_EQ(menu->title(), "UPS password");
  EXPECT_EQ(text("ActionSetPassword"), "Set UPS password");
  EXPECT_EQ(text("ActionResetPassword"), "Reset UPS password");
}

TEST_F(FormConfigTest, ClientAreaIsFixedAndStatusLineHasItsThreeFields) {
  EXPECT_EQ(form->centralWidget()->width(), 694);
  // The menu bar's height depends on the style and font, so it is taken off before comparing with
  // the fixed 502.
  EXPECT_EQ(form->height() - form->menuBar()->height(), 502);
  // Equal minimum and maximum sizes are what keep the window from being resized.
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  for (const char* name : {"Panel2", "ImageGreen", "ImageRed", "LabelStatus", "ImageKeyUser",
                           "ImageKeyService", "ImageKeyAdvanced", "LabelAccess", "ImageUPS",
                           "ImageFile", "LabelFile", "Bevel1", "Bevel2", "PageControl1"})
    EXPECT_NE(form->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
}

TEST_F(FormConfigTest, MenusAndToolbarShowOnlyTheShippedLayout) {
  QStringList menus;
  for (QAction* a : form->menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, QStringList({"&File", "&Connection", "&View", "C&ommands", "&Password",
                                "&About"}));

  QStringList toolbar;
  // Separators become "|", so the expected list pins the grouping as well as the order; hidden
  // actions are left out.
  for (QAction* a : form->ToolBar1->actions())
    if (a->isVisible()) toolbar << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
  EXPECT_EQ(toolbar, QStringList({"ActionNew", "ActionOpen", "ActionSave", "|", "ActionDownload",
                                  "ActionUpload", "|", "ActionConnect", "ActionDisconnect", "|",
                                  "ActionServicePassword"}));

  auto* upsPassword = form->findChild<QMenu*>(QStringLiteral("MenuUpsPassword"));
  ASSERT_NE(upsPassword, nullptr);
  EXPECT_FALSE(upsPassword->menuAction()->isVisible());
  // Every action a person can reach through the shown menus and the toolbar.
  std::set<QString> shown;
  // A std::function, because the lambda has to call itself for submenus. Skipping an invisible
  // entry also cuts off everything below it: an action in a hidden submenu counts as unreachable
  // even if its own visible flag is set.
  std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
    for (QAction* a : actions) {
      if (!a->isVisible()) continue;
      if (a->menu()) walk(a->menu()->actions());
      else if (!a->isSeparator()) shown.insert(a->objectName());
    }
  };
  walk(form->menuBar()->actions());
  walk(form->ToolBar1->actions());
  const std::set<QString> hidden = {
      "ActionPrint",         "ActionComPort1",        "ActionComPort2",     "ActionComPort3",
      "ActionComPort4",      "ActionComPort5",        "ActionComPort6",     "ActionComPort7",
      "ActionComPort8",      "ActionUsb",             "ActionBattEnd",      "ActionBattManualCharge",
      "ActionEventDownload", "ActionResetEvent",      "ActionResetData",    "ActionResetCounters",
      "ActionResetTimers",   "ActionTotalReset",      "ActionSetFirstInst", "ActionSetLastBattery",
      "ActionServiceAlarm",  "ActionBatteryAlarm",    "ActionSetPassword",  "ActionResetPassword",
      "ActionAdvancedPassword"};
  // An action must be in exactly one of the two sets. One that is reachable and also listed as
  // hidden fails, and so does one that is neither, so a new action has to be placed in a menu or
  // listed here.
  for (const auto& [name, on] : testing::ActionStates(*form))
    EXPECT_EQ(shown.count(name) == 0, hidden.count(name) == 1) << name.toStdString();
  // A hidden action still runs its handler.
  form->Action("ActionComPort4")->trigger();
  EXPECT_EQ(form->SelectedPort(), "COM4");

  QAction* connect = form->Action(QStringLiteral("ActionConnect"));
  EXPECT_EQ(connect->text(), "&Connect");
  EXPECT_EQ(connect->toolTip(), "Connect to UPS");
  EXPECT_EQ(connect->property("category").toString(), "Connection");
  EXPECT_FALSE(connect->icon().isNull());
  EXPECT_EQ(form->Action(QStringLiteral("ActionEventDownload"))->text(), "&Donwload event");
}

TEST_F(FormConfigTest, ChargerEntryFollowsTheDecimalSeparatorAndTheServiceTabStaysHidden) {
  // A default-constructed QLocale takes the current default, which is kept here because setDefault
  // changes it for the whole process and later tests would otherwise run with another decimal
  // separator.
  const QLocale saved;
  for (const auto& [locale, entry] : {std::pair{QLocale(QLocale::German, QLocale::Germany), "1,1"},
                                      std::pair{QLocale(QLocale::English, QLocale::UnitedStates), "1.1"}}) {
    // The default has to be in place before Make, since the entry is read from the freshly built
    // window: "1,1" under German, "1.1" under US English.
    QLocale::setDefault(locale);
    Make();
    auto* combo = form->findChild<QComboBox*>(QStringLiteral("ComboBoxInternalChargerVX1VX2"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->itemText(0), entry);
  }
  QLocale::setDefault(saved);

  prompt.AnswerPassword(QString::fromLatin1(testing::kServicePassword));
  // The service level is unlocked first, so that a missing tab cannot be put down to a lack of
  // access.
  form->ActionServicePasswordExecute();
  form->ShowPageControl();
  auto* service = form->findChild<QWidget*>(QStringLiteral("ServiceTab"));
  ASSERT_NE(service, nullptr);
  const int index = form->PageControl1->indexOf(service);
  // Both ways of hiding count: the page may be absent from the tab widget, where indexOf gives -1,
  // or present with its tab made invisible.
  EXPECT_TRUE(index < 0 || !form->PageControl1->isTabVisible(index));
}

TEST_F(FormConfigTest, PortActionsCheckOnlyTheChosenPort) {
  EXPECT_TRUE(form->Action("ActionUsb")->isChecked());
  form->ActionComPort3Execute();
  EXPECT_EQ(form->SelectedPort(), "COM3");
  // Checks all eight COM actions, so a port left checked from before is noticed; for i = 3 the
  // expected state is true, for the other seven false.
  for (int i = 1; i <= 8; ++i)
    EXPECT_EQ(form->Action(QStringLiteral("ActionComPort%1").arg(i))->isChecked(), i == 3);
  EXPECT_FALSE(form->Action("ActionUsb")->isChecked());
  form->Action("ActionUsb")->trigger();
  EXPECT_EQ(form->SelectedPort(), "USB");
  EXPECT_FALSE(form->Action("ActionComPort3")->isChecked());
}

TEST_F(FormConfigTest, WrongOrCancelledServicePasswordChangesNothing) {
  // The pages are shown before the two snapshots, so that the password attempts are the only thing
  // that happens between the states compared at the end.
  form->ShowPageControl();
  const auto actionsBefore = testing::ActionStates(*form);
  const auto controlsBefore = testing::WidgetStates(form->PageControl1);

  // The three answers are used up in order by the three calls below: a wrong word, a password
  // valid for the other level, and a cancelled dialog.
  prompt.AnswerPassword("tecnicx");
  prompt.AnswerPassword(QString::fromLatin1(testing::kAdvancedPassword));  // the other level's
  prompt.CancelPassword();
  form->ActionServicePasswordExecute();
  form->ActionServicePasswordExecute();
  form->ActionServicePasswordExecute();

  // Three password dialogs plus two error messages make five records; cancelling is silent. The
  // order is dialog, message, dialog, message, dialog, which is why record 1 below is the first
  // message.
  ASSERT_EQ(prompt.records.size(), 5u);
  EXPECT_EQ(prompt.records[0].kind, ScriptedPrompt::Kind::Password);
  EXPECT_EQ(prompt.records[0].mode, 1);
  const auto messages = prompt.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "You need the service password to access service level!");
  EXPECT_EQ(prompt.records[1].caption, "Marvolen");
  EXPECT_EQ(prompt.records[1].icon, PromptIcon::Error);
  EXPECT_EQ(form->AccessLevel(), 0);
  EXPECT_EQ(form->LabelAccess->text(), "User");
  EXPECT_TRUE(form->ImageKeyUser->isVisible());
  EXPECT_EQ(testing::ActionStates(*form), actionsBefore);
  EXPECT_EQ(testing::WidgetStates(form->PageControl1), controlsBefore);
}

TEST_F(FormConfigTest, PasswordActionsSetTheLevelAndStatusLine) {
  prompt.AnswerPassword(QString::fromLatin1(testing::kAdvancedPassword));
  form->ActionAdvancedPasswordExecute();
  // The mode passed to the prompt tells the two dialogs apart: 0 for the advanced password here, 1
  // for the service password in the test above.
  EXPECT_EQ(prompt.records.at(0).mode, 0);
  EXPECT_EQ(form->AccessLevel(), 2);
  EXPECT_EQ(form->LabelAccess->text(), "Advanced Service");
  EXPECT_TRUE(form->ImageKeyAdvanced->isVisible());
  EXPECT_FALSE(form->ImageKeyUser->isVisible());

  // Entering the service password at level 2 brings the level down to 1: the last accepted
  // password decides, not the highest one so far.
  prompt.AnswerPassword(QString::fromLatin1(testing::kServicePassword));
  form->ActionServicePasswordExecute();
  EXPECT_EQ(form->AccessLevel(), 1);
  EXPECT_EQ(form->LabelAccess->text(), "Service");
  EXPECT_TRUE(form->ImageKeyService->isVisible());
  EXPECT_FALSE(form->ImageKeyAdvanced->isVisible());

  // A refused advanced password leaves the level at 1 instead of dropping it back to 0.
  prompt.AnswerPassword("avanzatx");
  form->ActionAdvancedPasswordExecute();
  EXPECT_EQ(prompt.Messages().back(),
            "You need the service advanced password to access service advanced level!");
  EXPECT_EQ(form->AccessLevel(), 1);
}

// The access level alone enables nothing: at level 2 the disabled set must still equal the one of
// a fresh start, because there is neither a record set nor a connection.
TEST_F(FormConfigTest, AdvancedLevelWhileDisconnectedKeepsEveryDeviceCommandDisabled) {
  prompt.AnswerPassword(QString::fromLatin1(testing::kAdvancedPassword));
  form->ActionAdvancedPasswordExecute();
  ASSERT_EQ(form->AccessLevel(), 2);
  std::set<QString> disabled;
  for (const auto& [name, on] : testing::ActionStates(*form))
    if (!on) disabled.insert(name);
  EXPECT_EQ(disabled, kDisabledAtStart);
}

TEST_F(FormConfigTest, ExitWhileDisconnectedClosesWithoutAMessage) {
  // Makes sure the window was open, so that its being hidden afterwards is the work of the exit
  // action.
  ASSERT_TRUE(form->isVisible());
  form->Action("ActionExit")->trigger();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(prompt.records.empty());
  EXPECT_FALSE(form->Connected());
}

TEST_F(FormConfigTest, MissingHelpFileReportsTheFileAndCode2) {
  QTemporaryDir folder;
  const std::string saved = ProgramFolder();
  // Points the program folder at an empty temporary directory, where the manual cannot be found.
  // The folder is passed with its trailing slash, yet the expected message has a single one.
  SetProgramFolder(folder.path().toStdString() + "/");
  form->ActionHelpExecute();
  // Restored before the assertions, since a failing ASSERT returns from the test at once and would
  // leave the folder changed for later tests.
  SetProgramFolder(saved);
  ASSERT_EQ(prompt.records.size(), 1u);
  EXPECT_EQ(prompt.records[0].text,
            QStringLiteral("Can't open file %1/Marvolen.pdf: error 2").arg(folder.path()));
  EXPECT_EQ(prompt.records[0].caption, "Marvolen");
  EXPECT_EQ(prompt.records[0].icon, PromptIcon::Error);
}

TEST_F(FormConfigTest, StartupFileIsShownWithItsPathAndEnablesTheFileActions) {
  QTemporaryDir folder;
  const std::string path = folder.filePath("start.kdx").toStdString();
  ConfigRecordSet set;
  ApplyDefaults(set, 1);
  // A chosen value that can be traced from the file through loading into the context's nominal
  // battery voltage below.
  set[BatteryVoltage] = 192;
  ASSERT_TRUE(WriteKdxFile(path, set, KdxSaveTime{}).ok());
  // Default data never read from a device (model code 0xFF): the product choice gives the
  // series, as for New.
  prompt.choices.push_back(1);

  // Loading runs inside Make, so the product choice has to be queued beforehand. Choice 1 comes
  // out as ModelSeries 2 below.
  Make(path);
  // The window from SetUp left no records in the shared prompt, so the single one here belongs to
  // the load.
  ASSERT_EQ(prompt.records.size(), 1u);
  EXPECT_EQ(prompt.records[0].kind, ScriptedPrompt::Kind::ProductChoice);
  EXPECT_TRUE(form->PageControl1->isVisible());
  EXPECT_EQ(form->LabelFile->text(), QString::fromStdString(path));
  EXPECT_TRUE(form->ImageFile->isVisible());
  EXPECT_FALSE(form->ImageUPS->isVisible());
  EXPECT_EQ(form->Context().DataSource, DataSourceFile);
  EXPECT_EQ(form->Context().ModelSeries, 2);
  EXPECT_EQ(form->Context().NominalBatteryVoltage, 192);
  // The rule and the real state are checked separately: the loaded file satisfies the rule for all
  // five, but an action is enabled only if it also has a handler.
  for (const char* on : {"ActionSave", "ActionSaveAs", "ActionSettings", "ActionStatistics",
                         "ActionDate"}) {
    EXPECT_TRUE(form->ActionRuleEnabled(QLatin1String(on))) << on;
    EXPECT_EQ(Enabled(on), form->HasActionHandler(QLatin1String(on))) << on;
  }
  // A file gives data but no connection, so the transfers with the device stay disabled.
  EXPECT_FALSE(Enabled("ActionUpload"));
  EXPECT_FALSE(Enabled("ActionDownload"));
}

TEST_F(FormConfigTest, StartupFileThatCannotBeReadIsReportedAndTheWindowStartsEmpty) {
  // The text looks like a command-line switch but is taken as a file name like any other.
  Make("-DEBUG");
  ASSERT_EQ(prompt.Messages().size(), 1u);
  // Only the beginning is compared; the reason after the colon is left open.
  EXPECT_TRUE(prompt.Messages()[0].startsWith("Cannot open file -DEBUG: "));
  EXPECT_FALSE(form->PageControl1->isVisible());
  EXPECT_TRUE(form->LabelFile->text().isEmpty());
  EXPECT_FALSE(Enabled("ActionSave"));
}

// Needs no window, as it reads the settings file the test main has filled. An Argon2 hash has
// commas in its parameters, and QSettings turns an unquoted INI value with commas into a list, for
// which toString() gives an empty string. The test therefore also covers how the value was
// written.
TEST(ToolSettingsFile, QSettingsReadsTheStoredHashes) {
  QSettings settings(QString::fromStdString(testing::SettingsPath()), QSettings::IniFormat);
  const QString hash = settings.value("Access/ServicePasswordSetting").toString();
  EXPECT_TRUE(hash.startsWith("$argon2id$")) << hash.toStdString();
  // The prefix alone would not reveal a cut or altered hash; verifying the password needs the
  // whole string.
  EXPECT_TRUE(VerifyAccessPassword(hash.toStdString(), testing::kServicePassword));
}

// An object whose event handler fails, as a handler converting a bad number would.
class ThrowingObject : public QObject {
 public:
  bool event(QEvent* e) override {
    // Fails for the one event type the test sends; other events take the normal path.
    if (e->type() == QEvent::User) throw std::runtime_error("'abc' is not a valid integer value");
    return QObject::event(e);
  }
};

TEST_F(FormConfigTest, ExceptionEscapingAHandlerIsShownAndTheProgramGoesOn) {
  // The cast gives null unless the running application object is a MarvolenApplication, as the
  // test main creates.
  auto* app = qobject_cast<MarvolenApplication*>(QCoreApplication::instance());
  ASSERT_NE(app, nullptr);
  // The application outlives this test while the prompt belongs to the fixture, so the pointer is
  // taken back right after the event, ahead of assertions that could end the test early.
  app->SetPrompt(&prompt);
  ThrowingObject target;
  QEvent event(QEvent::User);
  // sendEvent delivers synchronously through the application's virtual notify(), so the message is
  // already recorded when it returns. An exception that got past the application would end the
  // test here.
  QCoreApplication::sendEvent(&target, &event);
  app->SetPrompt(nullptr);
  ASSERT_EQ(prompt.Messages().size(), 1u);
  EXPECT_EQ(prompt.Messages()[0], "'abc' is not a valid integer value");
  EXPECT_EQ(prompt.records[0].icon, PromptIcon::Error);
  // Still working afterwards.
  form->ActionComPort2Execute();
  EXPECT_EQ(form->SelectedPort(), "COM2");
}

}  // namespace
}  // namespace marvolen
