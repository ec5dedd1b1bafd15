// The action list as a whole: the menu trees with and without [ui] ShowHiddenCommands, a
// screenshot of every menu with the hidden commands shown, and the rule that no action does
// nothing: an action that can be enabled has a handler with an effect a person can see, and an
// action without a handler stays disabled at every level and connection state.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTabWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <cstdlib>
#include <functional>
#include <set>

#include "app/form_config.h"
#include "base/debug_log.h"
#include "base/tool_settings.h"
#include "device/command_catalogue.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/short_timings.h"

namespace marvolen {
namespace {

using testing::PrivateSettings;
using testing::ScriptedPrompt;

constexpr const char* kDevicePassword = "KESTRA";

// The shown menu tree, one line per visible item: "menu/submenu/caption", "-" for a separator.
QStringList MenuTree(const TFormConfig& form) {
  QStringList out;
  std::function<void(const QString&, const QList<QAction*>&)> walk =
      [&](const QString& prefix, const QList<QAction*>& actions) {
        for (QAction* a : actions) {
          if (!a->isVisible()) continue;
          if (a->isSeparator()) {
            out << prefix + QStringLiteral("-");
          } else if (a->menu()) {
            out << prefix + a->text() + QStringLiteral(" >");
            walk(prefix + a->text() + QStringLiteral("/"), a->menu()->actions());
          } else {
            out << prefix + a->text() + QStringLiteral(" = ") + a->objectName();
          }
        }
      };
  walk(QString(), form.menuBar()->actions());
  return out;
}

QStringList Toolbar(const TFormConfig& form) {
  QStringList out;
  for (QAction* a : form.ToolBar1->actions())
    if (a->isVisible()) out << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
  return out;
}

// Every action name that a shown menu or the toolbar reaches.
std::set<QString> Placed(const TFormConfig& form) {
  std::set<QString> out;
  for (const QString& line : MenuTree(form))
    if (line.contains(QLatin1String(" = "))) out.insert(line.section(QLatin1String(" = "), 1));
  for (const QString& name : Toolbar(form))
    if (name != QLatin1String("|")) out.insert(name);
  return out;
}

// The whole layout: every action, separator and submenu where the action list puts it, with the
// captions of a UPS (the window starts with the UPS wording).
const QStringList kFullTree = {
    "&File >",
    "&File/&New = ActionNew",
    "&File/&Open = ActionOpen",
    "&File/&Save = ActionSave",
    "&File/S&ave as... = ActionSaveAs",
    "&File/-",
    "&File/&Download = ActionDownload",
    "&File/&Upload = ActionUpload",
    "&File/Service &report... = ActionServiceReport",
    "&File/-",
    "&File/&Print = ActionPrint",
    "&File/-",
    "&File/&Exit = ActionExit",
    "&Connection >",
    "&Connection/&Connect = ActionConnect",
    "&Connection/&Disconnect = ActionDisconnect",
    "&Connection/-",
    "&Connection/C&om Port >",
    "&Connection/C&om Port/&COM1 = ActionComPort1",
    "&Connection/C&om Port/C&OM2 = ActionComPort2",
    "&Connection/C&om Port/CO&M3 = ActionComPort3",
    "&Connection/C&om Port/COM&4 = ActionComPort4",
    "&Connection/C&om Port/COM&5 = ActionComPort5",
    "&Connection/C&om Port/COM&6 = ActionComPort6",
    "&Connection/C&om Port/COM&7 = ActionComPort7",
    "&Connection/C&om Port/COM&8 = ActionComPort8",
    "&Connection/C&om Port/&USB = ActionUsb",
    "&View >",
    "&View/&Settings = ActionSettings",
    "&View/S&tatistics = ActionStatistics",
    "&View/S&ervice date = ActionDate",
    "C&ommands >",
    "C&ommands/Battery Test = ActionBattTest",
    "C&ommands/B&attery autonomy test = ActionBattEnd",
    "C&ommands/Ba&ttery manual charge = ActionBattManualCharge",
    "C&ommands/-",
    "C&ommands/Test &panel = ActionTestPanel",
    "C&ommands/S&ynch power on = ActionRestore",
    "C&ommands/&Donwload event = ActionEventDownload",
    "C&ommands/-",
    "C&ommands/&History Reset >",
    "C&ommands/&History Reset/&History event reset = ActionResetEvent",
    "C&ommands/&History Reset/H&istory data reset = ActionResetData",
    "C&ommands/&History Reset/&Counters reset = ActionResetCounters",
    "C&ommands/&History Reset/&Timers reset = ActionResetTimers",
    "C&ommands/&History Reset/-",
    "C&ommands/&History Reset/T&otal history reset = ActionTotalReset",
    "C&ommands/-",
    "C&ommands/S&et Service Date >",
    "C&ommands/S&et Service Date/&First installation = ActionSetFirstInst",
    "C&ommands/S&et Service Date/&Last battery change = ActionSetLastBattery",
    "C&ommands/S&et Service Date/-",
    "C&ommands/S&et Service Date/&Service UPS alarm = ActionServiceAlarm",
    "C&ommands/S&et Service Date/S&ervice battery alarm = ActionBatteryAlarm",
    "C&ommands/-",
    "C&ommands/Set UPS time = ActionSetClock",
    "C&ommands/-",
    "C&ommands/UPS password >",
    "C&ommands/UPS password/Set UPS password = ActionSetPassword",
    "C&ommands/UPS password/Reset UPS password = ActionResetPassword",
    "&Password >",
    "&Password/&Service password = ActionServicePassword",
    "&Password/&Advanced service password = ActionAdvancedPassword",
    "&About >",
    "&About/&Help = ActionHelp",
};

// The shipped layout: the same lines without the hidden items, separators and submenus.
const QStringList kShippedTree = {
    "&File >",
    "&File/&New = ActionNew",
    "&File/&Open = ActionOpen",
    "&File/&Save = ActionSave",
    "&File/S&ave as... = ActionSaveAs",
    "&File/-",
    "&File/&Download = ActionDownload",
    "&File/&Upload = ActionUpload",
    "&File/Service &report... = ActionServiceReport",
    "&File/-",
    "&File/&Exit = ActionExit",
    "&Connection >",
    "&Connection/&Connect = ActionConnect",
    "&Connection/&Disconnect = ActionDisconnect",
    "&Connection/-",
    "&View >",
    "&View/&Settings = ActionSettings",
    "&View/S&tatistics = ActionStatistics",
    "&View/S&ervice date = ActionDate",
    "C&ommands >",
    "C&ommands/Battery Test = ActionBattTest",
    "C&ommands/-",
    "C&ommands/Test &panel = ActionTestPanel",
    "C&ommands/S&ynch power on = ActionRestore",
    "C&ommands/-",
    "C&ommands/Set UPS time = ActionSetClock",
    "&Password >",
    "&Password/&Service password = ActionServicePassword",
    "&About >",
    "&About/&Help = ActionHelp",
};

TEST(HiddenCommandsSetting, ReadsTheUiSectionOfTheSettingsFile) {
  QTemporaryDir dir;
  const std::string path = QDir(dir.path()).filePath("m.ini").toStdString();
  EXPECT_FALSE(ShowHiddenCommandsSetting(path));  // no file
  const std::pair<const char*, bool> cases[] = {
      {"true", true}, {"TRUE", true}, {"1", true},  {"yes", true},  {"on", true},
      {"false", false}, {"0", false}, {"", false},  {"maybe", false}};
  for (const auto& [value, expected] : cases) {
    IniFile ini;
    ini.Set("ui", "ShowHiddenCommands", value);
    ASSERT_TRUE(ini.Save(path));
    EXPECT_EQ(ShowHiddenCommandsSetting(path), expected) << value;
  }
  IniFile other;  // the key in another section does not count
  other.Set("", "ShowHiddenCommands", "true");
  ASSERT_TRUE(other.Save(path));
  EXPECT_FALSE(ShowHiddenCommandsSetting(path));
}

TEST(HiddenCommands, PlacesEveryHiddenActionWhereTheLayoutHasItAndChangesNoEnabling) {
  PrivateSettings settings;
  ScriptedPrompt prompt;
  FormConfigOptions options;
  options.prompt = &prompt;

  TFormConfig shipped(options);
  shipped.show();
  EXPECT_FALSE(shipped.ShowsHiddenCommands());
  EXPECT_EQ(MenuTree(shipped), kShippedTree);
  EXPECT_EQ(Toolbar(shipped),
            QStringList({"ActionNew", "ActionOpen", "ActionSave", "|", "ActionDownload",
                         "ActionUpload", "|", "ActionConnect", "ActionDisconnect", "|",
                         "ActionServicePassword"}));

  settings.Set("ui", "ShowHiddenCommands", "true");
  TFormConfig full(options);
  full.show();
  ASSERT_TRUE(full.ShowsHiddenCommands());
  EXPECT_EQ(MenuTree(full), kFullTree);
  EXPECT_EQ(Toolbar(full),
            QStringList({"ActionNew", "ActionOpen", "ActionSave", "|", "ActionDownload",
                         "ActionUpload", "|", "ActionConnect", "ActionDisconnect", "|",
                         "ActionServicePassword", "ActionAdvancedPassword"}));

  // The same actions: the full layout adds exactly the hidden ones, and the shipped tree is the
  // full tree without the hidden lines, in the same order.
  const auto all = testing::ActionStates(full);
  ASSERT_EQ(all.size(), testing::ActionStates(shipped).size());
  std::set<QString> hidden;
  for (const auto& [name, on] : all)
    if (full.Action(name)->property("hiddenPlace").toBool()) hidden.insert(name);
  EXPECT_EQ(hidden.size(), 25u);
  std::set<QString> names;
  for (const auto& [name, on] : all) names.insert(name);
  EXPECT_EQ(Placed(full), names);
  std::set<QString> shippedPlaced = Placed(shipped);
  for (const QString& name : names)
    EXPECT_EQ(shippedPlaced.count(name) == 1, hidden.count(name) == 0) << name.toStdString();

  // The enabling rules are the same either way, also at the advanced level.
  EXPECT_EQ(testing::ActionStates(full), testing::ActionStates(shipped));
  for (TFormConfig* form : {&shipped, &full}) {
    prompt.AnswerPassword(QString::fromLatin1(testing::kAdvancedPassword));
    form->ActionAdvancedPasswordExecute();
    ASSERT_EQ(form->AccessLevel(), 2);
  }
  EXPECT_EQ(testing::ActionStates(full), testing::ActionStates(shipped));
  full.Action(QStringLiteral("ActionComPort3"))->trigger();
  EXPECT_EQ(full.SelectedPort(), "COM3");
}

// Screenshots of the window and of every menu and submenu with the hidden commands shown, in
// the build folder (menus/), to be looked at.
TEST(HiddenCommands, ScreenshotsOfEveryMenu) {
  PrivateSettings settings;
  settings.Set("ui", "ShowHiddenCommands", "true");
  ScriptedPrompt prompt;
  FormConfigOptions options;
  options.prompt = &prompt;
  TFormConfig form(options);
  form.show();
  const QString folder = QStringLiteral(MARVOLEN_BUILD_DIR "/menus");
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(form.grab().save(folder + "/window.png"));
  int saved = 0;
  std::function<void(QMenu*, const QString&)> shoot = [&](QMenu* menu, const QString& name) {
    menu->popup(form.mapToGlobal(QPoint(10, 10)));
    QApplication::processEvents();
    const QString file = folder + "/menu_" + name + ".png";
    EXPECT_TRUE(menu->grab().save(file)) << file.toStdString();
    ++saved;
    for (QAction* a : menu->actions())
      if (a->menu() && a->isVisible())
        shoot(a->menu(), name + "_" + QString(a->text()).remove('&').remove(' '));
    menu->hide();
  };
  for (QAction* top : form.menuBar()->actions())
    shoot(top->menu(), QString(top->text()).remove('&'));
  EXPECT_EQ(saved, 10);  // six menus, four submenus
}

// ---- No action that does nothing ----

// Where an action is triggered: connected or not, the access level, a record set present.
struct Situation {
  bool connected = false;
  int level = 0;
  bool data = false;      // New first
  bool download = false;  // a download first (connected)
  bool comPort = false;   // a COM port chosen first (the start chooses USB)
};

// What a person can observe after triggering an action.
enum class Effect { Prompt, Dialog, StateChange, Request };

struct EffectRow {
  const char* action;
  Situation at;
  Effect effect;
};

const Situation kStart{};
const Situation kWithData{false, 0, true};
const Situation kConnected{true, 0, true};
const Situation kService{true, 1, true};
const Situation kAdvanced{true, 2, true};
const Situation kDownloaded{true, 0, false, true};

// Every action that can be enabled today, where it is enabled, and what it visibly does. An
// action whose handler lands gets its row here (the rule test below insists on it).
const EffectRow kEffects[] = {
    {"ActionNew", kStart, Effect::StateChange},            // "Default data", pages shown
    {"ActionOpen", kStart, Effect::Prompt},                // the open dialog
    {"ActionSave", kWithData, Effect::Prompt},             // no file yet: the save dialog
    {"ActionSaveAs", kWithData, Effect::Prompt},           // the save dialog
    {"ActionExit", kStart, Effect::StateChange},           // the window closes
    {"ActionDownload", kConnected, Effect::Prompt},        // the confirmation question
    {"ActionUpload", kConnected, Effect::Prompt},          // the confirmation question
    {"ActionServiceReport", kConnected, Effect::Dialog},   // the report's options
    {"ActionConnect", {false, 0, false, false, true}, Effect::Request},  // who is there?
    {"ActionDisconnect", kConnected, Effect::Request},     // logout
    {"ActionComPort1", kStart, Effect::StateChange},       // the selected port
    {"ActionComPort2", kStart, Effect::StateChange},
    {"ActionComPort3", kStart, Effect::StateChange},
    {"ActionComPort4", kStart, Effect::StateChange},
    {"ActionComPort5", kStart, Effect::StateChange},
    {"ActionComPort6", kStart, Effect::StateChange},
    {"ActionComPort7", kStart, Effect::StateChange},
    {"ActionComPort8", kStart, Effect::StateChange},
    {"ActionUsb", {false, 0, false, false, true}, Effect::StateChange},
    {"ActionServicePassword", kStart, Effect::Prompt},     // the password dialog
    {"ActionAdvancedPassword", kStart, Effect::Prompt},
    {"ActionHelp", kStart, Effect::Prompt},                // the manual, or why not
    {"ActionSettings", kDownloaded, Effect::Dialog},         // the set's nominal data
    {"ActionStatistics", kDownloaded, Effect::Dialog},       // the set's counters
    {"ActionDate", kDownloaded, Effect::Dialog},             // the set's service dates
    {"ActionBattTest", kConnected, Effect::Request},       // the test starts
    {"ActionTestPanel", kConnected, Effect::Request},
    {"ActionSetClock", kConnected, Effect::Dialog},        // the device clock
    {"ActionEventDownload", kConnected, Effect::Dialog},   // the event list
    {"ActionRestore", kService, Effect::Request},          // the status read first
    {"ActionBattEnd", kAdvanced, Effect::Dialog},          // the discharge test
    {"ActionBattManualCharge", kAdvanced, Effect::Dialog},
    {"ActionResetEvent", kAdvanced, Effect::Prompt},       // the question
    {"ActionResetData", kAdvanced, Effect::Prompt},
    {"ActionResetCounters", kAdvanced, Effect::Prompt},
    {"ActionResetTimers", kAdvanced, Effect::Prompt},
    {"ActionTotalReset", kAdvanced, Effect::Prompt},
    {"ActionSetFirstInst", kAdvanced, Effect::Dialog},     // the date entry
    {"ActionSetLastBattery", kAdvanced, Effect::Dialog},
    {"ActionServiceAlarm", kAdvanced, Effect::Dialog},     // the interval entry
    {"ActionBatteryAlarm", kAdvanced, Effect::Dialog},
    {"ActionSetPassword", kAdvanced, Effect::Prompt},      // the password dialog
    {"ActionResetPassword", kAdvanced, Effect::Prompt},    // the question
};

// The situations the rule test walks through: every combination of connection and level that
// the enabling rules tell apart, with and without a record set.
const Situation kSituations[] = {
    {false, 0, false}, {false, 2, true}, {true, 0, false}, {true, 1, true},
    {true, 2, true},   {true, 2, false, true},
};

class ActionTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SimConfig config = sim::SimConfig::Defaults();
    config.password = testing::DevicePassword(kDevicePassword);
    sim = std::make_unique<sim::PtySimulator>(std::move(config));
    ASSERT_TRUE(sim->Started()) << sim->Error();
    settings.Set("ports", "COM5", sim->Path());
  }
  void TearDown() override { form.reset(); }

  // A new window put in a situation; the prompts of getting there are forgotten.
  void Reach(const Situation& at) {
    form.reset();
    prompt = ScriptedPrompt();
    FormConfigOptions options;
    options.prompt = &prompt;
    options.linkTimings = testing::ShortTimings();
    form = std::make_unique<TFormConfig>(options);
    form->show();
    if (at.level > 0) {
      prompt.AnswerPassword(QString::fromLatin1(at.level == 2 ? testing::kAdvancedPassword
                                                               : testing::kServicePassword));
      if (at.level == 2) form->ActionAdvancedPasswordExecute();
      else form->ActionServicePasswordExecute();
      ASSERT_EQ(form->AccessLevel(), at.level);
    }
    if (at.data) form->ActionNewExecute();
    if (at.connected) {
      form->ActionComPort5Execute();
      prompt.AnswerPassword(QString::fromLatin1(kDevicePassword));
      form->ActionConnectExecute();
      ASSERT_TRUE(form->Connected()) << (prompt.Messages().empty()
                                             ? std::string()
                                             : prompt.Messages().back().toStdString());
      if (at.download) {
        prompt.answers.push_back(PromptAnswer::Yes);
        form->ActionDownloadExecute();
        ASSERT_EQ(form->Context().DataSource, DataSourceDevice);
      }
    }
    if (at.comPort) form->ActionComPort5Execute();
    prompt = ScriptedPrompt();
  }

  // The window's visible state, to tell a change.
  QStringList State() const {
    QStringList out;
    out << QString::number(form->Connected()) << QString::number(form->AccessLevel())
        << form->SelectedPort() << QString::number(form->Context().DataSource)
        << QString::number(form->isVisible()) << QString::number(form->PageControl1->isVisible())
        << form->LabelStatus->text() << form->LabelAccess->text() << form->LabelFile->text();
    for (const auto& [name, on] : testing::ActionStates(*form))
      out << name + QString::number(on) + QString::number(form->Action(name)->isChecked());
    return out;
  }

  // Triggers an action as a person does and tells what could be seen.
  std::set<Effect> Trigger(const QString& name) {
    std::set<Effect> seen;
    const QStringList before = State();
    const std::size_t requests = sim->Device().Requests().size();
    // A modal dialog of the handler's own is noted and closed, so the handler returns.
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        seen.insert(Effect::Dialog);
        modal->close();
      }
    });
    watch.start();
    form->Action(name)->trigger();
    watch.stop();
    sim->Device().WaitForRequests(requests + 1, 0.3);  // the simulator answers on its thread
    if (!prompt.records.empty()) seen.insert(Effect::Prompt);
    if (State() != before) seen.insert(Effect::StateChange);
    if (sim->Device().Requests().size() != requests) seen.insert(Effect::Request);
    return seen;
  }

  PrivateSettings settings;
  ScriptedPrompt prompt;
  std::unique_ptr<sim::PtySimulator> sim;
  std::unique_ptr<TFormConfig> form;
};

TEST_F(ActionTableTest, EveryActionInTheTableHasItsEffectWhereItIsEnabled) {
  // Help looks in an empty program folder, so no viewer is started by a test.
  QTemporaryDir programFolder;
  const std::string savedFolder = ProgramFolder();
  SetProgramFolder(programFolder.path().toStdString() + "/");
  for (const EffectRow& row : kEffects) {
    SCOPED_TRACE(row.action);
    Reach(row.at);
    ASSERT_TRUE(form->Action(QLatin1String(row.action))->isEnabled());
    const std::set<Effect> seen = Trigger(QLatin1String(row.action));
    EXPECT_EQ(seen.count(row.effect), 1u);
  }
  SetProgramFolder(savedFolder);
}

TEST_F(ActionTableTest, AnActionThatCanBeEnabledIsInTheTableAndOneWithoutAHandlerNeverIs) {
  std::set<QString> table;
  for (const EffectRow& row : kEffects) table.insert(QLatin1String(row.action));
  std::set<QString> everEnabled;
  for (const Situation& at : kSituations) {
    SCOPED_TRACE(::testing::Message() << "connected " << at.connected << " level " << at.level
                                      << " data " << at.data << " download " << at.download);
    Reach(at);
    for (const auto& [name, on] : testing::ActionStates(*form)) {
      if (!form->HasActionHandler(name)) {
        EXPECT_FALSE(on) << name.toStdString() << " has no handler yet is enabled";
        continue;
      }
      if (!on) continue;
      everEnabled.insert(name);
      EXPECT_EQ(table.count(name), 1u)
          << name.toStdString() << " can be enabled: it needs a row in the effect table";
    }
  }
  // Every row of the table names an action that some situation enables.
  for (const QString& name : table) EXPECT_EQ(everEnabled.count(name), 1u) << name.toStdString();
}

// The window's device commands are the catalogue's rows: each has its action with a handler,
// and in every situation the enabling rule asks what the row's link and level allow.
TEST_F(ActionTableTest, DeviceCommandsFollowTheirCatalogueRows) {
  for (const Situation& at : kSituations) {
    SCOPED_TRACE(::testing::Message() << "connected " << at.connected << " level " << at.level);
    Reach(at);
    for (const DeviceCommand& row : CommandCatalogue()) {
      if (!row.action) continue;
      SCOPED_TRACE(row.action);
      const QString name = QLatin1String(row.action);
      ASSERT_NE(form->Action(name), nullptr);
      EXPECT_TRUE(form->HasActionHandler(name));
      if (row.enabling != WindowEnabling::LinkAndLevel) continue;
      EXPECT_EQ(form->ActionRuleEnabled(name),
                CommandAllowed(row, at.connected, static_cast<AccessLevel>(at.level)));
    }
  }
}

TEST_F(ActionTableTest, AHandlerInstalledLaterFollowsTheRuleAndRemovingItDisablesTheAction) {
  Reach(kConnected);
  const QString name = QStringLiteral("ActionBattTest");  // enabled by a connection
  ASSERT_TRUE(form->ActionRuleEnabled(name));
  form->SetActionHandler(name, nullptr);
  EXPECT_FALSE(form->Action(name)->isEnabled());
  int ran = 0;
  form->SetActionHandler(name, [&] { ++ran; });
  EXPECT_TRUE(form->Action(name)->isEnabled());
  form->Action(name)->trigger();
  EXPECT_EQ(ran, 1);
  // The rule still rules: a disconnection disables it.
  form->ActionDisconnectExecute();
  EXPECT_FALSE(form->Action(name)->isEnabled());
  // An action the rule never enables stays disabled with a handler.
  form->SetActionHandler(QStringLiteral("ActionPrint"), [&] { ++ran; });
  EXPECT_FALSE(form->Action(QStringLiteral("ActionPrint"))->isEnabled());
}

}  // namespace
}  // namespace marvolen
