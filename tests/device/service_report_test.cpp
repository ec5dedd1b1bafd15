// The service report's data: the record file of the autonomy test read back with its summary,
// the choice of the last upload's backup, and the gathering over a real pty against the
// simulated device (what it holds, that it sends no request that writes, that a link failure
// gives the usual message and no report).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "config/kdx_file.h"
#include "config/record_describe.h"
#include "device/battery_readings.h"
#include "device/device_session.h"
#include "device/record_readouts.h"
#include "device/service_report.h"
#include "link/port_name.h"
#include "tests/support/sim_link_fixture.h"

namespace marvolen {
namespace {

// Compares whole lines, so a change of spacing, unit or record number in the expected line fails
// as much as a missing line does.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Binary mode keeps the "\r\n" of the test texts byte for byte. The stream closes when the
// function returns, so the file is complete before the next call reads it.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A record line as the autonomy test writes it.
std::string Line(int minute, int second, float vPlus, float vMinus, float iPlus, float iMinus,
                 float load, bool single) {
  // Day and hour are fixed and only minute and second vary, so the lines of one text have to stay
  // within 23:00 to 23:59 and be added in rising time order.
  DischargeSample s;
  s.time.tm_mday = 31;
  // tm_mon counts from 0, so 11 is December, and tm_year counts from 1900, so 2025 is held as 125.
  // Line(58, 0, ...) is read back as "31/12/2025 23:58:00".
  s.time.tm_mon = 11;
  s.time.tm_year = 2025 - 1900;
  s.time.tm_hour = 23;
  s.time.tm_min = minute;
  s.time.tm_sec = second;
  s.battery.vbatPlus = vPlus;
  s.battery.vbatMinus = vMinus;
  s.output.load = load;
  s.output.capacity = 80;
  s.output.batteryTime = 12;
  return RecordLine(s, iPlus, iMinus, single);
}

// ---- The record file ----

TEST(DischargeRecordFile, SummarisesTheRunAndTellsWhoEndedIt) {
  // Two-side layout, stopped by the technician: the extra recording (no current) follows.
  std::string text = RecordHeader(false);
  text += Line(58, 0, 270.5f, 269.0f, 0, 0, 40, false);   // first poll of the run: no current yet
  text += Line(58, 30, 262.0f, 261.5f, 21.5f, 20.0f, 40, false);
  text += Line(59, 50, 251.0f, 252.5f, 22.0f, 21.0f, 41, false);
  text += Line(59, 59, 250.5f, 253.0f, 22.0f, 21.0f, 41, false);  // last of the run
  // The time is the same as in the line before, so only the currents, both 0, set this sample
  // apart from the run.
  text += Line(59, 59, 258.0f, 258.0f, 0, 0, 41, false);          // extra recording
  DischargeRecord r;
  std::string error;
  ASSERT_TRUE(ParseDischargeRecord(text, r, error)) << error;
  EXPECT_FALSE(r.singleSide);
  // The extra recording stays among the samples; it is left out of the summary alone.
  ASSERT_EQ(r.samples.size(), 5u);
  // Seconds count from the first sample: 23:59:50 less 23:58:00 is 110.
  EXPECT_EQ(r.samples[2].seconds, 110);
  EXPECT_FLOAT_EQ(r.samples[2].vbatMinus, 252.5f);
  EXPECT_FLOAT_EQ(r.samples[2].ibatMinus, 21.0f);
  EXPECT_FLOAT_EQ(r.samples[2].load, 41.0f);
  EXPECT_EQ(r.samples[2].capacity, 80);
  ASSERT_TRUE(r.runSeen);
  // The run starts at the poll just before the first current, not at the first sample with
  // current. Otherwise the start would be 23:58:30, the duration 89 seconds instead of 119, and
  // the starting voltage 262.0 instead of 270.5.
  EXPECT_EQ(r.start, "31/12/2025 23:58:00");
  EXPECT_EQ(r.end, "31/12/2025 23:59:59");
  EXPECT_EQ(r.durationSeconds, 119);
  EXPECT_EQ(r.autonomy, "00:01:59");
  EXPECT_FLOAT_EQ(r.startVbatPlus, 270.5f);
  // The end values come from the last sample of the run, 253.0, and not from the last line of the
  // file, which has 258.0.
  EXPECT_FLOAT_EQ(r.endVbatMinus, 253.0f);
  // Each side has its own minimum. The plus side is lowest in the last sample of the run, the
  // minus side one sample earlier (252.5 against 253.0), so taking the end values as the lowest
  // would fail on the next check.
  EXPECT_FLOAT_EQ(r.lowestVbatPlus, 250.5f);
  EXPECT_FLOAT_EQ(r.lowestVbatMinus, 252.5f);  // the extra recording's values do not count
  EXPECT_EQ(r.endedBy, DischargeEndedBy::Technician);
  EXPECT_STREQ(DischargeEndedByText(r.endedBy), "the technician");

  // Single side, ended by the device: the file ends with the run; a day boundary inside it;
  // the decimal comma of a writer in another locale; no line end after the last line.
  std::string single = RecordHeader(true);
  // The single-side layout has seven columns, with one voltage and one current, where the two-side
  // layout has nine. Each line also ends with a tab, which must not count as a further column.
  single += "31/12/2025\t23:59:58\t270,0\t0,0\t35,0\t80\t12\t\r\n";
  single += "01/01/2026\t00:00:03\t240,5\t18,5\t35,0\t10\t1\t";
  ASSERT_TRUE(ParseDischargeRecord(single, r, error)) << error;
  EXPECT_TRUE(r.singleSide);
  // From 23:59:58 to 00:00:03 is 5 seconds only if the date takes part in the difference; the
  // times of day alone would give a negative number.
  EXPECT_EQ(r.durationSeconds, 5);
  EXPECT_FLOAT_EQ(r.endVbatPlus, 240.5f);
  EXPECT_FLOAT_EQ(r.samples[1].ibatPlus, 18.5f);
  EXPECT_EQ(r.endedBy, DischargeEndedBy::Device);

  // A file with no run (the test never ran): samples, no summary.
  ASSERT_TRUE(ParseDischargeRecord(RecordHeader(true) + Line(1, 0, 270, 0, 0, 0, 5, true), r, error));
  // r still held the two samples of the parse before. A size of 1 shows that a parse replaces the
  // old contents, and the next two checks show the same for the summary fields.
  EXPECT_EQ(r.samples.size(), 1u);
  // A run needs at least one sample with current. Zero-current polls count only next to such a
  // sample, as the start of the run in the first text does.
  EXPECT_FALSE(r.runSeen);
  EXPECT_EQ(r.endedBy, DischargeEndedBy::Unknown);
}

TEST(DischargeRecordFile, RefusesWhatIsNotARecordFile) {
  const std::string header = RecordHeader(false);
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "empty"},
      {"Date:01/01/2024\r\n[000] 255 255\r\n", "first line"},
      {header + "31/12/2025\t23:58:00\t270.5\t\r\n", "line 2: expected 9 columns"},
      {header + Line(1, 0, 270, 260, 0, 0, 5, false) + "31/12/2025\t25:00:00\t1\t1\t1\t1\t1\t1\t1\t\r\n",
       "line 3: unreadable date"},
      {header + "31/12/2025\t23:58:00\t270.5\tabc\t0\t0\t5\t1\t1\t\r\n", "column 4"},
  };
  for (const Case& c : cases) {
    // Both are new for each case, so a message left by an earlier case cannot satisfy the search
    // below.
    DischargeRecord r;
    std::string error;
    EXPECT_FALSE(ParseDischargeRecord(c.text, r, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// ---- The backup of the last upload ----

TEST(LatestUploadBackup, TakesTheNewestBackupOfThisDevice) {
  // mkdtemp writes the chosen name over the six X characters, so this must be a writable array and
  // not a pointer to a literal.
  char tmpl[] = "/tmp/service_report_backups_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  EXPECT_EQ(LatestUploadBackup("MVS-0001", dir), "");
  // The first four names are real candidates. Two share the newest second with -2 and -10, where a
  // comparison as text would put -10 first, so the suffix has to count as a number. The other four
  // carry the year 2099 and would win if accepted: wrong extension, incomplete time, a longer
  // device code with the same beginning, and another device.
  for (const char* name :
       {"MVS-0001-20250101-101010.kdx", "MVS-0001-20250102-090000.kdx",
        "MVS-0001-20250102-090000-2.kdx", "MVS-0001-20250102-090000-10.kdx",
        "MVS-0001-20991231-000000.txt", "MVS-0001-2099.kdx", "MVS-0001-X-20991231-000000.kdx",
        "OTHER-20991231-000000.kdx"})
    WriteText(dir + "/" + name, "x");
  // The code as the backup names it: blanks of the fixed-width field dropped.
  EXPECT_EQ(LatestUploadBackup("MVS-0001   ", dir), dir + "/MVS-0001-20250102-090000-10.kdx");
  EXPECT_EQ(LatestUploadBackup("NONE", dir), "");
  // A folder that does not exist gives the same empty answer as one without a match, so the caller
  // needs no check beforehand.
  EXPECT_EQ(LatestUploadBackup("MVS-0001", dir + "/missing"), "");
  std::system(("rm -rf '" + dir + "'").c_str());
}

// ---- Gathering against the simulated device ----

class ServiceReportGather : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/service_report_test_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    sim::SimConfig config = sim::SimConfig::Defaults();
    config.baud = 1200;
    // A fixed device time lets the drift be checked to the exact second, however long the
    // gathering takes at this line speed.
    config.clock = [] { return 5000.0; };  // the device clock stands still
    config.clockAlarm = true;              // a plain connect would set the clock
    sim_ = std::make_unique<sim::PtySimulator>(std::move(config));
    ASSERT_TRUE(sim_->Started()) << sim_->Error();
    // The dates are held as decimal digits in hex: 0x2403 is year 24, month 03, and the high byte
    // of 0x1100 is day 11. The report must show them as "11/03/2024".
    Device().SetRecord(FirstInstallDate, 0x2403);
    Device().SetRecord(FirstInstallDateDay, 0x1100);
    // The value is in hours, with 720 to a month of 30 days: 2208 gives 3 months and leaves 48
    // hours, which is 2 days.
    Device().SetRecord(180, 3 * 720 + 48);  // 3 months 2 days
  }
  // The session goes before the simulator, so whatever it does on closing still finds the device
  // at the other end of the pty. The folder goes last, when neither can write there.
  void TearDown() override {
    session_.reset();
    sim_.reset();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  sim::SimDevice& Device() { return sim_->Device(); }

  // The reference returned is to the object in session_, so the next call leaves it dangling; a
  // test must not use the earlier one after that. With readOnly the clock alarm is left standing,
  // otherwise the connect may set the clock.
  DeviceSession& Connect(bool readOnly = true) {
    DeviceSessionOptions options;
    options.timings = ShortTimings();
    options.settings = LinkSettings{};
    options.uploadBackup = true;
    options.backupFolder = dir_ + "/backups";
    options.setClockOnAlarm = !readOnly;
    // The assignment destroys the former session before Connect is called on the new one, so two
    // sessions never compete for the pty during a connect.
    session_ = std::make_unique<DeviceSession>(options);
    const ConnectOutcome c = session_->Connect(*ParsePortName(sim_->Path()), [](const char*) {
      return std::optional<std::string>("QWERTY");
    });
    // ASSERT_TRUE returns without a value and would not compile in a function that returns a
    // reference, so a failed connect is recorded and the test goes on.
    EXPECT_TRUE(c.ok()) << c.message();
    return *session_;
  }

  // The PC clock 100 seconds after the device's.
  std::function<std::tm()> PcAheadBy100() {
    // The device clock is read once here and copied into the function returned, so each call gives
    // the same time and none touches the simulator. The order is day, month, two-digit year, hour,
    // minute, second.
    const std::array<unsigned, 6> c = Device().DeviceClock();
    return [c] {
      std::tm t{};
      t.tm_mday = static_cast<int>(c[0]);
      t.tm_mon = static_cast<int>(c[1]) - 1;
      t.tm_year = static_cast<int>(c[2]) + 100;
      t.tm_hour = static_cast<int>(c[3]);
      t.tm_min = static_cast<int>(c[4]);
      // This can pass 59 and is put right by timegm, which normalises the fields in place: 30
      // becomes 130, then 2 minutes and 10 seconds, carried on into hours and days if needed. It
      // works in UTC, so no daylight saving change can shift the result.
      t.tm_sec = static_cast<int>(c[5]) + 100;
      timegm(&t);
      return t;
    };
  }

  // The device's own records and identity as a set, read straight from the simulator.
  ConfigRecordSet DeviceSet() {
    ConfigRecordSet set;
    for (int n = 0; n < kRecordCount; ++n) set[n] = Device().Record(n);
    return set;
  }

  std::string dir_;
  std::unique_ptr<sim::PtySimulator> sim_;
  std::unique_ptr<DeviceSession> session_;
};

TEST_F(ServiceReportGather, HoldsTheDeviceAsItIsAndSendsOnlyReads) {
  Device().SetRecord(BatteryLowTime, 7);
  DeviceSession& s = Connect();
  EXPECT_TRUE(s.ClockAlarmAtConnect());
  // Drops the requests of the connect, so that those checked below come from the gathering alone.
  Device().ClearRequests();
  ServiceReportInputs inputs;
  inputs.site = "Plant 4";
  inputs.technician = "A. Tecnico";
  inputs.backupFolder = dir_ + "/backups";
  std::vector<ServiceReportStep> steps;
  const ServiceReportOutcome out = GatherServiceReport(
      s, inputs, [&](ServiceReportStep step, int, int) { steps.push_back(step); return true; },
      PcAheadBy100());
  ASSERT_TRUE(out.ok()) << out.message();
  const ServiceReport& r = out.report;

  // Read requests only; the clock the device asked for at the connect was left as found.
  std::set<std::string> codes;
  for (const Frame& f : Device().Requests()) codes.insert(Code(f));
  // The sets must be equal, so a write such as SM fails the test, and so does a kind of read that
  // is no longer sent.
  EXPECT_EQ(codes, (std::set<std::string>{"GT", "GI", "GE", "GM", "HR"}));
  EXPECT_TRUE(Device().ClockAlarm());
  EXPECT_TRUE(r.clockAlarm);

  // The code is a fixed-width field padded with blanks, so only its first eight characters are
  // compared.
  EXPECT_EQ(r.deviceCode.substr(0, 8), "MVS-0001");
  EXPECT_EQ(r.model, "Marvolen SIM 10K");
  EXPECT_EQ(r.productWord, "UPS");
  EXPECT_EQ(r.firmwareDsp, "DSP2.1 01A3F");
  EXPECT_EQ(r.nominalBatteryVoltage, 240);
  ASSERT_EQ(r.identification.size(), 12u);
  EXPECT_EQ(r.identification[0].value, "Marvolen SIM 10K");
  // The drift is the device clock less the PC clock; with the PC 100 seconds ahead it is negative.
  EXPECT_EQ(r.driftSeconds, -100);
  EXPECT_EQ(r.reportDate, r.pcClock);
  EXPECT_EQ(r.site, "Plant 4");
  EXPECT_EQ(r.technician, "A. Tecnico");

  EXPECT_EQ(r.firstInstallation, "11/03/2024");
  EXPECT_EQ(r.lastBatteryChange, "Not initialized");
  EXPECT_TRUE(r.upsAlarm.enabled);
  EXPECT_EQ(r.upsAlarm.monthsText, "3");
  EXPECT_EQ(r.upsAlarm.daysText, "2");

  // Counters and times as the statistics dialog shows the device's records.
  const StatisticsReadout stats = DescribeStatistics(DeviceSet());
  ASSERT_EQ(r.counters.size(), 6u);
  EXPECT_EQ(r.counters[0].value, stats.battWork);
  EXPECT_EQ(r.counters[5].value, stats.otherLock);
  EXPECT_EQ(r.workingTimes[0].value, stats.workTime);

  // 40 events, two of them emptied slots.
  EXPECT_EQ(r.events.size(), 38u);
  EXPECT_FALSE(r.eventsBounded);
  EXPECT_FALSE(r.eventsCut);

  EXPECT_TRUE(Has(r.configLines, "BatteryLowTime (30): 7 min")) << r.configLines.size();
  EXPECT_FALSE(r.identityLines.empty());
  EXPECT_FALSE(r.hasAsFound);  // no backup yet
  EXPECT_FALSE(r.hasDischarge);
  // Only the presence of these two steps is checked; their order and how often each is reported
  // are left open.
  EXPECT_NE(std::find(steps.begin(), steps.end(), ServiceReportStep::Records), steps.end());
  EXPECT_NE(std::find(steps.begin(), steps.end(), ServiceReportStep::Events), steps.end());
}

TEST_F(ServiceReportGather, ListsWhatChangedSinceTheFileAsFound) {
  // As found: the device's state saved to a file; then the visit changes two records.
  DeviceSession& first = Connect();
  ConfigRecordSet set;
  ConfigContext ctx;
  ASSERT_TRUE(first.Download(set, ctx).ok());
  const std::string asFound = dir_ + "/as-found.kdx";
  ASSERT_TRUE(WriteKdxFile(asFound, set, KdxSaveTime{}).ok());
  first.Disconnect();
  const std::uint16_t before = Device().Record(BatteryLowTime);
  // The minutes are in the low byte. The new value is 5 unless it was 5 already, then 7, so it
  // differs whatever the simulator's default is, and the high byte is written back unchanged.
  const unsigned was = before & 0xFFu, now = was == 5 ? 7 : 5;
  Device().SetRecord(BatteryLowTime, static_cast<std::uint16_t>((before & 0xFF00u) | now));

  DeviceSession& s = Connect();
  ServiceReportInputs inputs;
  inputs.asFoundPath = asFound;
  inputs.backupFolder = dir_ + "/backups";
  const ServiceReportOutcome out = GatherServiceReport(s, inputs);
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_TRUE(out.report.hasAsFound);
  EXPECT_FALSE(out.report.asFoundIsBackup);
  EXPECT_EQ(out.report.asFoundPath, asFound);
  // One record was altered on the device, so there must be exactly one line, giving the value of
  // the file first and that of the device second.
  ASSERT_EQ(out.report.changes.size(), 1u);
  EXPECT_EQ(out.report.changes[0],
            "BatteryLowTime (30): " + std::to_string(was) + " min -> " + std::to_string(now) +
                " min");
}

TEST_F(ServiceReportGather, ComparesWithTheLastUploadsBackupByDefault) {
  DeviceSession& s = Connect(false);
  ConfigRecordSet set;
  ConfigContext ctx;
  ASSERT_TRUE(s.Download(set, ctx).ok());
  ConfigRecordSet edited = set;
  edited[BatteryLowTime] = static_cast<std::uint16_t>(set[BatteryLowTime] == 5 ? 7 : 5);
  // The sum is an int, so the cast brings it back to the 16 bits of a record. Adding 11 makes it
  // differ from any starting value.
  edited[InternalCapacity] = static_cast<std::uint16_t>(set[InternalCapacity] + 11);
  const TransferOutcome up = s.Upload(edited, UploadOptions::Today(false));
  ASSERT_TRUE(up.ok()) << up.message();
  const std::string backup = s.LastBackupPath();
  ASSERT_FALSE(backup.empty());

  ServiceReportInputs inputs;
  inputs.backupFolder = dir_ + "/backups";
  const ServiceReportOutcome out = GatherServiceReport(s, inputs);
  ASSERT_TRUE(out.ok()) << out.message();
  EXPECT_TRUE(out.report.asFoundIsBackup);
  EXPECT_EQ(out.report.asFoundPath, backup);
  ASSERT_EQ(out.report.changes.size(), 2u);
  // The changes are listed by record number, 4 before 30, although record 30 was edited first.
  EXPECT_NE(out.report.changes[0].find("InternalCapacity (4)"), std::string::npos);
  EXPECT_NE(out.report.changes[1].find("BatteryLowTime (30)"), std::string::npos);

  // Asked for no comparison: none, not even with the backup.
  inputs.noAsFound = true;
  const ServiceReportOutcome plain = GatherServiceReport(s, inputs);
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain.report.hasAsFound);
}

TEST_F(ServiceReportGather, ABadFileStopsBeforeAnyRequest) {
  DeviceSession& s = Connect();
  Device().ClearRequests();
  WriteText(dir_ + "/cut.kdx", "Date:01/01/2024 00:00:00\r\n");
  WriteText(dir_ + "/notes.txt", "hello\r\n");
  // Three kinds of bad input: a path that does not exist, a file whose content is not what its
  // role needs, and a folder given in place of a file.
  struct Case {
    std::string asFound, discharge;
    ServiceReportStatus status;
  } cases[] = {
      {dir_ + "/missing.kdx", "", ServiceReportStatus::AsFoundUnusable},
      {dir_ + "/cut.kdx", "", ServiceReportStatus::AsFoundUnusable},
      {"", dir_ + "/notes.txt", ServiceReportStatus::DischargeUnusable},
      {"", dir_, ServiceReportStatus::DischargeUnusable},
  };
  for (const Case& c : cases) {
    ServiceReportInputs inputs;
    inputs.asFoundPath = c.asFound;
    inputs.dischargePath = c.discharge;
    const ServiceReportOutcome out = GatherServiceReport(s, inputs);
    EXPECT_EQ(out.status, c.status) << c.asFound << c.discharge;
    EXPECT_FALSE(out.message().empty());
    EXPECT_FALSE(out.linkError());
  }
  // The count runs over all four cases, so each must have been refused from its file alone, before
  // the link was used.
  EXPECT_EQ(Device().RequestCount(), 0u);
}

TEST_F(ServiceReportGather, ALinkFailureGivesTheUsualMessageAndNoReport) {
  // The numbers given to the faults count requests from the moment the fault is set, so 1 hits the
  // first request of the gathering and 40 falls among the record reads. A failed event page has
  // its own status but the same message as a failed record read.
  struct Case {
    const char* what;
    std::function<void(sim::SimDevice&)> fault;
    ServiceReportStatus status;
    const char* message;
  } cases[] = {
      {"clock", [](sim::SimDevice& d) { d.FailNoReply(1); }, ServiceReportStatus::LinkFailed,
       "Communication error: 2"},
      {"a record", [](sim::SimDevice& d) { d.FailNoReply(40); }, ServiceReportStatus::LinkFailed,
       "Communication error: 2"},
      {"an event page", [](sim::SimDevice& d) { d.FailNoReplyToEventPage(2); },
       ServiceReportStatus::EventsFailed, "Communication error: 2"},
      {"refused", [](sim::SimDevice& d) { d.FailRefuse(5); }, ServiceReportStatus::LinkFailed,
       "Login Timeout! Connect again."},
  };
  for (const Case& c : cases) {
    DeviceSession& s = Connect();
    // Set only after the connect, as the login requests would otherwise use up the count or fail
    // themselves.
    c.fault(Device());
    const ServiceReportOutcome out = GatherServiceReport(s, {});
    EXPECT_EQ(out.status, c.status) << c.what;
    EXPECT_TRUE(out.linkError()) << c.what;
    EXPECT_EQ(out.message(), c.message) << c.what;
    // In the later cases the device code had been read before the link failed; it must still be
    // absent, so that nobody takes half a report for a whole one.
    EXPECT_TRUE(out.report.deviceCode.empty() && out.report.events.empty()) << c.what;
    // The session is closed and the next case connects over the same simulator, so no fault may be
    // left behind.
    Device().ClearFaults();
    s.Disconnect();
  }
}

TEST_F(ServiceReportGather, TakesTheDischargeRecord) {
  const std::string path = dir_ + "/test.txt";
  // The zero-current line starts the run and the line with 20 ends it one minute later, hence
  // "00:01:00". No zero-current line follows, so the end is put down to the device.
  WriteText(path, RecordHeader(true) + Line(1, 0, 270, 0, 0, 0, 30, true) +
                      Line(2, 0, 250, 0, 20, 0, 30, true));
  DeviceSession& s = Connect();
  ServiceReportInputs inputs;
  inputs.dischargePath = path;
  inputs.noAsFound = true;
  const ServiceReportOutcome out = GatherServiceReport(s, inputs);
  ASSERT_TRUE(out.ok()) << out.message();
  ASSERT_TRUE(out.report.hasDischarge);
  EXPECT_EQ(out.report.discharge.path, path);
  EXPECT_EQ(out.report.discharge.autonomy, "00:01:00");
  EXPECT_EQ(out.report.discharge.endedBy, DischargeEndedBy::Device);
}

}  // namespace
}  // namespace marvolen
