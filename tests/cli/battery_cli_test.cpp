// marvolen-cli's battery commands as a process: monitor, discharge-test and charge, against the
// simulated device on a real pty (in-process) and the upssim program with a faster battery.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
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

// marvolen-cli running in the background, its standard output and error read through pipes (so
// that a file size limit of the child touches only the files it writes itself), for a test that
// acts while the command runs: a signal, a closed output, a fault of the device.
class BackgroundRun {
 public:
  struct Options {
    std::vector<std::string> env;   // "NAME=value"
    std::vector<std::string> unset;
    long fileSizeLimit = -1;        // RLIMIT_FSIZE of the child (SIGXFSZ ignored), -1 none
  };
  BackgroundRun(const std::string& program, const std::vector<std::string>& args, const Options& o) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      for (const std::string& name : o.unset) ::unsetenv(name.c_str());
      for (const std::string& e : o.env) {
        const std::size_t eq = e.find('=');
        ::setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
      }
      const int devnull = ::open("/dev/null", O_RDONLY);
      ::dup2(devnull, STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      ::close(out[0]);
      ::close(err[0]);
      if (o.fileSizeLimit >= 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(o.fileSizeLimit), static_cast<rlim_t>(o.fileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
  }
  ~BackgroundRun() {
    if (pid_ > 0 && exitCode_ < 0) {
      ::kill(pid_, SIGKILL);
      Wait(5);
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
  }
  bool Started() const { return pid_ > 0; }
  // Reads what the child writes until standard output holds `text`; false after `seconds`.
  bool WaitForOutput(const std::string& text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (out_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= end || !Open()) return false;
      Pump(100);
    }
    return true;
  }
  void Signal(int signal) { ::kill(pid_, signal); }
  pid_t Pid() const { return pid_; }
  // The reader of standard output goes away, as a pager that was quit.
  void CloseOutput() {
    ::close(outFd_);
    outFd_ = -1;
  }
  // Waits for the end (killing the child after `seconds`); the exit code, 128 + signal when
  // killed.
  int Wait(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    for (;;) {
      Pump(50);
      if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
      if (std::chrono::steady_clock::now() >= end) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        timedOut_ = true;
        break;
      }
    }
    for (int i = 0; i < 100 && Open(); ++i) Pump(20);
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitCode_;
  }
  bool TimedOut() const { return timedOut_; }
  const std::string& Out() const { return out_; }
  const std::string& Err() const { return err_; }

 private:
  bool Open() const { return outFd_ >= 0 || errFd_ >= 0; }
  // Reads what arrives within the time; a pipe is closed at its end.
  void Pump(int timeoutMs) {
    pollfd fds[2];
    nfds_t n = 0;
    if (outFd_ >= 0) fds[n++] = {outFd_, POLLIN, 0};
    if (errFd_ >= 0) fds[n++] = {errFd_, POLLIN, 0};
    if (n == 0 || ::poll(fds, n, timeoutMs) <= 0) return;
    for (nfds_t i = 0; i < n; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const bool isOut = fds[i].fd == outFd_;
      char buf[4096];
      const ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        (isOut ? out_ : err_).append(buf, static_cast<std::size_t>(got));
      } else {
        ::close(fds[i].fd);
        (isOut ? outFd_ : errFd_) = -1;
      }
    }
  }

  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_, err_;
  int exitCode_ = -1;
  bool timedOut_ = false;
};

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
  // linkPath: a stable link to the pty that survives unplugging and replugging.
  void StartSim(sim::SimConfig config = sim::SimConfig::Defaults(), const std::string& linkPath = {}) {
    config.baud = 1200;
    sim_.reset();
    sim_ = std::make_unique<sim::PtySimulator>(std::move(config), linkPath);
    ASSERT_TRUE(sim_->Started()) << sim_->Error();
  }
  std::unique_ptr<BackgroundRun> Background(const std::vector<std::string>& args,
                                            long fileSizeLimit = -1,
                                            const std::vector<std::string>& env = {}) {
    if (sim_) sim_->Device().SetBaud(1200);
    BackgroundRun::Options o;
    o.unset = {"MARVOLEN_DEVICE_PASSWORD"};
    o.env = {"MARVOLEN_SETTINGS=" + dir_ + "/marvolen.ini", "MARVOLEN_ACCESS_PASSWORD=avanzato"};
    o.env.insert(o.env.end(), env.begin(), env.end());
    o.fileSizeLimit = fileSizeLimit;
    return std::make_unique<BackgroundRun>(std::string(MARVOLEN_BIN_DIR) + "/marvolen-cli", args, o);
  }
  bool Sent(const std::string& code) {
    for (const std::string& c : Codes())
      if (c == code) return true;
    return false;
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

// A signal while charge start or stop talks to the device: the request in flight is finished
// and the command says whether the change was made; a signal before it means nothing is sent.
TEST_F(BatteryCli, ASignalDuringChargeStartOrStopSaysWhetherTheChangeWasMade) {
  struct Case {
    const char* action;
    const char* signalAt;  // the request code whose answer brings the signal
    int signal;
    int exitCode;
    const char* said;
    bool runningAfter;
  };
  const Case cases[] = {
      {"start", "CF", SIGINT, 130, "interrupted (SIGINT) after the change was made", true},
      {"stop", "CF", SIGTERM, 143, "interrupted (SIGTERM) after the change was made", false},
      {"start", "GN", SIGHUP, 129, "interrupted (SIGHUP: the terminal hung up): nothing was sent", false},
  };
  StartSim();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.action) + " " + c.signalAt);
    if (std::string(c.action) == "stop") {
      ASSERT_EQ(Run({"charge", "start", "--port", sim_->Path(), "--voltage", "290", "--current", "12",
                     "--hours", "48"}).exitCode, 0);
    }
    ASSERT_EQ(sim_->Device().ChargeRunning(), std::string(c.action) == "stop");
    sim_->Device().ClearRequests();
    std::atomic<pid_t> child{0};
    std::atomic<bool> sent{false};
    sim_->Device().SetObserver([&](const Frame& request, const Frame&) {
      if (CodeOf(request) == c.signalAt && !sent.exchange(true) && child.load() > 0)
        ::kill(child.load(), c.signal);
    });
    std::vector<std::string> args{"charge", c.action, "--port", sim_->Path()};
    if (std::string(c.action) == "start")
      args.insert(args.end(), {"--voltage", "290", "--current", "12", "--hours", "48"});
    std::unique_ptr<BackgroundRun> run = Background(args);
    ASSERT_TRUE(run->Started());
    child = run->Pid();
    const int exitCode = run->Wait(30);
    sim_->Device().SetObserver({});
    ASSERT_TRUE(sent.load());
    EXPECT_EQ(exitCode, c.exitCode) << run->Err();
    EXPECT_NE(run->Err().find(c.said), std::string::npos) << run->Err();
    EXPECT_EQ(sim_->Device().ChargeRunning(), c.runningAfter);
    EXPECT_EQ(Sent("CF"), std::string(c.signalAt) == "CF");
  }
}

// Every way the command can be made to end while the test runs leaves the test stopped on the
// device, and a record file that holds only whole lines: a hangup of the terminal, SIGTERM, a
// reader of standard output that went away, and a record file that may not grow (a file size
// limit here, as a full disk).
TEST_F(BatteryCli, DischargeTestEndedFromOutsideStopsTheTestOnTheDevice) {
  struct Case {
    const char* name;
    int signal;          // sent once the test runs; 0: none
    bool closeOutput;    // the reader of standard output goes away once the test runs
    long fileSizeLimit;  // -1: none
    int exitCode;
    const char* message;  // on standard error
  };
  const Case cases[] = {
      {"hangup", SIGHUP, false, -1, 129, "ended by SIGHUP"},
      {"SIGTERM", SIGTERM, false, -1, 143, "ended by SIGTERM"},
      {"standard output closed", 0, true, -1, 9, "standard output: Broken pipe"},
      {"record file may not grow", 0, false, 300, 9, "': File too large; recording stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StartSim());
    const std::string record = Path("ended.txt");
    std::remove(record.c_str());
    auto run = Background({"discharge-test", "--port", sim_->Path(), "--record", record}, c.fileSizeLimit);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitForOutput(" Run ", 30)) << run->Out() << run->Err();
    if (c.signal != 0) run->Signal(c.signal);
    if (c.closeOutput) run->CloseOutput();
    const int code = run->Wait(60);
    EXPECT_FALSE(run->TimedOut());
    EXPECT_EQ(code, c.exitCode) << run->Err();
    EXPECT_NE(run->Err().find(c.message), std::string::npos) << run->Err();
    EXPECT_NE(run->Err().find("the battery test was stopped on the device"), std::string::npos)
        << run->Err();
    EXPECT_TRUE(Sent("TC"));
    EXPECT_EQ(sim_->Device().BatteryTest(), sim::TestState::Idle);
    // Whole lines only: the header and samples in the window's shape.
    const std::string text = Slurp(record);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    const std::vector<std::string> lines = SplitLines(text, "\r\n");
    const std::regex shape(R"(\d\d/\d\d/\d{4}\t\d\d:\d\d:\d\d\t\d+\.\d\t\d+\.\d\t35\.3\t\d+\t\d+\t)");
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_TRUE(std::regex_match(lines[i], shape)) << lines[i];
    if (c.fileSizeLimit > 0) {
      EXPECT_NE(run->Err().find(record), std::string::npos) << run->Err();
      EXPECT_LE(text.size(), static_cast<std::size_t>(c.fileSizeLimit));
      EXPECT_GT(text.size() + 60, static_cast<std::size_t>(c.fileSizeLimit));  // filled up
    }
  }
}

// Ctrl+C while the device is about to start the test: the start is cancelled on the device, as
// nobody watches the test once the command has ended.
TEST_F(BatteryCli, CtrlCWhileWaitingCancelsTheStartOnTheDevice) {
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.testStartDelaySeconds = 25;
  ASSERT_NO_FATAL_FAILURE(StartSim(config));
  auto run = Background({"discharge-test", "--port", sim_->Path()});
  ASSERT_TRUE(run->WaitForOutput(" Waiting ", 30)) << run->Out() << run->Err();
  ASSERT_EQ(sim_->Device().BatteryTest(), sim::TestState::Starting);
  run->Signal(SIGINT);
  EXPECT_EQ(run->Wait(30), 0) << run->Err();
  EXPECT_NE(run->Out().find("Stopped by the operator: Stop"), std::string::npos) << run->Out();
  EXPECT_TRUE(Sent("TC"));
  EXPECT_EQ(sim_->Device().BatteryTest(), sim::TestState::Idle);
}

// The link fails while the device runs the test: the command reconnects to stop it; a device
// that cannot be reached is named as possibly still running, with the command that stops it.
TEST_F(BatteryCli, LinkFailureDuringTheTestStopsItOrSaysHowTo) {
  // A device with a password, given in the environment: the command takes it once at start,
  // and connects again with it.
  const std::string link = Path("sim-link");
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.password = sim::EncodeDevicePassword("SECRET", 0x50, 0x07);
  ASSERT_NO_FATAL_FAILURE(StartSim(config, link));
  const std::vector<std::string> password = {"MARVOLEN_DEVICE_PASSWORD=SECRET"};
  {
    // Unplugged, plugged in again a few seconds later: the stop request reaches the device.
    auto run = Background({"discharge-test", "--port", link}, -1, password);
    ASSERT_TRUE(run->WaitForOutput(" Run ", 30)) << run->Out() << run->Err();
    sim_->Carrier().Unplug();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_TRUE(sim_->Carrier().Replug());
    EXPECT_EQ(run->Wait(90), 6) << run->Err();
    EXPECT_TRUE(std::regex_search(run->Err(), std::regex("Communication error: [012]"))) << run->Err();
    EXPECT_NE(run->Err().find("The device may still be running the battery test. Trying to reach it"),
              std::string::npos) << run->Err();
    EXPECT_NE(run->Err().find("the battery test was stopped on the device"), std::string::npos) << run->Err();
    EXPECT_EQ(sim_->Device().BatteryTest(), sim::TestState::Idle);
  }
  {
    // Gone for longer than the tries: the plain word and the way to stop it afterwards.
    sim_->Device().ClearRequests();
    auto run = Background({"discharge-test", "--port", link, "--stop-retry", "2"}, -1, password);
    ASSERT_TRUE(run->WaitForOutput(" Run ", 30)) << run->Out() << run->Err();
    sim_->Carrier().Unplug();
    EXPECT_EQ(run->Wait(60), 6) << run->Err();
    EXPECT_NE(run->Err().find("The device may still be running the battery test. Stop it with "
                              "\"marvolen-cli discharge-test --stop\""),
              std::string::npos) << run->Err();
    EXPECT_EQ(run->Err().find("stopped on the device"), std::string::npos) << run->Err();
    EXPECT_EQ(sim_->Device().BatteryTest(), sim::TestState::Running);
    EXPECT_FALSE(Sent("TC"));
  }
  ASSERT_TRUE(sim_->Carrier().Replug());
  const RunResult stop = Run({"discharge-test", "--stop", "--port", link}, password);
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_EQ(stop.out, "Battery test stopped\n");
  EXPECT_EQ(sim_->Device().BatteryTest(), sim::TestState::Idle);
  EXPECT_EQ(Run({"discharge-test", "--stop", "--minutes", "3", "--port", link}, password).exitCode, 2);

  // The short battery test stops the same way; without a test running, it says so.
  const RunResult started = Run({"battery-test", "--port", link}, password);
  ASSERT_EQ(started.exitCode, 0) << started.err;
  EXPECT_NE(sim_->Device().BatteryTest(), sim::TestState::Idle);
  const RunResult stopShort = Run({"battery-test", "--stop", "--port", link}, password);
  EXPECT_EQ(stopShort.exitCode, 0) << stopShort.err;
  EXPECT_EQ(sim_->Device().BatteryTest(), sim::TestState::Idle);
  const RunResult idle = Run({"battery-test", "--stop", "--port", link}, password);
  EXPECT_EQ(idle.exitCode, 0) << idle.err;
  EXPECT_EQ(idle.out, "No battery test was running; the stop request was sent all the same\n");
}

// Output files: an existing file is kept unless --force, only regular files are taken (a FIFO
// never blocks the command), and a file is created only once the device is connected, so a
// port that cannot be reached leaves an old file as it was.
TEST_F(BatteryCli, OutputFilesAreCheckedBeforeConnectingAndCreatedAfter) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  const std::string old = Path("old.csv");
  const std::string fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  const std::string port = sim_->Path();
  const Case cases[] = {
      {"monitor, existing file", {"monitor", "--port", port, "--count", "1", "--csv", old}, 9,
       "File already exist! Use --force to replace it."},
      {"monitor, port that cannot be reached",
       {"monitor", "--port", Path("no-such-tty"), "--count", "1", "--csv", old, "--force"}, 3,
       "Cannot open serial port"},
      {"monitor, FIFO", {"monitor", "--port", port, "--count", "1", "--csv", fifo, "--force"}, 9,
       "not a regular file (a FIFO)"},
      {"discharge-test, FIFO", {"discharge-test", "--port", port, "--record", fifo, "--force"}, 9,
       "not a regular file (a FIFO)"},
      {"discharge-test, existing file", {"discharge-test", "--port", port, "--record", old}, 9,
       "File already exist! Use --force to replace it."},
      {"discharge-test, no such folder",
       {"discharge-test", "--port", port, "--record", Path("none/x.txt")}, 9,
       "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream f(old, std::ios::binary | std::ios::trunc);
      f << "earlier samples\n";
    }
    sim_->Device().ClearRequests();
    auto run = Background(c.args);
    EXPECT_EQ(run->Wait(30), c.exitCode) << run->Err();
    EXPECT_FALSE(run->TimedOut());
    EXPECT_NE(run->Err().find(c.message), std::string::npos) << run->Err();
    EXPECT_TRUE(sim_->Device().Requests().empty());
    EXPECT_EQ(Slurp(old), "earlier samples\n");
  }
  // Replaced with --force once connected; a CSV file that may not grow ends the command with
  // its name and the reason, every line in it whole.
  auto run = Background({"monitor", "--port", port, "--interval", "0.2", "--count", "50", "--csv",
                         old, "--force"},
                        200);
  EXPECT_EQ(run->Wait(60), 9) << run->Err();
  EXPECT_NE(run->Err().find("cannot write '" + old + "': File too large; monitoring stopped"),
            std::string::npos) << run->Err();
  const std::string text = Slurp(old);
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.back(), '\n');
  const std::vector<std::string> lines = SplitLines(text, "\n");
  EXPECT_EQ(lines[0], "Date,Time,Vbat+,Vbat-,Ibat+,Ibat-,OutLoad,BatCap,BatTime");
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(Fields(lines[i], ',').size(), 9u) << lines[i];
  EXPECT_GT(lines.size(), 2u);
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
