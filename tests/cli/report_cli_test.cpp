// marvolen-cli report as a process against the simulated device on a real pty, without a
// display: the visit of a technician (download, an edited upload, a discharge test record),
// then the report, read back with pdftotext; the requests the device received during the
// report (reads only); what is refused before connecting; a link failure leaves no file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/tool_settings.h"
#include "config/kdx_file.h"
#include "config/record_set.h"
#include "device/battery_readings.h"
#include "link/frames.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"
#include "tests/support/cli_fixture.h"

namespace marvolen {
namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A record file of a two-side test stopped by the technician: 20 minutes of run, then the
// extra recording.
std::string DischargeRecordText() {
  std::string text = RecordHeader(false);
  for (int i = 0; i <= 22; ++i) {
    DischargeSample s;
    s.time.tm_mday = 3;
    s.time.tm_mon = 2;
    s.time.tm_year = 2025 - 1900;
    s.time.tm_hour = 10;
    s.time.tm_min = i;
    const bool run = i > 0 && i <= 20;
    s.battery.vbatPlus = 270.0f - static_cast<float>(std::min(i, 20)) * 1.5f;
    s.battery.vbatMinus = 269.5f - static_cast<float>(std::min(i, 20)) * 1.4f;
    s.output.load = 42.0f;
    s.output.capacity = 100 - i * 4;
    s.output.batteryTime = 30 - i;
    text += RecordLine(s, run ? 21.5f : 0.0f, run ? 20.5f : 0.0f, false);
  }
  return text;
}

class ReportCli : public testing::CliSettingsTest {
 protected:
  void SetUp() override {
    CliSettingsTest::SetUp();
    if (HasFatalFailure()) return;
    IniFile ini;
    ASSERT_TRUE(ini.Load(settings_));
    ini.Set("report", "Site", "Plant 7, hall B");
    ini.Set("report", "Technician", "Default Person");
    ASSERT_TRUE(ini.Save(settings_));
    sim::SimConfig config = sim::SimConfig::Defaults();
    config.baud = 1200;
    config.password.reset();
    sim_ = std::make_unique<sim::PtySimulator>(std::move(config));
    ASSERT_TRUE(sim_->Started()) << sim_->Error();
  }
  void TearDown() override {
    sim_.reset();
    CliSettingsTest::TearDown();
  }
  sim::SimDevice& Device() { return sim_->Device(); }

  // Without a display, as on a server: the program must lay the report out off screen itself.
  RunResult Run(std::vector<std::string> args) {
    Device().SetBaud(1200);
    args.push_back("--port");
    args.push_back(sim_->Path());
    RunOptions options = CliOptions({"XDG_DATA_HOME=" + dir_ + "/data"});
    options.unsetEnv.insert(options.unsetEnv.end(), {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    return RunCli(args, options);
  }

  std::string PdfText(const std::string& pdf) {
    const std::string txt = pdf + ".txt";
    EXPECT_EQ(std::system(("pdftotext -layout '" + pdf + "' '" + txt + "'").c_str()), 0);
    return Slurp(txt);
  }

  std::set<std::string> CodesReceived() {
    std::set<std::string> codes;
    for (const Frame& f : Device().Requests()) codes.insert(std::string(f.begin() + 3, f.begin() + 5));
    return codes;
  }

  std::unique_ptr<sim::PtySimulator> sim_;
};

TEST_F(ReportCli, ReportsTheVisitWithReadsOnly) {
  // The visit: a download, an edited upload (which leaves its backup), a discharge test record.
  ASSERT_EQ(Run({"download", dir_ + "/found.kdx"}).exitCode, 0);
  ConfigRecordSet set;
  ConfigContext ctx;
  ASSERT_TRUE(ReadKdxFile(dir_ + "/found.kdx", set, ctx).ok());
  const unsigned low = set[BatteryLowTime] & 0xFFu;
  const unsigned changed = low == 5 ? 7 : 5;
  set[BatteryLowTime] = static_cast<std::uint16_t>((set[BatteryLowTime] & 0xFF00u) | changed);
  ASSERT_TRUE(WriteKdxFile(dir_ + "/left.kdx", set, KdxSaveTime{}).ok());
  RunResult r = Run({"upload", dir_ + "/left.kdx"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  WriteText(dir_ + "/test.txt", DischargeRecordText());

  // The device lost its clock: a plain connect would set it, the report leaves it.
  Device().SetClockAlarm(true);
  Device().ClearRequests();
  const std::string pdf = dir_ + "/report.pdf";
  r = Run({"report", "--discharge", dir_ + "/test.txt", "--technician", "A. Tecnico", pdf});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The upload also wrote the first-installation date the device lacked.
  EXPECT_TRUE(Contains(r.out, "report.pdf: service report of MVS-0001 written (38 events, 2 changes, discharge test)"))
      << r.out;

  // The connect's own requests (identity, speed change, login, alarms), then reads only.
  const std::set<std::string> reads = {"GI", "GN", "SB", "SL", "RA", "GT", "GE", "GM", "HR"};
  for (const std::string& code : CodesReceived()) EXPECT_TRUE(reads.count(code)) << code;
  EXPECT_TRUE(Device().ClockAlarm());
  for (const Frame& f : Device().Requests()) {
    if (std::string(f.begin() + 3, f.begin() + 5) != "SL") continue;
    const std::string data(FrameData(f.data(), f.size()));
    EXPECT_TRUE(data.rfind("3001", 0) == 0 || data == std::string(10, '0')) << data;  // login, logout
  }

  const std::string text = PdfText(pdf);
  EXPECT_TRUE(Contains(text, "MVS-0001")) << text;
  EXPECT_TRUE(Contains(text, "Marvolen SIM 10K"));
  EXPECT_TRUE(Contains(text, "Plant 7, hall B"));  // from the settings file
  EXPECT_TRUE(Contains(text, "A. Tecnico"));       // the option wins over the settings file
  EXPECT_FALSE(Contains(text, "Default Person"));
  // The change as found -> as left, against the upload's backup.
  EXPECT_TRUE(Contains(text, "backup of the last upload")) << text;
  const std::size_t row = text.find("BatteryLowTime (30)", text.find("As found"));
  ASSERT_NE(row, std::string::npos) << text;
  const std::string line = text.substr(row, text.find('\n', row) - row);
  EXPECT_LT(line.find(std::to_string(low) + " min"), line.find(std::to_string(changed) + " min")) << line;
  EXPECT_NE(line.find(std::to_string(changed) + " min"), std::string::npos) << line;
  EXPECT_TRUE(Contains(text, "38 event records")) << text;
  EXPECT_TRUE(Contains(text, "00:20:00")) << text;  // the autonomy reached
  EXPECT_TRUE(Contains(text, "the technician")) << text;

  // The HTML form: one file that needs nothing else.
  const std::string html = dir_ + "/report.html";
  r = Run({"report", "--html", "--as-found", dir_ + "/found.kdx", html});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string page = Slurp(html);
  EXPECT_TRUE(Contains(page, "<html")) << page.substr(0, 200);
  EXPECT_TRUE(Contains(page, "MVS-0001"));
  EXPECT_FALSE(Contains(page, "src=\"http"));
}

TEST_F(ReportCli, RefusesBeforeConnectingWhatCannotWork) {
  WriteText(dir_ + "/exists.pdf", "keep");
  WriteText(dir_ + "/notes.txt", "not a record\r\n");
  struct Case {
    std::vector<std::string> args;
    int exit;
    const char* message;
  } cases[] = {
      {{"report", dir_ + "/exists.pdf"}, 9, "File already exist!"},
      {{"report", dir_ + "/no-folder/out.pdf"}, 9, "cannot write"},
      {{"report", "--discharge", dir_ + "/notes.txt", dir_ + "/out.pdf"}, 9, "notes.txt"},
      {{"report", "--as-found", dir_ + "/missing.kdx", dir_ + "/out.pdf"}, 9, "missing.kdx"},
      {{"report"}, 2, "report"},
  };
  Device().ClearRequests();
  for (const Case& c : cases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.exit) << c.args.back() << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
  }
  EXPECT_EQ(Device().RequestCount(), 0u);
  EXPECT_FALSE(Exists(dir_ + "/out.pdf"));
  EXPECT_EQ(Slurp(dir_ + "/exists.pdf"), "keep");
}

TEST_F(ReportCli, ALinkFailureLeavesNoFile) {
  const std::string pdf = dir_ + "/report.pdf";
  struct Case {
    std::function<void()> fault;
    int exit;
    const char* message;
  } cases[] = {
      {[this] { Device().FailNoReplyToCode("GT"); }, 6, "Communication error: 2"},
      {[this] { Device().FailNoReplyToEventPage(2); }, 6, "Communication error: 2"},
  };
  for (const Case& c : cases) {
    Device().ClearFaults();
    c.fault();
    const RunResult r = Run({"report", pdf});
    EXPECT_EQ(r.exitCode, c.exit) << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_FALSE(Exists(pdf));
  }
  // An existing report replaced with --force stays as it was.
  WriteText(pdf, "previous");
  Device().ClearFaults();
  Device().FailNoReplyToEventPage(1);
  const RunResult r = Run({"report", "--force", pdf});
  EXPECT_EQ(r.exitCode, 6) << r.err;
  EXPECT_EQ(Slurp(pdf), "previous");
}

}  // namespace
}  // namespace marvolen
