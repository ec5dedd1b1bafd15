// Fixture of the configuration flow tests: a main window with a scripted prompt, an active
// window on the offscreen platform (so focus moves run the editor's exit handling), a folder for
// files, and the simulated device on a pty reached as COM5 through the tool settings file.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/form_config.h"
#include "base/tool_settings.h"
#include "config/kdx_file.h"
#include "config/record_set.h"
#include "editor/config_editor.h"
#include "editor/editor_pages.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/short_timings.h"
#include "tests/support/test_settings.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace marvolen::flows {

using marvolen::testing::ScriptedPrompt;

using testing::SettingsPath;

using testing::ShortTimings;

// Two-letter code of a request frame, and the record number of a GM or SM request (the two
// nibble characters after "10").
inline std::string CodeOf(const Frame& f) {
  return f.size() >= 5 ? std::string(f.begin() + 3, f.begin() + 5) : std::string();
}
inline int RecordOf(const Frame& f) {
  if (f.size() < 11) return -1;
  return (f[9] - 0x30) * 16 + (f[10] - 0x30);
}
// Value written by an SM request.
inline int ValueOf(const Frame& f) {
  if (f.size() < 15) return -1;
  int v = 0;
  for (int i = 11; i < 15; ++i) v = v * 16 + (f[static_cast<std::size_t>(i)] - 0x30);
  return v;
}

class FlowsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  void TearDown() override {
    form.reset();
    sim.reset();
  }

  void MakeForm(const std::string& startupFile = {}) {
    form.reset();
    FormConfigOptions options;
    options.prompt = &prompt;
    options.startupFile = startupFile;
    options.linkTimings = ShortTimings();
    options.clock = [this] { return now; };
    options.localTime = [] {
      std::tm t{};
      t.tm_year = 2025 - 1900;
      t.tm_mon = 6 - 1;
      t.tm_mday = 17;
      t.tm_hour = 10;
      return t;
    };
    form = std::make_unique<TFormConfig>(options);
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }

  void StartSim(sim::SimConfig config) {
    sim = std::make_unique<sim::PtySimulator>(std::move(config));
    ASSERT_TRUE(sim->Started()) << sim->Error();
    IniFile ini;
    ASSERT_TRUE(ini.Load(SettingsPath()));
    ini.Set("ports", "COM5", sim->Path());
    ASSERT_TRUE(ini.Save(SettingsPath()));
  }

  void Connect() {
    form->ActionComPort5Execute();
    form->ActionConnectExecute();
    ASSERT_TRUE(form->Connected()) << (prompt.Messages().empty() ? "" : prompt.Messages().back().toStdString());
  }

  EditorPages& Pages() { return form->Editor()->Pages(); }
  ConfigRecordSet& Records() { return form->Records(); }
  ConfigContext& Context() { return form->Context(); }

  // A record set in the window as a file of that product and series would give it, without the
  // file: defaults, the product's lists, the test's changes, the show step.
  void Load(int series, std::uint8_t kind, const std::function<void(ConfigRecordSet&)>& tweak = {},
            std::uint16_t batteryVolts = 240) {
    ApplyDefaults(Records(), series);
    Context().ModelSeries = series;
    Context().NominalBatteryVoltage = batteryVolts;
    Context().ModelSubtype = 0;
    // A technician's session: the service level, as after the service password.
    form->ApplyAccessLevel(1);
    if (kind == ProductCps)
      form->Editor()->FillCpsVariantLists();
    else
      form->Editor()->FillUpsVariantLists();
    if (tweak) tweak(Records());
    form->ShowPageControl();
    form->Editor()->ShowRecords();
  }

  std::string Path(const char* name) const { return dir.filePath(QLatin1String(name)).toStdString(); }

  // A configuration file of the built-in defaults with changes.
  std::string WriteFile(const char* name, int series, bool cps,
                        const std::function<void(ConfigRecordSet&)>& tweak = {}) {
    ConfigRecordSet set;
    ApplyDefaults(set, series);
    set.identity.SetCode("FILE-CODE");
    set.identity.SetModel("File model");
    set.identity.upsType = cps ? kCpsUpsType : 1;
    set[ModelCode] = series == 2 ? 0x2300 : 0x2100;
    if (tweak) tweak(set);
    const std::string path = Path(name);
    EXPECT_TRUE(WriteKdxFile(path, set, KdxSaveTime{}).ok());
    return path;
  }

  static ConfigRecordSet ReadFile(const std::string& path) {
    ConfigRecordSet set;
    ConfigContext ctx;
    EXPECT_TRUE(ReadKdxFile(path, set, ctx).ok()) << path;
    return set;
  }

  // Requests the device received with a given code, in order.
  std::vector<Frame> Requests(const char* code) const {
    std::vector<Frame> out;
    for (const Frame& f : sim->Device().Requests())
      if (CodeOf(f) == code) out.push_back(f);
    return out;
  }
  std::vector<int> WrittenRecords() const {
    std::vector<int> out;
    for (const Frame& f : Requests("SM")) out.push_back(RecordOf(f));
    return out;
  }

  QString FocusName() const {
    QWidget* w = form->focusWidget();
    return w ? w->objectName() : QString();
  }

  // The user clicks the tab of another page.
  void ClickTab(int index) {
    QTabBar* bar = form->PageControl1->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
  }

  // The user leaves an edit: focus in, then to another control.
  void Leave(QWidget* edit, QWidget* next) {
    // A progress dialog may have taken the activation on this platform.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    edit->setFocus(Qt::TabFocusReason);
    next->setFocus(Qt::TabFocusReason);
  }

  QTemporaryDir dir;
  ScriptedPrompt prompt;
  std::unique_ptr<sim::PtySimulator> sim;
  std::unique_ptr<TFormConfig> form;
  std::time_t now = 1700000000;
};

}  // namespace marvolen::flows
