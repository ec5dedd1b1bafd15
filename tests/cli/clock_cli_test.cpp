// marvolen-cli's clock and service bookkeeping commands as processes: against the simulated
// device on a real pty (in-process simulator, and the upssim program), with the access-level
// gate of the service commands, the value checks before anything is sent, and the exit codes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "config/kdx_file.h"
#include "config/record_set.h"
#include "link/frames.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"
#include "tests/support/cli_fixture.h"

namespace marvolen {
namespace {

// Drives the clock, service-alarm, install-date, statistics and identity commands and checks both
// what the tool prints and which requests the device received. StartSim creates an in-process
// simulator in sim_; while it exists, Run resets its speed and adds its port to the arguments.
// DataOf then filters the device's request log by command code, so tests call ClearRequests before
// a step whose traffic they count. Tests without a simulator work on files or pass their own
// --port. Exit codes seen here are 2 for usage, 6 for communication, 9 for files and 10 for
// refused access.
constexpr const char* kService = testing::kServicePassword;
constexpr const char* kAdvanced = testing::kAdvancedPassword;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
// The result is a string of its own, so it stays valid after the frame is gone.
std::string Data(const Frame& f) { return std::string(FrameData(f.data(), f.size())); }

class ClockCli : public testing::CliSettingsTest {
 protected:
  // The simulator is stopped first, while what the base fixture set up is still there.
  void TearDown() override {
    sim_.reset();
    CliSettingsTest::TearDown();
  }

  // This returns void because ASSERT_TRUE can leave only a void function. With the clock fixed at
  // 5000.0, a time that was just set reads back to the exact second.
  void StartSim() {
    sim::SimConfig config = sim::SimConfig::Defaults();
    config.baud = 1200;
    config.clock = [] { return 5000.0; };  // the device clock stands still
    sim_ = std::make_unique<sim::PtySimulator>(std::move(config));
    ASSERT_TRUE(sim_->Started()) << sim_->Error();
  }
  sim::SimDevice& Device() { return sim_->Device(); }

  // args is taken by value because the port is appended to it. An earlier run may have left the
  // device at another speed, so it goes back to 1200 baud before the tool connects.
  RunResult Run(std::vector<std::string> args, const std::string& input = {},
                const std::vector<std::string>& env = {}) {
    if (sim_) {
      Device().SetBaud(1200);
      args.push_back("--port");
      args.push_back(sim_->Path());
    }
    return RunCli(args, CliOptions(env, input));
  }

  // Data of the requests of one command code the device received.
  std::vector<std::string> DataOf(const std::string& code) {
    // The command code sits in bytes 3 and 4 of a frame. Results keep the order in which the
    // requests arrived, which the exact comparisons in the tests rely on.
    std::vector<std::string> out;
    for (const Frame& f : Device().Requests())
      if (std::string(f.begin() + 3, f.begin() + 5) == code) out.push_back(Data(f));
    return out;
  }

  // Null means that no simulator is running; Run then adds no --port, and Device() must not be
  // called.
  std::unique_ptr<sim::PtySimulator> sim_;
};

TEST_F(ClockCli, ClockPrintsSetsAndWritesTheMissingFirstInstallationDate) {
  StartSim();
  // 0xFFFF in both halves marks the first installation date as unset. Reading the clock leaves it
  // so; setting the clock fills it in.
  Device().SetRecord(169, 0xFFFF);
  Device().SetRecord(170, 0xFFFF);
  RunResult r = Run({"clock"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "Device time: ")) << r.out;
  EXPECT_TRUE(DataOf("ST").empty());

  Device().ClearRequests();
  r = Run({"clock", "--set", "25/12/20 10:20:30"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // ST carries day, month, two-digit year, hours, minutes and seconds without separators. The year
  // typed as 20 is shown as 2020 in the output.
  EXPECT_EQ(DataOf("ST"), std::vector<std::string>{"251220102030"});
  EXPECT_TRUE(Contains(r.out, "Device time: 25/12/2020 10:20:30")) << r.out;
  // Records 169/170 were both unset: today's date went there.
  EXPECT_EQ(DataOf("SM").size(), 2u);
  EXPECT_NE(Device().Record(169), 0xFFFF);
  // The day is in the high byte of record 170 and the low byte is zero. Today's date differs from
  // run to run, so the test checks the form and not the value.
  EXPECT_EQ(Device().Record(170) & 0xFF, 0);
  EXPECT_TRUE(Contains(r.out, "First installation date written: ")) << r.out;

  // A date already there stays; --sync sends the PC's time.
  Device().ClearRequests();
  // This run depends on the one before it, which wrote records 169 and 170.
  r = Run({"clock", "--sync"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(DataOf("ST").size(), 1u);
  EXPECT_TRUE(DataOf("SM").empty());

  // Unreadable entries: nothing is sent.
  Device().ClearRequests();
  // In turn: no time, wrong separators, hour 24, month 13 and a year past the accepted range.
  for (const char* bad : {"25/12/2020", "25-12-2020 10:00:00", "25/12/2020 24:00:00",
                          "10/13/2020 10:00:00", "01/01/2039 00:00:00"}) {
    r = Run({"clock", "--set", bad});
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_TRUE(Contains(r.err, "Bad date format")) << r.err;
  }
  r = Run({"clock", "--sync", "--set", "25/12/2020 10:00:00"});
  EXPECT_EQ(r.exitCode, 2);
  // The log was cleared before the loop, so this covers the five bad dates and the conflicting
  // options together.
  EXPECT_EQ(Device().RequestCount(), 0u);
}

TEST_F(ClockCli, ServiceCommandsNeedTheAdvancedAccessPassword) {
  StartSim();
  // A case offers the password on standard input, in the environment or not at all. stdinOption
  // adds the switch that makes the tool read it from standard input.
  struct Case {
    std::string input;
    std::vector<std::string> env;
    bool stdinOption;
    int exitCode;
  } cases[] = {
      {"", {}, false, 10},                                            // none given, no terminal
      {"wrong\n", {}, true, 10},
      {std::string(kService) + "\n", {}, true, 10},                   // level 1 is not enough
      {"", {std::string("MARVOLEN_ACCESS_PASSWORD=") + kService}, false, 10},
      {std::string(kAdvanced) + "\n", {}, true, 0},
      {"", {std::string("MARVOLEN_ACCESS_PASSWORD=") + kAdvanced}, false, 0},
  };
  for (const Case& c : cases) {
    // args is a copy, so the option appended below does not carry over to the next case.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"service-alarm", "ups"},
          std::vector<std::string>{"install-date", "battery", "07/03/2021"}}) {
      Device().ClearRequests();
      if (c.stdinOption) args.push_back("--access-password-stdin");
      const RunResult r = Run(args, c.input, c.env);
      EXPECT_EQ(r.exitCode, c.exitCode) << args[0] << " " << c.input << r.err;
      if (c.exitCode != 0) {
        // Zero requests means that access is refused before the tool even connects, not merely
        // before it writes.
        EXPECT_EQ(Device().RequestCount(), 0u) << args[0];
      }
    }
  }
  // The clock is open to every level, as in the window.
  EXPECT_EQ(Run({"clock"}).exitCode, 0);
}

TEST_F(ClockCli, ServiceAlarmReadsWritesAndRefusesBadMonths) {
  StartSim();
  const std::string access = std::string(kAdvanced) + "\n";
  // The record counts hours, with a month taken as 30 days or 720 hours: 36 * 720 = 25920.
  Device().SetRecord(180, 25920);
  RunResult r = Run({"service-alarm", "ups", "--access-password-stdin"}, access);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Service UPS alarm: 36 months 0 days\n");

  r = Run({"service-alarm", "ups", "--months", "90", "--access-password-stdin"}, access);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Device().Record(180), 64800);
  // 90 * 720 = 64800 = 0xFD20. Digits above 9 are sent as the characters that follow '9' in ASCII,
  // from ':' for 10 to '?' for 15. So ";4" is 0xB4, record 180, and "?=20" is 0xFD20.
  EXPECT_EQ(DataOf("SM"), std::vector<std::string>{"10;4?=20"});
  EXPECT_EQ(r.out, "Service UPS alarm: 90 months 0 days\n");

  Device().SetRecord(181, 1000);
  Device().ClearRequests();
  r = Run({"service-alarm", "battery", "--off", "--access-password-stdin"}, access);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(DataOf("SM"), std::vector<std::string>{"10;5????"});
  EXPECT_EQ(r.out, "Service battery alarm: off\n");

  Device().ClearRequests();
  for (const char* months : {"91", "-1", "1.5", "x", ""}) {
    // The value is joined with '=' so that "-1" cannot be taken for an option and the empty string
    // still arrives as a value.
    r = Run({"service-alarm", "ups", std::string("--months=") + months, "--access-password-stdin"}, access);
    EXPECT_EQ(r.exitCode, 2) << months;
    // *months is the terminating zero for the empty string, which selects the other message.
    EXPECT_TRUE(Contains(r.err, *months ? "Maximum months are 90!" : "The field is empty"))
        << months << ": " << r.err;
  }
  EXPECT_EQ(Run({"service-alarm", "other", "--access-password-stdin"}, access).exitCode, 2);
  EXPECT_EQ(Device().RequestCount(), 0u);

  // A write that gets no answer: disconnect, then the message.
  Device().FailNoReplyToCode("SM");
  r = Run({"service-alarm", "ups", "--months", "12", "--access-password-stdin"}, access);
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_TRUE(Contains(r.err, "Communication error: 2")) << r.err;
  Device().FailNoReplyToCode("");
}

TEST_F(ClockCli, InstallDateWritesTheNormalisedDate) {
  StartSim();
  const std::string access = std::string(kAdvanced) + "\n";
  RunResult r = Run({"install-date", "first", "31/02/2021", "--access-password-stdin"}, access);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "First installation: 03/03/2021\n");
  // February 2021 has 28 days, so day 31 runs on to 3 March. ":9" and "::" are records 169 and
  // 170, holding 0x2103 and 0x0300. The outer parentheses keep the macro from splitting the list
  // at its comma.
  EXPECT_EQ(DataOf("SM"), (std::vector<std::string>{"10:92103", "10::0300"}));
  r = Run({"install-date", "battery", "07/03/2021", "--access-password-stdin"}, access);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Device().Record(171), 0x2103);
  EXPECT_EQ(Device().Record(172), 0x0700);

  Device().ClearRequests();
  // A day past the end of its month is carried over, as above, but month 13 and years outside the
  // range are refused.
  for (const char* bad : {"07-03-2021", "07/13/2021", "01/01/1999", "01/01/2039"}) {
    r = Run({"install-date", "first", bad, "--access-password-stdin"}, access);
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_TRUE(Contains(r.err, "Bad date format")) << r.err;
  }
  EXPECT_EQ(Device().RequestCount(), 0u);
}

TEST_F(ClockCli, StatisticsAndIdentityOfAFile) {
  ConfigRecordSet set;
  set.FillFF();
  // Records 73 and 72 are the high and low word of a count of minutes: 0x00010010 = 65552 = 1092 *
  // 60 + 32.
  set[72] = 0x0010;
  set[73] = 0x0001;
  set[ReducedPowerVaLow] = 0x86A0;
  set[ReducedPowerVaHigh] = 0x0001;
  set[BatteryVoltage] = 240;
  set.identity.SetModel("Marvolen SIM 10K");
  set.identity.upsType = 6;
  set.identity.ioConfiguration = 1;
  // With 0 stored here, the 20 expected below agrees with the battery voltage: 240 V in blocks of
  // 12 V.
  set.identity.batteriesPerBench = 0;
  const std::string file = dir_ + "/stats.kdx";
  ASSERT_TRUE(WriteKdxFile(file, set, LocalSaveTime()).ok());

  RunResult r = Run({"statistics", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "Total working time: 1092h 32m\n")) << r.out;
  // This counter was left at 0xFFFF by FillFF and is printed as a plain number, not as unset.
  EXPECT_TRUE(Contains(r.out, "Nr. battery working: 65535\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Work time with load > 75%: ")) << r.out;

  r = Run({"identity", file});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "UPS model: Marvolen SIM 10K\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Nominal power (VA): 100000\n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Batteries number for bench: 20\n")) << r.out;
  // Type 6 has no text, so the label is printed with nothing after it.
  EXPECT_TRUE(Contains(r.out, "UPS type: \n")) << r.out;
  EXPECT_TRUE(Contains(r.out, "I/O configuration: Monophase/Monophase\n")) << r.out;

  EXPECT_EQ(Run({"statistics", dir_ + "/missing.kdx"}).exitCode, 9);
  EXPECT_EQ(Run({"identity"}).exitCode, 2);
}

// The same readouts from the connected device: only reads (GI, GE, GM) reach it, and the text
// is the one the file form prints for a file holding what the device holds.
TEST_F(ClockCli, StatisticsAndIdentityFromTheDevice) {
  StartSim();
  Device().SetRecord(64, 7);
  Device().SetRecord(69, 0xFFFF);
  Device().SetRecord(72, 0x0010);
  Device().SetRecord(73, 0x0001);
  Device().SetRecord(ReducedPowerVaLow, 0x86A0);
  Device().SetRecord(ReducedPowerVaHigh, 0x0001);
  Device().SetRecord(BatteryVoltage, 240);
  // The nominal capacity is the sum of the internal and external values: 7 + 40 = 47 Ah.
  Device().SetRecord(InternalCapacity, 7);
  Device().SetRecord(ExternalCapacity, 40);

  Device().ClearRequests();
  const RunResult stats = Run({"statistics", "--device"});
  ASSERT_EQ(stats.exitCode, 0) << stats.err;
  EXPECT_TRUE(Contains(stats.out, "Nr. battery working: 7\n")) << stats.out;
  EXPECT_TRUE(Contains(stats.out, "Locks due to overtemperature: 65535\n")) << stats.out;
  EXPECT_TRUE(Contains(stats.out, "Total working time: 1092h 32m\n")) << stats.out;
  // Reading exactly twelve records shows that the command fetches what it prints and not the whole
  // configuration.
  EXPECT_EQ(DataOf("GM").size(), 12u);
  EXPECT_TRUE(DataOf("SM").empty());

  Device().ClearRequests();
  const RunResult id = Run({"identity", "--device"});
  ASSERT_EQ(id.exitCode, 0) << id.err;
  EXPECT_TRUE(Contains(id.out, "UPS model: Marvolen SIM 10K\n")) << id.out;
  EXPECT_TRUE(Contains(id.out, "UPS code: MVS-0001")) << id.out;
  EXPECT_TRUE(Contains(id.out, "Firmware version (DSP): DSP2.1 01A3F\n")) << id.out;
  EXPECT_TRUE(Contains(id.out, "Nominal power (VA): 100000\n")) << id.out;
  EXPECT_TRUE(Contains(id.out, "Nominal battery capacity (Ah): 47\n")) << id.out;
  EXPECT_TRUE(Contains(id.out, "Batteries number for bench: 20\n")) << id.out;
  EXPECT_TRUE(Contains(id.out, "UPS type: Line Interactive with Step-Wave Output\n")) << id.out;
  EXPECT_EQ(DataOf("GM").size(), 7u);
  EXPECT_EQ(DataOf("GE").size(), 1u);
  EXPECT_TRUE(DataOf("SM").empty());

  // The file form of what was downloaded prints the same text.
  const std::string file = dir_ + "/device.kdx";
  // The simulator still runs here, so Run adds its port. The records are the ones the two readouts
  // above were made from, which is why the texts can be compared in full.
  ASSERT_EQ(Run({"download", file}).exitCode, 0);
  sim_.reset();  // no --port for the file forms
  EXPECT_EQ(Run({"statistics", file}).out, stats.out);
  EXPECT_EQ(Run({"identity", file}).out, id.out);
}

TEST_F(ClockCli, DeviceReadoutsReportAFailedExchange) {
  StartSim();
  Device().FailNoReplyToCode("GM");
  const RunResult r = Run({"identity", "--device"});
  EXPECT_EQ(r.exitCode, 6) << r.err;
  EXPECT_TRUE(Contains(r.err, "Communication error: 2")) << r.err;
  // A readout that breaks off prints nothing, not even the lines it already has values for.
  EXPECT_TRUE(r.out.empty()) << r.out;
  // A file and --device together, or --device with a file name, is a usage error.
  EXPECT_EQ(Run({"statistics", "--device", dir_ + "/x.kdx"}).exitCode, 2);
}

TEST_F(ClockCli, UpssimProgramClockAndServiceAlarm) {
  const std::string link = dir_ + "/ups";
  const std::string sim = std::string(MARVOLEN_BIN_DIR) + "/upssim";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, STDIN_FILENO);
    ::dup2(devnull, STDOUT_FILENO);
    ::execl(sim.c_str(), sim.c_str(), "--link", link.c_str(), "--baud", "1200", "--no-password",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  struct stat st {};
  // The link appears once the simulator is ready to be opened by name. lstat looks at the link
  // itself, and the wait ends after 500 * 10 ms, about 5 seconds, at the latest.
  for (int i = 0; i < 500 && ::lstat(link.c_str(), &st) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  // sim_ is null in this test, so Run adds no port and each call names the link itself.
  const RunResult set = Run({"clock", "--port", link, "--set", "25/12/2020 10:20:30"});
  const RunResult read = Run({"clock", "--port", link});
  const RunResult alarm = Run({"service-alarm", "battery", "--port", link, "--months", "24",
                               "--access-password-stdin"},
                              std::string(kAdvanced) + "\n");
  const RunResult denied = Run({"install-date", "first", "07/03/2021", "--port", link});
  ::kill(pid, SIGTERM);
  // The simulator is stopped and reaped before the first ASSERT, so a failed check cannot leave it
  // running.
  int status = 0;
  ::waitpid(pid, &status, 0);

  ASSERT_EQ(set.exitCode, 0) << set.err;
  // This clock runs, so the seconds cannot be foretold; the prefix accepts 10:20 to 10:29.
  EXPECT_TRUE(Contains(set.out, "Device time: 25/12/2020 10:2")) << set.out;
  ASSERT_EQ(read.exitCode, 0) << read.err;
  // The device clock runs on from the time it was given.
  EXPECT_TRUE(Contains(read.out, "Device time: 25/12/2020 10:2")) << read.out;
  ASSERT_EQ(alarm.exitCode, 0) << alarm.err;
  EXPECT_EQ(alarm.out, "Service battery alarm: 24 months 0 days\n");
  EXPECT_EQ(denied.exitCode, 10);
}

}  // namespace
}  // namespace marvolen
