// marvolen-cli's --json output as a script reads it: the real program against the simulated
// device on a real pty, every object parsed back with nlohmann::json and its fields checked
// against what the simulator holds; errors stay on standard error with their exit codes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/record_fields.h"
#include "config/record_set.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"
#include "tests/support/cli_fixture.h"

namespace marvolen {
namespace {

using nlohmann::json;

using testing::kAdvancedPassword;

// Splits at each line feed. A final line feed adds no empty entry, so "a\n" gives one line and
// "a\n\nb" gives three, the middle one empty; empty text gives none. The counts checked below rely
// on this.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    out.push_back(text.substr(start, end - start));
    // The last line may lack a line feed. Stopping here matters, because npos + 1 wraps to 0 and
    // the loop would start over for ever.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// The one object of a command's standard output: exactly one line that parses.
json OneObject(const RunResult& r) {
  // The checks here are EXPECT, since gtest's ASSERT macros only work in functions that return
  // void. The early return below keeps lines[0] from being read when the program printed nothing.
  const std::vector<std::string> lines = Lines(r.out);
  EXPECT_EQ(lines.size(), 1u) << r.out;
  if (lines.empty()) return json();
  // With exceptions switched off, bad JSON gives a discarded value instead of a throw. That value
  // is not an object, so the next check reports it together with the line.
  json value = json::parse(lines[0], nullptr, false);
  EXPECT_TRUE(value.is_object()) << lines[0];
  return value;
}

// Each test gets its own simulator, started in SetUp and dropped in TearDown, so records, events
// and faults set by one test don't reach the next. Within a test the device keeps its state
// between runs, which several tests use on purpose.
class JsonCli : public testing::CliSettingsTest {
 protected:
  void SetUp() override {
    CliSettingsTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so the failure has to be
    // asked for here before going on.
    if (HasFatalFailure()) return;
    sim::SimConfig config = sim::SimConfig::Defaults();
    config.baud = 1200;
    // With a fixed time source a clock that was set reads back to the same second, however long
    // the commands take.
    config.clock = [] { return 5000.0; };  // the device clock stands still
    sim_ = std::make_unique<sim::PtySimulator>(std::move(config));
    ASSERT_TRUE(sim_->Started()) << sim_->Error();
  }
  void TearDown() override {
    // The simulator goes before the base fixture is torn down, the reverse of the order in SetUp.
    sim_.reset();
    CliSettingsTest::TearDown();
  }

  sim::SimDevice& Device() { return sim_->Device(); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs marvolen-cli; a device command gets the simulator's port.
  RunResult Run(std::vector<std::string> args, bool device = true, const std::string& input = {}) {
    // With device false the arguments stay as given: for the file forms, and for cases that bring
    // their own --port or need none.
    if (device) {
      // Each device run starts at the rate the simulator was configured with, whatever the run
      // before left set.
      Device().SetBaud(1200);
      args.push_back("--port");
      args.push_back(sim_->Path());
    }
    // The data folder lies inside the test's own directory, so a run writes nothing to the user's
    // data folder.
    return RunCli(args, CliOptions({"XDG_DATA_HOME=" + dir_ + "/data"}, input));
  }

  std::unique_ptr<sim::PtySimulator> sim_;
};

// Statistics and identification values the simulator holds for the readouts below.
void PutKnownReadouts(sim::SimDevice& device) {
  device.SetRecord(fields::kBatteryWorkCount.record, 4321);
  device.SetRecord(fields::kOverloadLockCount.record, 7);
  // Values wider than 16 bits are spread over a low and a high record: 2 x 65536 + 16 = 131088
  // minutes.
  device.SetRecord(fields::kTotalWorkTime.low, 16);
  device.SetRecord(fields::kTotalWorkTime.high, 2);  // 2 x 65536 + 16 minutes
  // 1 x 65536 + 4464 = 70000. A reader that dropped the high record would show 4464, so the check
  // on the VA value covers both halves.
  device.SetRecord(fields::kReducedPowerVa.low, 4464);
  device.SetRecord(fields::kReducedPowerVa.high, 1);  // 70000 VA
  // The two capacities differ so that swapped fields would be noticed; their sum, 9 + 7 = 16, is
  // what identity must give as the battery capacity.
  device.SetRecord(InternalCapacity, 9);
  device.SetRecord(ExternalCapacity, 7);
}

// One table of commands runs in order against one simulator. The order matters: "clock, read only"
// expects the time and the installation date that "clock --set" left in the device.
TEST_F(JsonCli, DeviceCommandsPrintObjectsThatParseBack) {
  PutKnownReadouts(Device());
  // 0xFFFF in both records stands for a date never written, which makes the first clock --set fill
  // it in.
  Device().SetRecord(FirstInstallDate, 0xFFFF);
  Device().SetRecord(FirstInstallDateDay, 0xFFFF);
  // 25920 / 720 = 36 months with nothing left over, hence 0 days in the expected object.
  Device().SetRecord(180, 25920);   // UPS service alarm: 36 months
  Device().SetRecord(181, 0xFFFF);  // battery service alarm: off
  // Two events around an empty slot (code 255): code, state, month, year, hour, day, s, min.
  Device().SetEvents({{178, 0, 0x12, 0x20, 0x10, 0x25, 0x30, 0x20},
                      {255, 0, 0, 0, 0, 0, 0, 0},
                      {24, 1, 0x01, 0x21, 0x23, 0x02, 0x59, 0x58}});
  // The line feed ends the password line that the program reads from its standard input.
  const std::string access = std::string(kAdvancedPassword) + "\n";
  const std::string port = sim_->Path();

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::function<void(const json&)> check;
  } cases[] = {
      {"identify", {"identify", "--json"}, "",
       [&](const json& j) {
         EXPECT_EQ(j["port"], port);
         // The padding blanks belong to the value: the JSON passes the text on at its full width,
         // untrimmed.
         EXPECT_EQ(j["code"], "MVS-0001        ");
         EXPECT_EQ(j["model"], "Marvolen SIM 10K");
         EXPECT_EQ(j["firmware"], "01.08.02    ");
         EXPECT_EQ(j["dsp_firmware"], "DSP2.1 01A3F");
         EXPECT_EQ(j["io_configuration"], 1);
         EXPECT_EQ(j["ups_type"], 1);
         EXPECT_EQ(j["product"], "UPS");
         EXPECT_EQ(j["battery_benches"], 1);
         // The 0 is handed on as reported; identity, further down, works out a number in its
         // place.
         EXPECT_EQ(j["batteries_per_bench"], 0);
         EXPECT_EQ(j["model_series"], 1);
         EXPECT_EQ(j["nominal_battery_voltage_v"], 240);
       }},
      {"clock --set", {"clock", "--json", "--set", "25/12/20 10:20:30"}, "",
       [](const json& j) {
         // The command was given the two-digit year 20; both output forms carry 2020.
         EXPECT_EQ(j["device_time"], "25/12/2020 10:20:30");
         EXPECT_EQ(j["device_time_iso"], "2020-12-25T10:20:30");
         EXPECT_EQ(j["year"], 2020);
         EXPECT_EQ(j["month"], 12);
         EXPECT_EQ(j["day"], 25);
         EXPECT_EQ(j["hour"], 10);
         EXPECT_EQ(j["minute"], 20);
         EXPECT_EQ(j["second"], 30);
         EXPECT_EQ(j["clock_set"], true);
         // The device had no first-installation date: today's was written.
         ASSERT_TRUE(j["first_installation_written"].is_string()) << j;
         // The date depends on the day the test runs, so only its form can be checked.
         EXPECT_TRUE(std::regex_match(j["first_installation_written"].get<std::string>(),
                                      std::regex(R"(\d\d/\d\d/\d{4})")));
       }},
      {"clock, read only", {"clock", "--json"}, "",
       [](const json& j) {
         EXPECT_EQ(j["device_time_iso"], "2020-12-25T10:20:30");
         EXPECT_EQ(j["clock_set"], false);
         // The case before has already written the date, so there is nothing to report and the
         // field is null, not left out.
         EXPECT_TRUE(j["first_installation_written"].is_null());
       }},
      {"statistics --device", {"statistics", "--device", "--json"}, "",
       [](const json& j) {
         EXPECT_EQ(j["source"], "device");
         EXPECT_EQ(j["battery_work_count"], 4321);
         EXPECT_EQ(j["overload_lock_count"], 7);
         // The test sets no value for this counter, so only its type is checked: a whole number
         // without a sign.
         EXPECT_TRUE(j["bypass_work_count"].is_number_unsigned());
         EXPECT_TRUE(j["short_circuit_lock_count"].is_number_unsigned());
         EXPECT_TRUE(j["overtemperature_lock_count"].is_number_unsigned());
         EXPECT_TRUE(j["other_lock_count"].is_number_unsigned());
         EXPECT_EQ(j["total_work_time_min"], 2 * 65536 + 16);
         EXPECT_TRUE(j["battery_work_time_min"].is_number_unsigned());
         EXPECT_TRUE(j["high_load_work_time_min"].is_number_unsigned());
         // The raw records are keyed by record number as text; 64 holds the battery count set
         // above and 73 the high half of the total work time.
         EXPECT_EQ(j["records"]["64"], 4321);
         EXPECT_EQ(j["records"]["73"], 2);
         EXPECT_EQ(j["records"].size(), 12u);
       }},
      {"identity --device", {"identity", "--device", "--json"}, "",
       [](const json& j) {
         EXPECT_EQ(j["source"], "device");
         EXPECT_EQ(j["model"], "Marvolen SIM 10K");
         EXPECT_EQ(j["code"], "MVS-0001        ");
         EXPECT_EQ(j["dsp_firmware"], "DSP2.1 01A3F");
         EXPECT_EQ(j["reduced_power_va"], 70000);
         EXPECT_TRUE(j["reduced_power_w"].is_number_unsigned());
         EXPECT_EQ(j["battery_capacity_ah"], 16);
         EXPECT_EQ(j["internal_capacity_ah"], 9);
         EXPECT_EQ(j["external_capacity_ah"], 7);
         EXPECT_EQ(j["battery_voltage_v"], 240);
         EXPECT_EQ(j["ups_type"], 1);
         EXPECT_EQ(j["ups_type_text"], "Line Interactive with Step-Wave Output");
         EXPECT_EQ(j["io_configuration"], 1);
         EXPECT_EQ(j["io_configuration_text"], "Monophase/Monophase");
         // The identity reports none: one 12 V block per 12 V of the 240 V battery.
         EXPECT_EQ(j["batteries_per_bench"], 20);
         EXPECT_EQ(j["battery_benches"], 1);
         EXPECT_EQ(j["records"]["57"], 1);
         EXPECT_EQ(j["records"]["3"], 240);
       }},
      {"events", {"events", "--json"}, "",
       [](const json& j) {
         EXPECT_EQ(j["complete"], true);
         // Three slots were loaded, but the empty one is not counted.
         EXPECT_EQ(j["count"], 2);
         const json& events = j["events"];
         ASSERT_EQ(events.size(), 2u) << j;
         EXPECT_EQ(events[0]["nr"], 0);
         // The event bytes hold decimal digits in hex form: day 0x25, month 0x12 and year 0x20
         // read as 25/12/20. Taken as plain binary, 0x25 would be 37.
         EXPECT_EQ(events[0]["date"], "25/12/20");
         EXPECT_EQ(events[0]["time"], "10:20:30");
         EXPECT_EQ(events[0]["state"], "off");
         EXPECT_EQ(events[0]["on"], false);
         EXPECT_EQ(events[0]["code"], 178);
         EXPECT_EQ(events[0]["category"], "information");
         EXPECT_NE(events[0]["description"].get<std::string>().find("Power On"), std::string::npos);
         // The empty slot keeps its number.
         EXPECT_EQ(events[1]["nr"], 2);
         EXPECT_EQ(events[1]["date"], "02/01/21");
         // Seconds come before minutes in the slot: 0x23, then 0x59 and 0x58 after the day, gives
         // 23:58:59.
         EXPECT_EQ(events[1]["time"], "23:58:59");
         EXPECT_EQ(events[1]["state"], "on");
         EXPECT_EQ(events[1]["on"], true);
         EXPECT_EQ(events[1]["code"], 24);
         EXPECT_EQ(events[1]["category"], "warning");
         EXPECT_EQ(events[1]["label"], "[W01]");
       }},
      {"service-alarm ups", {"service-alarm", "ups", "--json", "--access-password-stdin"}, access,
       [](const json& j) {
         EXPECT_EQ(j["alarm"], "ups");
         EXPECT_EQ(j["record"], 180);
         EXPECT_EQ(j["value"], 25920);
         EXPECT_EQ(j["off"], false);
         EXPECT_EQ(j["months"], 36);
         EXPECT_EQ(j["days"], 0);
       }},
      {"service-alarm battery", {"service-alarm", "battery", "--json", "--access-password-stdin"},
       access,
       [](const json& j) {
         EXPECT_EQ(j["alarm"], "battery");
         EXPECT_EQ(j["record"], 181);
         // The raw value is still given when the alarm is off; only the derived months and days
         // become null.
         EXPECT_EQ(j["value"], 0xFFFF);
         EXPECT_EQ(j["off"], true);
         EXPECT_TRUE(j["months"].is_null());
         EXPECT_TRUE(j["days"].is_null());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Run(c.args, true, c.input);
    // A failed command ends the whole test, as later cases may build on its effect and its output
    // would not parse anyway.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    c.check(OneObject(r));
  }
}

// --count makes the program end by itself after three samples; each must be a complete object on
// its own line, so a script can read the stream line by line.
TEST_F(JsonCli, MonitorPrintsOneObjectPerSample) {
  const RunResult r = Run({"monitor", "--json", "--interval", "0.2", "--count", "3",
                           "--access-password-stdin"},
                          true, std::string(kAdvancedPassword) + "\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;  // no header line
  for (const std::string& line : lines) {
    const json j = json::parse(line, nullptr, false);
    ASSERT_TRUE(j.is_object()) << line;
    EXPECT_TRUE(std::regex_match(j["time"].get<std::string>(),
                                 std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)")));
    EXPECT_TRUE(std::regex_match(j["time_iso"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)")));
    // A full battery at rest: 272 V and 271.6 V, no current, 35.3 % load (the three phases).
    EXPECT_DOUBLE_EQ(j["vbat_plus_v"].get<double>(), 272.0);
    EXPECT_DOUBLE_EQ(j["vbat_minus_v"].get<double>(), 271.6);
    EXPECT_DOUBLE_EQ(j["ibat_plus_a"].get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(j["ibat_minus_a"].get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(j["output_load_percent"].get<double>(), 35.3);
    EXPECT_EQ(j["battery_capacity"], 100);
    EXPECT_EQ(j["battery_time"], 42);
  }
}

TEST_F(JsonCli, FileFormsAndDiffMatchTheDevice) {
  PutKnownReadouts(Device());
  const std::string a = Path("a.kdx"), b = Path("b.kdx");
  ASSERT_EQ(Run({"download", a}).exitCode, 0);
  const std::uint16_t lowTime = Device().Record(BatteryLowTime);
  // The minutes sit in the low byte. The high byte is kept, so the shown text changes to 5 min
  // while the raw value changes only in its lower half.
  Device().SetRecord(BatteryLowTime, static_cast<std::uint16_t>((lowTime & 0xFF00) | 5));
  // Flipping a bit in each byte makes the record differ from file a whatever it held before.
  Device().SetRecord(12, static_cast<std::uint16_t>(Device().Record(12) ^ 0x0101));
  ASSERT_EQ(Run({"download", b}).exitCode, 0);

  // The file forms give the device forms' objects, but for their source.
  for (const char* command : {"statistics", "identity"}) {
    SCOPED_TRACE(command);
    const RunResult fromFile = Run({command, "--json", b}, false);
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    json file = OneObject(fromFile);
    const RunResult fromDevice = Run({command, "--device", "--json"});
    ASSERT_EQ(fromDevice.exitCode, 0) << fromDevice.err;
    json device = OneObject(fromDevice);
    EXPECT_EQ(file["source"], "file");
    EXPECT_EQ(device["source"], "device");
    // The source is the one field meant to differ; once it is removed, the whole objects can be
    // compared, so a field added to just one form fails too.
    file.erase("source");
    device.erase("source");
    EXPECT_EQ(file, device);
  }

  RunResult r = Run({"diff", "--json", a, b}, false);
  ASSERT_EQ(r.exitCode, 1) << r.err;  // different, as without --json
  json j = OneObject(r);
  EXPECT_EQ(j["equal"], false);
  // Both start as null, so the is_object checks after the loop also tell when an entry was not
  // found.
  json lowTimeEntry, opaqueEntry;
  for (const json& d : j["differences"]) {
    // An entry lists its records as an array, so a single record is matched by an array of one.
    if (d["records"] == json::array({BatteryLowTime})) lowTimeEntry = d;
    if (d["records"] == json::array({12})) opaqueEntry = d;
  }
  ASSERT_TRUE(lowTimeEntry.is_object()) << j;
  EXPECT_EQ(lowTimeEntry["kind"], "record");
  EXPECT_EQ(lowTimeEntry["name"], "BatteryLowTime");
  EXPECT_EQ(lowTimeEntry["before"], std::to_string(lowTime & 0xFF) + " min");
  EXPECT_EQ(lowTimeEntry["after"], "5 min");
  EXPECT_EQ(lowTimeEntry["before_raw"], json::array({lowTime}));
  EXPECT_EQ(lowTimeEntry["after_raw"], json::array({(lowTime & 0xFF00) | 5}));
  ASSERT_TRUE(opaqueEntry.is_object()) << j;
  // This record has no known name, and the entry says so with null while still giving its raw
  // values.
  EXPECT_TRUE(opaqueEntry["name"].is_null());
  EXPECT_EQ(opaqueEntry["after_raw"], json::array({Device().Record(12)}));
  // Every line of the text form is one entry of the object.
  const RunResult text = Run({"diff", a, b}, false);
  EXPECT_EQ(Lines(text.out).size(), j["differences"].size()) << text.out;

  // The device against the file it now equals.
  r = Run({"diff", "--device", "--json", b});
  // The device has not changed since b was downloaded, so the exit code is 0, against 1 for the
  // two differing files.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  j = OneObject(r);
  EXPECT_EQ(j["equal"], true);
  EXPECT_EQ(j["differences"], json::array());
}

// Runs with device false, since the port is part of what some cases test. Standard output must
// stay empty on each failure, so a script never takes an error for a result.
TEST_F(JsonCli, ErrorsStayOnStandardErrorWithTheirExitCodes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {"port that cannot be opened", {"identify", "--json", "--port", "/nonexistent/tty"}, 3},
      {"missing file", {"statistics", "--json", "missing.kdx"}, 9},
      {"diff with a missing file", {"diff", "--json", "missing.kdx", "other.kdx"}, 9},
      {"--csv with --json", {"events", "--json", "--csv", "events.csv"}, 2},
      {"no access password", {"service-alarm", "ups", "--json", "--port", sim_->Path()}, 10},
      {"value on --json", {"identify", "--json=yes"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = Run(c.args, false);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, "");
    // rfind with position 0 matches only at the start of the text, so the message must open with
    // the program's name.
    EXPECT_EQ(r.err.rfind("marvolen-cli: ", 0), 0u) << r.err;
  }
  // A link that fails during the command: the message, no object.
  Device().FailNoReplyToCode("GT");
  // The port opens and the failure comes from the missing reply, hence 6 here and not the 3 of a
  // port that cannot be opened.
  const RunResult r = Run({"clock", "--json"});
  EXPECT_EQ(r.exitCode, 6);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Communication error"), std::string::npos) << r.err;
  Device().FailNoReplyToCode("");
}

}  // namespace
}  // namespace marvolen
