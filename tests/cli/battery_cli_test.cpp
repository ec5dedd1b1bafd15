// marvolen-cli's battery commands as a process: monitor, discharge-test and charge, against the
// simulated device on a real pty (in-process) and the upssim program with a faster battery.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/pty_carrier.h"
#include "sim/sim_device.h"
#include "tests/support/run_program.h"

namespace marvolen {
namespace {

std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t e = text.find(end, at);
    if (e == std::string::npos) {
      out.push_back(text.substr(at));
      break;
    }
    out.push_back(text.substr(at, e - at));
    at = e + end.size();
  }
  return out;
}

std::vector<std::string> Fields(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::stringstream s(line);
  std::string f;
  while (std::getline(s, f, sep)) out.push_back(f);
  return out;
}

std::string CodeOf(const Frame& f) { return f.size() >= 5 ? std::string(f.begin() + 3, f.begin() + 5) : ""; }

class BatteryCli : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/cli_battery_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The advanced service access password, stored as a hash in a private settings file.
    const RunResult set = Run({"set-access-password", "advanced", "--password-stdin"}, {}, "avanzato\n", false);
    ASSERT_EQ(set.exitCode, 0) << set.err;
  }
  void TearDown() override {
    sim_.reset();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void StartSim(sim::SimConfig config = sim::SimConfig::Defaults()) {
    config.baud = 1200;
    sim_ = std::make_unique<sim::PtySimulator>(std::move(config));
    ASSERT_TRUE(sim_->Started()) << sim_->Error();
  }
  RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                const std::string& input = {}, bool access = true) {
    if (sim_) sim_->Device().SetBaud(1200);
    RunOptions options;
    options.unsetEnv = {"MARVOLEN_DEVICE_PASSWORD", "MARVOLEN_ACCESS_PASSWORD"};
    options.env = {"MARVOLEN_SETTINGS=" + dir_ + "/marvolen.ini"};
    if (access) options.env.push_back("MARVOLEN_ACCESS_PASSWORD=avanzato");
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.input = input;
    return RunProgram(std::string(MARVOLEN_BIN_DIR) + "/marvolen-cli", args, dir_, options);
  }
  std::vector<std::string> Codes() {
    std::vector<std::string> out;
    for (const Frame& f : sim_->Device().Requests()) out.push_back(CodeOf(f));
    return out;
  }

  std::string dir_;
  std::unique_ptr<sim::PtySimulator> sim_;
};

TEST_F(BatteryCli, CommandsNeedTheAdvancedAccessPassword) {
  StartSim();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"monitor", "--count", "1"}, {"discharge-test"}, {"charge", "status"}}) {
    std::vector<std::string> full = args;
    full.insert(full.end(), {"--port", sim_->Path()});
    const RunResult denied = Run(full, {}, {}, false);
    EXPECT_EQ(denied.exitCode, 10) << args[0] << denied.err;
    const RunResult wrong = Run(full, {"MARVOLEN_ACCESS_PASSWORD=avanzatx"}, {}, false);
    EXPECT_EQ(wrong.exitCode, 10) << args[0] << wrong.err;
  }
  EXPECT_TRUE(sim_->Device().Requests().empty());
}

TEST_F(BatteryCli, MonitorWritesACsvThatParses) {
  StartSim();
  const std::string csv = Path("monitor.csv");
  const RunResult r = Run({"monitor", "--port", sim_->Path(), "--interval", "0.2", "--count", "3",
                           "--csv", csv});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = SplitLines(Slurp(csv), "\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Date,Time,Vbat+,Vbat-,Ibat+,Ibat-,OutLoad,BatCap,BatTime");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = Fields(lines[i], ',');
    ASSERT_EQ(f.size(), 9u) << lines[i];
    EXPECT_TRUE(std::regex_match(f[0], std::regex(R"(\d\d/\d\d/\d{4})"))) << f[0];
    EXPECT_TRUE(std::regex_match(f[1], std::regex(R"(\d\d:\d\d:\d\d)"))) << f[1];
    EXPECT_NEAR(std::stod(f[2]), 272.0, 0.01);
    EXPECT_NEAR(std::stod(f[3]), 271.6, 0.01);
    EXPECT_EQ(f[6], "35.3");
    EXPECT_EQ(std::stoi(f[7]), 100);
  }
  // Three samples on standard output under the header, and the session ended with the logout.
  EXPECT_EQ(SplitLines(r.out, "\n").size(), 4u) << r.out;
  // The logout may still be on its way through the pty when the process has ended.
  std::string last;
  for (int i = 0; i < 200; ++i) {
    const Frame f = sim_->Device().Requests().back();
    last = std::string(f.begin(), f.end());
    if (CodeOf(f) == "SL") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(last.substr(3, 14), "SL0:0000000000");
}

TEST_F(BatteryCli, ChargeStartStatusStopAndRefusedSettings) {
  StartSim();
  sim_->Device().ClearRequests();
  const RunResult bad = Run({"charge", "start", "--port", sim_->Path(), "--voltage", "301",
                             "--current", "12", "--hours", "48"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("Voltage value not ammissible!"), std::string::npos) << bad.err;
  const RunResult notNumber = Run({"charge", "start", "--port", sim_->Path(), "--voltage", "290",
                                   "--current", "12", "--hours", "4x"});
  EXPECT_EQ(notNumber.exitCode, 2);
  EXPECT_NE(notNumber.err.find("Time value not ammissible!"), std::string::npos) << notNumber.err;
  EXPECT_TRUE(sim_->Device().Requests().empty());

  const RunResult start = Run({"charge", "start", "--port", sim_->Path(), "--voltage", "290",
                               "--current", "12", "--hours", "48"});
  ASSERT_EQ(start.exitCode, 0) << start.err;
  EXPECT_TRUE(sim_->Device().ChargeRunning());
  bool sawStart = false;
  for (const Frame& f : sim_->Device().Requests())
    sawStart |= std::string(f.begin(), f.end()).substr(1, 15) == "01CF0913001220<";
  EXPECT_TRUE(sawStart);
  const RunResult status = Run({"charge", "status", "--port", sim_->Path()});
  ASSERT_EQ(status.exitCode, 0) << status.err;
  EXPECT_TRUE(std::regex_search(status.out, std::regex("Counter: 4[78]:[0-5]\\d:[0-5]\\d\n"))) << status.out;
  EXPECT_NE(status.out.find("Status: Running"), std::string::npos);
  EXPECT_NE(status.out.find("Ibat+: 2.4 A"), std::string::npos) << status.out;
  const RunResult stop = Run({"charge", "stop", "--port", sim_->Path()});
  ASSERT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_FALSE(sim_->Device().ChargeRunning());
  const RunResult idle = Run({"charge", "status", "--port", sim_->Path()});
  EXPECT_NE(idle.out.find("Counter: 00:00:00\nStatus: Stop\n"), std::string::npos) << idle.out;
  EXPECT_EQ(Run({"charge", "--port", sim_->Path()}).exitCode, 2);
}

// The whole test against upssim with a battery sixty times faster than the clock: the device
// ends the discharge after ten seconds and the record file has the window's format.
TEST_F(BatteryCli, DischargeTestAgainstUpssimUntilTheDeviceEndsIt) {
  const std::string link = Path("upssim-pty");
  const std::string simProgram = std::string(MARVOLEN_BIN_DIR) + "/upssim";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(devnull, STDOUT_FILENO);
    ::execl(simProgram.c_str(), simProgram.c_str(), "--link", link.c_str(), "--baud", "1200",
            "--no-password", "--time-scale", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  struct stat st {};
  for (int i = 0; i < 500 && ::lstat(link.c_str(), &st) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string record = Path("discharge.txt");
  const RunResult r = Run({"discharge-test", "--port", link, "--record", record});
  const RunResult again = Run({"discharge-test", "--port", link, "--record", record});
  const RunResult badMinutes = Run({"discharge-test", "--port", link, "--minutes", "2.5"});
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);

  ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("The device ended the test"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" Run "), std::string::npos) << r.out;
  EXPECT_EQ(again.exitCode, 9) << again.err;  // an existing record file is kept
  EXPECT_EQ(badMinutes.exitCode, 2);
  const std::string text = Slurp(record);
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  const std::vector<std::string> lines = SplitLines(text, "\r\n");
  // upssim's default series is the single-side layout: seven fields and the trailing TAB.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Date\tTime\tVbat+\tIbat+\tOutLoad\tBatCap\tBatTime");
  const std::regex shape(R"(\d\d/\d\d/\d{4}\t\d\d:\d\d:\d\d\t\d+\.\d\t(0\.0|18\.5)\t35\.3\t\d+\t\d+\t)");
  double last = 1000;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    ASSERT_TRUE(std::regex_match(lines[i], shape)) << lines[i];
    const std::vector<std::string> f = Fields(lines[i], '\t');
    EXPECT_EQ(f[3], i == 1 ? "0.0" : "18.5") << i;
    EXPECT_LE(std::stod(f[2]), last);
    last = std::stod(f[2]);
  }
  EXPECT_LT(last, 215.0);  // down to the low limit
}

}  // namespace
}  // namespace marvolen
