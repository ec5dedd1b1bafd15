// marvolen-cli's service commands run as processes: against the simulated device on a real pty
// (so the device's memory can be checked after each command) and against the upssim program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/frames.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"
#include "tests/support/cli_fixture.h"

namespace marvolen {
namespace {

constexpr const char* kService = testing::kServicePassword;
constexpr const char* kAdvanced = testing::kAdvancedPassword;
// Requests of a connect to a device with a password, before a command's own: SB, GI, GN, the
// blank probe, the login, RA.
constexpr int kConnectRequests = 6;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
std::string Code(const Frame& f) { return f.size() >= 5 ? std::string(f.begin() + 3, f.begin() + 5) : ""; }

sim::SimConfig WithPassword(const std::string& text) {
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.password = sim::EncodeDevicePassword(text, 0x50, 0x07);
  config.baud = 1200;  // accepts the speed change: no probing time-out
  return config;
}

// The readable memory of a stopped process, region by region, from /proc/PID/mem; empty when
// this test may not read it. Regions larger than 64 MiB are passed over: the program's own
// data (heap, stack, environment, standard-input buffers) lies in far smaller ones, while the
// address sanitizer's shadow memory of a sanitizer build spans terabytes of reserved zeros.
std::string ProcessMemory(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
  if (!maps || mem < 0) return {};
  std::string image, line;
  while (std::getline(maps, line)) {
    unsigned long from = 0, to = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, perms) != 3 || perms[0] != 'r') continue;
    if (line.find("[vvar") != std::string::npos || line.find("[vsyscall]") != std::string::npos)
      continue;
    if (to - from > (64ul << 20)) continue;
    std::string region(to - from, '\0');
    const ssize_t n = ::pread(mem, &region[0], region.size(), static_cast<off_t>(from));
    if (n > 0) image.append(region, 0, static_cast<std::size_t>(n));
  }
  ::close(mem);
  return image;
}

// The address sanitizer's runtime reads the start-up environment (/proc/self/environ) into a
// buffer of its own before the program starts, out of the program's reach: in such a build a
// secret given in the environment is looked for only in the environment itself.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kRuntimeCopiesTheEnvironment = true;
#else
constexpr bool kRuntimeCopiesTheEnvironment = false;
#endif

// True when a process started by this test in `folder`, with core files allowed, leaves a core
// file there when it aborts: the system writes core files where a process runs.
bool SystemWritesCoreFiles(const std::string& folder) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_CORE, &unlimited);
    if (::chdir(folder.c_str()) != 0) ::_exit(1);
    ::abort();
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const bool dumped = WIFSIGNALED(status) && WCOREDUMP(status);
  std::system(("rm -f '" + folder + "'/core*").c_str());
  return dumped;
}

class ServiceCli : public testing::CliSettingsTest {
 protected:
  void TearDown() override {
    sim_.reset();
    CliSettingsTest::TearDown();
  }

  void StartSim(sim::SimConfig config = WithPassword("ZQ7XK2")) {
    sim_ = std::make_unique<sim::PtySimulator>(std::move(config));
    ASSERT_TRUE(sim_->Started()) << sim_->Error();
  }
  sim::SimDevice& Device() { return sim_->Device(); }

  // Runs the tool with the given standard input; the device is at 1200 baud and has no
  // requests recorded, as if freshly powered.
  RunResult Run(std::vector<std::string> args, const std::string& input,
                const std::vector<std::string>& env = {}) {
    if (sim_) {
      Device().SetBaud(1200);
      Device().ClearRequests();
      args.insert(args.end(), {"--port", sim_->Path()});
    }
    RunResult result = RunCli(args, CliOptions(env, input));
    // The logout gets no reply, so the tool may end before the device has read it; wait, so
    // that it does not count among the next run's requests.
    for (int i = 0; sim_ && i < 200 && Device().LoggedIn(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return result;
  }

  std::vector<std::string> Codes() {
    std::vector<std::string> out;
    for (const Frame& f : Device().Requests()) out.push_back(Code(f));
    return out;
  }
  // Command codes after the connect, without the final logout.
  std::vector<std::string> CommandCodes() {
    std::vector<std::string> all = Codes();
    if (all.size() <= static_cast<std::size_t>(kConnectRequests)) return {};
    std::vector<std::string> out(all.begin() + kConnectRequests, all.end());
    if (!out.empty() && out.back() == "SL") out.pop_back();
    return out;
  }

  std::unique_ptr<sim::PtySimulator> sim_;
};

TEST_F(ServiceCli, BatteryAndPanelTestNeedOnlyAConnection) {
  StartSim();
  RunResult r = Run({"battery-test", "--password-stdin"}, "ZQ7XK2\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "battery test started\n");
  EXPECT_NE(Device().BatteryTest(), sim::TestState::Idle);
  EXPECT_EQ(CommandCodes(), std::vector<std::string>{"TB"});
  // Then the logout, which gets no reply: the device may still be reading it.
  EXPECT_TRUE(Device().WaitForRequests(kConnectRequests + 2, 5.0));
  EXPECT_EQ(Codes().size(), static_cast<std::size_t>(kConnectRequests + 2));

  r = Run({"panel-test"}, "", {"MARVOLEN_DEVICE_PASSWORD=ZQ7XK2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Device().PanelTests(), 1);

  // A refusal is the lapsed login, not a silent success.
  Device().ClearRequests();
  Device().FailRefuse(kConnectRequests + 1);
  r = Run({"panel-test"}, "", {"MARVOLEN_DEVICE_PASSWORD=ZQ7XK2"});
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_TRUE(Contains(r.err, "Login Timeout! Connect again.")) << r.err;
  EXPECT_EQ(Device().PanelTests(), 1);
}

TEST_F(ServiceCli, PowerOnChecksTheStatusAndTheServiceLevel) {
  StartSim();
  const std::vector<std::string> env = {"MARVOLEN_DEVICE_PASSWORD=ZQ7XK2"};
  // Output on: refused after the status read, nothing else sent.
  RunResult r = Run({"power-on", "--delay", "30", "--access-password-stdin"}, "tecnico\n", env);
  EXPECT_EQ(r.exitCode, 11) << r.err;
  EXPECT_TRUE(Contains(r.err, "UPS is already powered on!")) << r.err;
  EXPECT_EQ(CommandCodes(), std::vector<std::string>{"RS"});

  // Output off: CR with the delay.
  Device().SetOutputOn(false);
  r = Run({"power-on", "--delay=30", "--access-password-stdin"}, "tecnico\n", env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(CommandCodes(), (std::vector<std::string>{"RS", "CR"}));
  const Frame cr = Device().Requests()[kConnectRequests + 1];
  EXPECT_EQ(std::string(cr.begin() + 7, cr.begin() + 15), "0000001>");
  EXPECT_FALSE(Device().OutputOn());  // in 30 minutes
  r = Run({"power-on", "--delay", "0", "--access-password-stdin"}, "avanzato\n", env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Device().OutputOn());

  // Refused before anything is sent: a bad delay, no or a wrong access password.
  Device().SetOutputOn(false);
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int exitCode;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"power-on", "--delay", "-1"}, "", 2, "Value incorrect"},
      {{"power-on", "--delay", "65536"}, "", 2, "Value incorrect"},
      {{"power-on", "--delay", "1.5"}, "", 2, "Value incorrect"},
      {{"power-on", "--delay", ""}, "", 2, "Value incorrect"},
      {{"power-on"}, "", 2, "--delay"},
      {{"power-on", "--delay", "5"}, "", 10, "access password"},
      {{"power-on", "--delay", "5", "--access-password-stdin"}, "wrongpw\n", 10, "wrong service"},
      {{"power-on", "--delay", "5", "--access-password-stdin"}, "", 10, "wrong service"},
  };
  for (const Case& c : cases) {
    r = Run(c.args, c.input, env);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back() << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_EQ(Device().RequestCount(), 0u) << c.args.back();
  }
}

TEST_F(ServiceCli, ResetErasesAtTheAdvancedLevelOnly) {
  StartSim();
  for (int n : {59, 60, 123, 124, 64, 65, 66, 67, 68, 69}) Device().SetRecord(n, 0x4321);
  const std::vector<std::string> env = {"MARVOLEN_DEVICE_PASSWORD=ZQ7XK2"};

  // The service level is not enough; no terminal and no --yes is refused; nothing is sent.
  RunResult r = Run({"reset", "counters", "--yes", "--access-password-stdin"}, "tecnico\n", env);
  EXPECT_EQ(r.exitCode, 10) << r.err;
  r = Run({"reset", "counters", "--access-password-stdin"}, "avanzato\n", env);
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_TRUE(Contains(r.err, "--yes")) << r.err;
  r = Run({"reset", "history", "--yes"}, "", env);
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_EQ(Device().RequestCount(), 0u);
  EXPECT_EQ(Device().Record(64), 0x4321);

  r = Run({"reset", "counters", "--yes", "--access-password-stdin"}, "avanzato\n", env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "counters erased\n");
  for (int n = 64; n <= 69; ++n) EXPECT_EQ(Device().Record(n), 0) << n;
  EXPECT_EQ(Device().Record(59), 0x4321);

  // Both passwords on standard input: the access password first, then the device's.
  r = Run({"reset", "all", "--yes", "--access-password-stdin", "--password-stdin"},
          "avanzato\nZQ7XK2\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "history event records erased\nhistory data records erased\ncounters erased\n"
                   "timers erased\n");
  EXPECT_EQ(Device().Record(59), 0x0100);
  EXPECT_EQ(Device().Record(124), 0x1000);
  EXPECT_EQ(Device().Word(0x204D), 0);
  EXPECT_EQ(CommandCodes().size(), 13u);

  // A refusal of the second event frame: the first word is written, nothing after it is sent.
  for (int n : {59, 60, 123, 124}) Device().SetRecord(n, 0x4321);
  Device().ClearRequests();
  Device().FailRefuse(kConnectRequests + 2);
  r = Run({"reset", "all", "--yes", "--access-password-stdin"}, "avanzato\n", env);
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_TRUE(Contains(r.err, "Login Timeout! Connect again.")) << r.err;
  EXPECT_EQ(Device().Record(59), 0x0100);
  EXPECT_EQ(Device().Record(60), 0x4321);
  EXPECT_EQ(Device().Record(123), 0x4321);
  EXPECT_EQ(CommandCodes(), (std::vector<std::string>{"SM", "SM"}));
}

TEST_F(ServiceCli, ASignalStopsAnErasureAfterTheFrameInFlight) {
  StartSim();
  for (int n : {59, 60, 123, 124, 64, 65}) Device().SetRecord(n, 0x4321);
  // SIGTERM while the device answers the first frame of the data erasure (the third frame of
  // "all"): that frame is finished, nothing after it is sent, and the line says so.
  Device().ClearRequests();
  Device().SetBaud(1200);
  std::atomic<pid_t> child{0};
  std::atomic<int> requests{0};
  Device().SetObserver([&](const Frame&, const Frame&) {
    if (++requests == kConnectRequests + 3) ::kill(child.load(), SIGTERM);
  });
  RunOptions options;
  options.unsetEnv = {"MARVOLEN_ACCESS_PASSWORD"};
  options.env = {"MARVOLEN_SETTINGS=" + settings_, "MARVOLEN_DEVICE_PASSWORD=ZQ7XK2"};
  options.input = "avanzato\n";
  child = StartProgram(std::string(MARVOLEN_BIN_DIR) + "/marvolen-cli",
                       {"reset", "all", "--yes", "--access-password-stdin", "--port", sim_->Path()},
                       dir_, options);
  const RunResult r = FinishProgram(child, dir_);
  Device().SetObserver({});
  EXPECT_EQ(r.exitCode, 143) << r.err;
  EXPECT_EQ(r.out, "history event records erased\n");
  EXPECT_TRUE(Contains(r.err, "interrupted (SIGTERM): history data records erased only in part "
                              "(1 of 2 frames sent)")) << r.err;
  EXPECT_EQ(Device().Record(59), 0x0100);
  EXPECT_EQ(Device().Record(60), 0x0100);
  EXPECT_EQ(Device().Record(123), 0x1000);
  EXPECT_EQ(Device().Record(124), 0x4321);
  EXPECT_EQ(Device().Record(64), 0x4321);
  EXPECT_EQ(CommandCodes(), (std::vector<std::string>{"SM", "SM", "SM"}));
}

TEST_F(ServiceCli, DevicePasswordSetAndReset) {
  StartSim();
  // Three lines: the access password, the login password, the new password.
  RunResult r = Run({"device-password", "set", "--access-password-stdin", "--password-stdin",
                     "--new-password-stdin"},
                    "avanzato\nZQ7XK2\nnewpass\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "UPS password changed\n");
  EXPECT_EQ(Device().StoredPassword(), sim::EncodeDevicePassword("NEWPAS", 0x50, 0x07));
  EXPECT_EQ(CommandCodes(), (std::vector<std::string>{"GI", "SM", "GM"}));

  const std::vector<std::string> env = {"MARVOLEN_DEVICE_PASSWORD=NEWPAS",
                                        "MARVOLEN_ACCESS_PASSWORD=avanzato"};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int refuseAt;  // 0: no fault; else the command's nth request (after the connect)
    bool written;  // the device stored the new password before the failure
    int exitCode;
    const char* message;
    std::vector<std::string> codes;
    int damageAt = 0;       // the reply to the command's nth request comes with a bad check value
    const char* mayHave = nullptr;  // the line that says the change may have been made
  };
  const std::vector<Case> cases = {
      {"too short", {"device-password", "set", "--new-password-stdin"}, "abcde\n", 0, false, 2,
       "UPS password must be 6 character long", {"GI"}},
      {"unsendable", {"device-password", "set", "--new-password-stdin"}, "\xC2\xB7" "ABCD\n", 0, false, 2,
       "UPS password contains a character", {"GI"}},
      {"write refused", {"device-password", "set", "--new-password-stdin"}, "other1\n", 2, false, 7,
       "Error in serial port communication", {"GI", "SM"}},
      {"read-back refused", {"device-password", "set", "--new-password-stdin"}, "other1\n", 3, true, 7,
       "Error in serial port communication", {"GI", "SM", "GM"}, 0,
       "UPS password may have been changed all the same"},
      {"reset refused", {"device-password", "reset", "--yes"}, "", 2, false, 7,
       "Error in serial port communication", {"GI", "SM"}},
      // The device stored the change but its answer was damaged: the user is told to try the
      // new password first.
      {"write answer damaged", {"device-password", "set", "--new-password-stdin"}, "other1\n", 0,
       true, 6, "Error in serial port communication", {"GI", "SM"}, 2,
       "UPS password may have been changed all the same: connect with the new password first"},
      {"read-back answer damaged", {"device-password", "set", "--new-password-stdin"}, "other1\n",
       0, true, 6, "Error in serial port communication", {"GI", "SM", "GM"}, 3,
       "UPS password may have been changed all the same"},
      {"reset answer damaged", {"device-password", "reset", "--yes"}, "", 0, false, 6,
       "Error in serial port communication", {"GI", "SM"}, 2,
       "UPS password may have been reset all the same: connect without a password first"},
      {"no terminal", {"device-password", "set"}, "other1\n", 0, false, 2, "--new-password-stdin", {}},
      {"argument", {"device-password", "set", "--new-password=other1"}, "", 0, false, 2,
       "never taken as an argument", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device().ClearRequests();
    if (c.refuseAt) Device().FailRefuse(kConnectRequests + c.refuseAt);
    if (c.damageAt) Device().FailBadCheck(kConnectRequests + c.damageAt);
    r = Run(c.args, c.input, env);
    Device().ClearFaults();
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    if (c.mayHave)
      EXPECT_TRUE(Contains(r.err, c.mayHave)) << r.err;
    else
      EXPECT_FALSE(Contains(r.err, "may have been")) << r.err;
    EXPECT_EQ(CommandCodes(), c.codes);
    if (c.args[1] == "reset" && c.damageAt)
      EXPECT_FALSE(Device().HasPassword());
    else
      EXPECT_EQ(Device().StoredPassword(),
                sim::EncodeDevicePassword(c.written ? "OTHER1" : "NEWPAS", 0x50, 0x07));
    Device().SetPassword(sim::EncodeDevicePassword("NEWPAS", 0x50, 0x07));
  }

  // The device keeps something else: "not changed".
  Device().SetObserver([this](const Frame& request, const Frame&) {
    if (Code(request) == "SM") Device().SetPassword(sim::EncodeDevicePassword("NEWPAS", 0x50, 0x07));
  });
  r = Run({"device-password", "set", "--new-password-stdin"}, "other1\n", env);
  Device().SetObserver({});
  EXPECT_EQ(r.exitCode, 11) << r.err;
  EXPECT_TRUE(Contains(r.err, "UPS password not changed")) << r.err;

  r = Run({"device-password", "reset", "--yes"}, "", env);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "UPS password resetted\n");
  EXPECT_FALSE(Device().HasPassword());

  // The login line is taken even when the device asks for no password: the new one is the
  // third line still.
  r = Run({"device-password", "set", "--access-password-stdin", "--password-stdin",
           "--new-password-stdin"},
          "avanzato\nNEWPAS\nfresh1\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Device().StoredPassword(), sim::EncodeDevicePassword("FRESH1", 0x50, 0x07));
}

// The device password of these tests is a text no library holds: the memory check reads every
// mapping, and ICU's data (mapped since marvolen-cli links Qt for its report) holds the word
// "SECRET".
TEST_F(ServiceCli, SecretsAreNeitherDumpedNorLeftInMemory) {
  // The three secrets of a password change, from standard input or from the environment. While
  // the device answers the read-back, the tool is stopped, its memory read as a core would
  // hold it, and then it is made to abort with core files allowed.
  StartSim();
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> env;
  };
  const std::vector<Case> cases = {
      {"standard input", "avanzato\nZQ7XK2\nnewpw7\n", {}},
      {"environment", "newpw7\n",
       {"MARVOLEN_ACCESS_PASSWORD=avanzato", "MARVOLEN_DEVICE_PASSWORD=ZQ7XK2"}},
  };
  const bool cores = SystemWritesCoreFiles(dir_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Device().SetPassword(sim::EncodeDevicePassword("ZQ7XK2", 0x50, 0x07));
    Device().SetBaud(1200);
    std::atomic<pid_t> child{0};
    std::atomic<bool> stopped{false};
    Device().SetObserver([&](const Frame& request, const Frame&) {
      if (Code(request) == "GM" && !stopped.exchange(true)) ::kill(child.load(), SIGSTOP);
    });
    const std::vector<std::string> args =
        c.env.empty() ? std::vector<std::string>{"device-password", "set", "--access-password-stdin",
                                                 "--password-stdin", "--new-password-stdin"}
                      : std::vector<std::string>{"device-password", "set", "--new-password-stdin"};
    RunOptions options;
    options.unsetEnv = {"MARVOLEN_DEVICE_PASSWORD", "MARVOLEN_ACCESS_PASSWORD"};
    options.env = {"MARVOLEN_SETTINGS=" + settings_};
    options.env.insert(options.env.end(), c.env.begin(), c.env.end());
    options.input = c.input;
    std::vector<std::string> full = args;
    full.insert(full.end(), {"--port", sim_->Path()});
    // Core files allowed and written into the scratch folder, as far as the tool lets them.
    rlimit old{};
    ::getrlimit(RLIMIT_CORE, &old);
    rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_CORE, &unlimited);
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
    child = StartProgram(std::string(MARVOLEN_BIN_DIR) + "/marvolen-cli", full, dir_, options);
    ASSERT_EQ(::chdir(here), 0);
    ::setrlimit(RLIMIT_CORE, &old);

    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child.load());
    Device().SetObserver({});
    ASSERT_TRUE(WIFSTOPPED(status)) << "the tool ended before the read-back: " << Slurp(dir_ + "/.err");
    const std::string memory = ProcessMemory(child);
    const std::string environment = Slurp("/proc/" + std::to_string(child.load()) + "/environ");
    ::kill(child, SIGABRT);
    ::kill(child, SIGCONT);
    ASSERT_EQ(::waitpid(child, &status, 0), child.load());
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_FALSE(WCOREDUMP(status));
    struct stat st;
    EXPECT_NE(::stat((dir_ + "/core").c_str(), &st), 0) << "a core file was written";
    if (!cores) std::printf("note: this system writes no core files; only the memory is checked\n");

    if (memory.empty()) {
      std::printf("note: the tool's memory cannot be read here (no ptrace capability)\n");
    } else {
      for (const char* secret : {"avanzato", "ZQ7XK2", "newpw7", "NEWPW7"}) {
        const bool fromEnvironment =
            !c.env.empty() && (std::string(secret) == "avanzato" || std::string(secret) == "ZQ7XK2");
        if (fromEnvironment && kRuntimeCopiesTheEnvironment) continue;
        EXPECT_EQ(memory.find(secret), std::string::npos) << secret << " is in the memory";
      }
    }
    EXPECT_NE(environment.find("MARVOLEN_SETTINGS="), std::string::npos) << "environment not read";
    for (const char* secret : {"avanzato", "ZQ7XK2"})
      EXPECT_EQ(environment.find(secret), std::string::npos) << secret << " is in the environment";
    std::system(("rm -f '" + dir_ + "'/core*").c_str());
  }
}

TEST_F(ServiceCli, CpsWordingOfThePasswordMessages) {
  sim::SimConfig config = WithPassword("ZQ7XK2");
  config.SetCps(true);
  StartSim(config);
  const RunResult r = Run({"device-password", "reset", "--yes", "--access-password-stdin"},
                          "avanzato\n", {"MARVOLEN_DEVICE_PASSWORD=ZQ7XK2"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "CPS password resetted\n");

  // At a terminal the new password is asked once the device is connected, in the device's
  // word, and written.
  Device().SetBaud(1200);
  Device().ClearRequests();
  RunOptions options;
  options.unsetEnv = {"MARVOLEN_DEVICE_PASSWORD", "MARVOLEN_ACCESS_PASSWORD"};
  options.env = {"MARVOLEN_SETTINGS=" + settings_, "MARVOLEN_ACCESS_PASSWORD=avanzato"};
  const RunResult typed =
      RunOnTerminal(std::string(MARVOLEN_BIN_DIR) + "/marvolen-cli",
                    {"device-password", "set", "--port", sim_->Path()}, dir_, "password: ",
                    {"cpspw1", "cpspw1"}, options);
  ASSERT_EQ(typed.exitCode, 0) << typed.err;
  EXPECT_TRUE(Contains(typed.err, "Insert 6 character CPS password: ")) << typed.err;
  EXPECT_FALSE(Contains(typed.err, "UPS")) << typed.err;
  EXPECT_EQ(typed.out, "CPS password changed\n");
  EXPECT_EQ(Device().StoredPassword(), sim::EncodeDevicePassword("CPSPW1", 0x50, 0x07));
}

// The upssim program as a separate process, the tool against it. The device refuses the speed
// change, so every run finds it at 1200 baud at once.
TEST_F(ServiceCli, AgainstTheUpssimProgram) {
  const std::string link = dir_ + "/ups";
  const std::string program = std::string(MARVOLEN_BIN_DIR) + "/upssim";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(devnull, STDOUT_FILENO);
    ::execl(program.c_str(), program.c_str(), "--link", link.c_str(), "--baud", "1200",
            "--no-sb", "--password", "ZQ7XK2", "--output-off", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  struct stat st {};
  for (int i = 0; i < 500 && ::lstat(link.c_str(), &st) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::vector<std::string> env = {"MARVOLEN_DEVICE_PASSWORD=ZQ7XK2",
                                        "MARVOLEN_ACCESS_PASSWORD=avanzato"};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--port", link});
    RunOptions options;
    options.unsetEnv = {"MARVOLEN_DEVICE_PASSWORD", "MARVOLEN_ACCESS_PASSWORD"};
    options.env = env;
    options.env.push_back("MARVOLEN_SETTINGS=" + settings_);
    return RunProgram(std::string(MARVOLEN_BIN_DIR) + "/marvolen-cli", args, dir_, options);
  };
  const RunResult powerOn = run({"power-on", "--delay", "0"});
  const RunResult again = run({"power-on", "--delay", "0"});
  const RunResult battery = run({"battery-test"});
  const RunResult reset = run({"reset", "all", "--yes"});
  const RunResult password = run({"device-password", "reset", "--yes"});
  const RunResult noPassword = run({"panel-test"});  // the device now has none
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);

  EXPECT_EQ(powerOn.exitCode, 0) << powerOn.err;
  EXPECT_EQ(again.exitCode, 11) << again.err;
  EXPECT_TRUE(Contains(again.err, "UPS is already powered on!")) << again.err;
  EXPECT_EQ(battery.exitCode, 0) << battery.err;
  EXPECT_EQ(reset.exitCode, 0) << reset.err;
  EXPECT_EQ(password.exitCode, 0) << password.err;
  EXPECT_EQ(noPassword.exitCode, 0) << noPassword.err;
}

}  // namespace
}  // namespace marvolen
