// One connect, two front ends: each scenario runs once through the window (its password dialog
// answered by the scripted prompt) and once through marvolen-cli as a process (its password on a
// terminal or in the environment), against the same simulated device on a real pty. Both must
// end the same way, with the same message, and neither may send a logout after a failed connect.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>

#include "app/form_config.h"
#include "base/tool_settings.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/short_timings.h"

namespace marvolen {
namespace {

using testing::ScriptedPrompt;

using testing::ShortTimings;

struct Scenario {
  const char* name;
  // The device.
  const char* password;          // nullptr: none
  char probeRefusal = 0;         // a device without password refuses the blank probe so
  int refuseNth = 0;             // refuse the nth request (with reason refuseReason)
  char refuseReason = '3';
  bool silent = false;           // no answer at any speed
  // What is typed, in order.
  std::vector<std::string> typed;
  // The outcome both front ends must show.
  bool connected;
  std::vector<std::string> messages;  // the system's messages, in order
};

const Scenario kScenarios[] = {
    {"NoPassword", nullptr, 0, 0, '3', false, {}, true, {}},
    {"WrongThenRight", "KESTRA", 0, 0, '3', false, {"WRONG1", "KESTRA"}, true,
     {"UPS password is wrong"}},
    {"EightCharactersGiveTheFirstSix", "KESTRA", 0, 0, '3', false, {"KESTRA99"}, true, {}},
    {"SilentDevice", nullptr, 0, 0, '3', true, {}, false, {"Cannot open serial port"}},
    // SB at 1200 is lost at the device's 9600 baud; SB at 9600 is request 1, GI request 2.
    {"RefusedIdentification", nullptr, 0, 2, '3', false, {}, false, {"Connection failed!"}},
    {"BlankProbeRefused1", nullptr, '1', 0, '3', false, {}, true, {}},
    {"BlankProbeRefused2", nullptr, '2', 0, '3', false, {}, true, {}},
    {"BlankProbeRefused6", "KESTRA", 0, 0, '3', false, {"KESTRA"}, true, {}},
    // SB, GI, GN, then the blank probe as request 4, refused for another reason.
    {"BlankProbeRefusedOtherwise", nullptr, 0, 4, '4', false, {}, false, {"Connection failed!"}},
};

class ConnectFrontEnds : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    settingsPath = QDir(dir.path()).filePath("marvolen.ini").toStdString();
  }
  void TearDown() override { setenv("MARVOLEN_SETTINGS", testing::SettingsPath().c_str(), 1); }

  void StartDevice() {
    const Scenario& s = GetParam();
    sim::SimConfig config = sim::SimConfig::Defaults();
    if (s.password) config.password = testing::DevicePassword(s.password);
    config.probeRefusalReason = s.probeRefusal;
    if (s.silent) config.baud = 19200;
    sim = std::make_unique<sim::PtySimulator>(config);
    ASSERT_TRUE(sim->Started()) << sim->Error();
    if (s.silent) sim->Device().FailNoReplyToCode("GI");
    if (s.refuseNth) sim->Device().FailRefuse(s.refuseNth, s.refuseReason);
    IniFile ini;
    ini.Set("ports", "COM5", sim->Path());
    ASSERT_TRUE(ini.Save(settingsPath));
    setenv("MARVOLEN_SETTINGS", settingsPath.c_str(), 1);
  }

  // Logouts the device received (SL with ten "0").
  int Logouts() const {
    int n = 0;
    for (const Frame& f : sim->Device().Requests()) {
      const std::string t(f.begin(), f.end());
      if (t.size() == 22 && t.substr(3, 2) == "SL" && t.substr(7, 10) == "0000000000") ++n;
    }
    return n;
  }
  // The last login with a typed password: its six password bytes.
  std::string LastLoginBytes() const {
    std::string last;
    for (const Frame& f : sim->Device().Requests()) {
      const std::string t(f.begin(), f.end());
      if (t.size() == 22 && t.substr(3, 2) == "SL" && t.substr(7, 4) == "3001" &&
          t.substr(11, 6) != "      ")
        last = t.substr(11, 6);
    }
    return last;
  }

  QTemporaryDir dir;
  std::string settingsPath;
  std::unique_ptr<sim::PtySimulator> sim;
};

std::string Expected(const std::string& text) {
  const sim::PasswordBytes b = testing::DevicePassword(text.substr(0, 6));
  return std::string(b.begin(), b.end());
}

TEST_P(ConnectFrontEnds, WindowAndCommandLineEndTheSameWay) {
  const Scenario& s = GetParam();

  // ---- The window.
  StartDevice();
  ScriptedPrompt prompt;
  for (const std::string& t : s.typed) prompt.AnswerPassword(QString::fromStdString(t));
  std::time_t now = 1700000000;
  FormConfigOptions options;
  options.prompt = &prompt;
  options.linkTimings = ShortTimings();
  options.clock = [&now] { return now; };
  {
    TFormConfig form(options);
    form.show();
    form.ActionComPort5Execute();
    form.ActionConnectExecute();
    EXPECT_EQ(form.Connected(), s.connected);
    std::vector<std::string> shown;
    for (const QString& m : prompt.Messages()) shown.push_back(m.section(QLatin1Char('\n'), 0, 0).toStdString());
    EXPECT_EQ(shown, s.messages) << "window";
    EXPECT_EQ(prompt.Count(ScriptedPrompt::Kind::Password), static_cast<int>(s.typed.size()));
    if (!s.typed.empty() && s.connected) {
      EXPECT_EQ(LastLoginBytes(), Expected(s.typed.back()));
    }
    if (!s.connected) {
      EXPECT_EQ(Logouts(), 0) << "window sent a logout after a failed connect";
    }
    form.ActionDisconnectExecute();
  }

  // ---- marvolen-cli, against a fresh device in the same state.
  sim.reset();
  StartDevice();
  const std::string cli = std::string(MARVOLEN_BIN_DIR) + "/marvolen-cli";
  RunOptions run;
  run.unsetEnv = {"MARVOLEN_DEVICE_PASSWORD"};
  run.env = {"MARVOLEN_SETTINGS=" + settingsPath};
  const std::vector<std::string> args = {"identify", "--port", "COM5"};
  const std::string scratch = dir.path().toStdString();
  // Several attempts need a person at a terminal; one comes from the environment as well.
  const RunResult r = s.typed.size() > 1
                          ? RunOnTerminal(cli, args, scratch, "Insert 6 character UPS password: ",
                                          s.typed, run)
                          : [&] {
                              RunOptions once = run;
                              if (!s.typed.empty())
                                once.env.push_back("MARVOLEN_DEVICE_PASSWORD=" + s.typed[0]);
                              return RunProgram(cli, args, scratch, once);
                            }();
  EXPECT_EQ(r.exitCode == 0, s.connected) << r.err;
  std::size_t from = 0;
  for (const std::string& m : s.messages) {
    const std::size_t at = r.err.find("marvolen-cli: " + m, from);
    EXPECT_NE(at, std::string::npos) << "command line lacks \"" << m << "\" in: " << r.err;
    if (at != std::string::npos) from = at + m.size();
  }
  if (s.connected) {
    EXPECT_NE(r.out.find("UPS Code: MVS-0001"), std::string::npos) << r.out;
    if (!s.typed.empty()) {
      EXPECT_EQ(LastLoginBytes(), Expected(s.typed.back()));
    }
  } else {
    EXPECT_EQ(Logouts(), 0) << "command line sent a logout after a failed connect";
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ConnectFrontEnds, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace marvolen
