// Decoders of the battery answers, the request frames, the operator's numbers and the record
// lines of the autonomy test.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "device/battery_readings.h"
#include "sim/sim_device.h"
#include "tests/device/battery_test_support.h"

namespace marvolen {
namespace {

using testing::DsReply;
using testing::RsReply;

std::string Text(const Frame& f) { return std::string(f.begin(), f.end()); }

TEST(BatteryReadings, MeasurementsFromADsAnswer) {
  // 1310 x 0.2 = 262.0 V, 1309 x 0.2 = 261.8 V, 185 x 0.1 = 18.5 A, 4095 the largest field.
  const Frame ds = DsReply(true, 1310, 1309, 185, 4095);
  const BatteryMeasurements m = DecodeMeasurements(ds.data(), ds.size());
  EXPECT_TRUE(m.testRunning());
  EXPECT_FLOAT_EQ(m.vbatPlus, 262.0f);
  EXPECT_FLOAT_EQ(m.vbatMinus, 261.8f);
  EXPECT_FLOAT_EQ(m.ibatPlus, 18.5f);
  EXPECT_FLOAT_EQ(m.ibatMinus, 409.5f);
  const Frame idle = DsReply(false, 0, 0, 0, 0);
  EXPECT_FALSE(DecodeMeasurements(idle.data(), idle.size()).testRunning());
  // Other bits of the status character do not mean "running".
  Frame other = idle;
  other[11] = 0x37;
  EXPECT_FALSE(DecodeMeasurements(other.data(), other.size()).testRunning());
  // A cut answer decodes what it holds and zero for the rest.
  const BatteryMeasurements cut = DecodeMeasurements(ds.data(), 30);
  EXPECT_FLOAT_EQ(cut.vbatPlus, 262.0f);
  EXPECT_FLOAT_EQ(cut.ibatPlus, 0.0f);
}

TEST(BatteryReadings, LoadOfThreePhasesOrTheFirstInAShortAnswer) {
  const Frame rs = RsReply(35, 38, 33, 97, 0x123);
  OutputStatus s = DecodeOutputStatus(rs.data(), rs.size());
  EXPECT_FLOAT_EQ(s.load, 106.0f / 3.0f);  // fractional mean
  EXPECT_EQ(s.capacity, 97);
  EXPECT_EQ(s.batteryTime, 0x123);
  const Frame shortRs = RsReply(35, 38, 33, 97, 0x123, 44);
  s = DecodeOutputStatus(shortRs.data(), shortRs.size());
  EXPECT_FLOAT_EQ(s.load, 35.0f);
  EXPECT_EQ(s.capacity, 97);
  EXPECT_EQ(s.batteryTime, 0x123);
}

TEST(BatteryReadings, SimulatedDeviceAnswersDecode) {
  // The simulator's own DS and RS bytes: full battery, output on, no test running.
  sim::SimConfig config = sim::SimConfig::Defaults(1);
  config.clock = [] { return 1000.0; };
  sim::SimDevice device(config);
  device.SetPassword(std::nullopt);
  static const std::uint8_t kBlank[6] = {' ', ' ', ' ', ' ', ' ', ' '};
  ASSERT_EQ(device.Exchange(RequestSL(kBlank))[3], 'S');
  const Frame ds = device.Exchange(RequestDS());
  const Frame rs = device.Exchange(RequestRS());
  ASSERT_EQ(ds.size(), kMeasurementReplyBytes);
  ASSERT_EQ(rs.size(), kStatusReplyBytes);
  const BatteryMeasurements m = DecodeMeasurements(ds.data(), ds.size());
  EXPECT_FALSE(m.testRunning());
  EXPECT_NEAR(m.vbatPlus, 272.0f, 0.01f);
  EXPECT_NEAR(m.vbatMinus, 271.6f, 0.01f);
  const OutputStatus s = DecodeOutputStatus(rs.data(), rs.size());
  EXPECT_FLOAT_EQ(s.load, (35.0f + 38.0f + 33.0f) / 3.0f);
  EXPECT_EQ(s.capacity, 100);
}

TEST(BatteryReadings, ChargeCounterAndItsText) {
  Frame cf = testing::ReplyFrame("CF", 18);
  testing::Put(cf, 7, 0x30, 2);
  testing::Put(cf, 9, 0x00, 2);
  testing::Put(cf, 11, 0x05, 2);
  const ChargeCounter c = DecodeChargeCounter(cf.data(), cf.size());
  EXPECT_EQ(CounterText(c), "48:00:05");
  EXPECT_FALSE(c.zero());
  EXPECT_EQ(SecondsCounterText(600), "00:10:00");
  EXPECT_EQ(SecondsCounterText(3 * 3600 + 59 * 60 + 7), "03:59:07");
}

TEST(BatteryReadings, RequestFrames) {
  // The manual charge start for 290 V, 12 %, 48 h: data "1", "30", "0122", "0<".
  const Frame cf = RequestChargeStart(48, 290, 12);
  ASSERT_EQ(cf.size(), 21u);
  EXPECT_EQ(Text(cf).substr(1, 15), "01CF0913001220<");
  EXPECT_EQ(Text(RequestChargeStop()).substr(1, 7), "01CF010");
  EXPECT_EQ(Text(RequestChargeRead()).substr(1, 7), "01CF01R");
  EXPECT_EQ(Text(RequestDischargeTestStart()).substr(1, 9), "01TB03???");
  EXPECT_EQ(RequestDischargeTestStart().size(), 15u);
  EXPECT_EQ(Text(RequestDischargeTestStop()).substr(1, 6), "01TC00");
  EXPECT_EQ(Text(RequestDischargeParameterRead()).substr(1, 10), "01GM041005");
  // SM of record 5: high byte 0x0A, low byte from GM answer bytes 9 and 10.
  Frame gm = testing::ReplyFrame("GM", 16);
  gm[7] = '0'; gm[8] = '1'; gm[9] = '3'; gm[10] = '<';
  const Frame sm = RequestDischargeParameterWrite(gm.data(), gm.size());
  ASSERT_EQ(sm.size(), 20u);
  EXPECT_EQ(Text(sm).substr(1, 14), "01SM0810050:3<");
  EXPECT_EQ(sm, RequestRecordWrite(5, 0x0A3C));
}

TEST(BatteryReadings, OperatorNumbers) {
  // Extra recording: empty 60 s, "0" 1 ms, "3" 180 s; not a number: refused.
  EXPECT_EQ(ExtraRecordingMsOf(""), 60000);
  EXPECT_EQ(ExtraRecordingMsOf("0"), 1);
  EXPECT_EQ(ExtraRecordingMsOf("3"), 180000);
  EXPECT_EQ(ExtraRecordingMsOf(" 2 "), 120000);
  for (const char* bad : {"1.5", "x", "3m", "-1", "10000", "0x10", "1e3"}) {
    EXPECT_FALSE(ExtraRecordingMsOf(bad)) << bad;
    EXPECT_FALSE(DischargeMinutesOf(bad)) << bad;
  }
  EXPECT_EQ(DischargeMinutesOf(""), 0);
  EXPECT_EQ(DischargeMinutesOf("0"), 0);
  EXPECT_EQ(DischargeMinutesOf("10"), 10);
  EXPECT_EQ(DischargeMinutesOf("9999"), 9999);
}

TEST(BatteryReadings, ChargeSettingsBounds) {
  struct Case {
    const char *v, *c, *t;
    ChargeSettingsCheck expected;
  };
  const Case cases[] = {
      {"259", "12", "48", ChargeSettingsCheck::Voltage}, {"301", "12", "48", ChargeSettingsCheck::Voltage},
      {"", "12", "48", ChargeSettingsCheck::Voltage},    {"29O", "12", "48", ChargeSettingsCheck::Voltage},
      {"260", "12", "48", ChargeSettingsCheck::Ok},      {"300", "12", "48", ChargeSettingsCheck::Ok},
      {"290", "2", "48", ChargeSettingsCheck::Current},  {"290", "51", "48", ChargeSettingsCheck::Current},
      {"290", "", "48", ChargeSettingsCheck::Current},   {"290", "1,5", "48", ChargeSettingsCheck::Current},
      {"290", "3", "48", ChargeSettingsCheck::Ok},       {"290", "50", "48", ChargeSettingsCheck::Ok},
      {"290", "12", "0", ChargeSettingsCheck::Time},     {"290", "12", "241", ChargeSettingsCheck::Time},
      {"290", "12", "", ChargeSettingsCheck::Time},      {"290", "12", "4 8", ChargeSettingsCheck::Time},
      {"290", "12", "1", ChargeSettingsCheck::Ok},       {"290", "12", "240", ChargeSettingsCheck::Ok},
      // The first failing field wins.
      {"1", "1", "1", ChargeSettingsCheck::Voltage},
  };
  for (const Case& k : cases) {
    ChargeSettings s;
    EXPECT_EQ(CheckChargeSettings(k.v, k.c, k.t, s), k.expected) << k.v << " " << k.c << " " << k.t;
  }
  ChargeSettings s;
  ASSERT_EQ(CheckChargeSettings("290", "12", "48", s), ChargeSettingsCheck::Ok);
  EXPECT_EQ(s.volts, 290);
  EXPECT_EQ(s.percent, 12);
  EXPECT_EQ(s.hours, 48);
  EXPECT_STREQ(ChargeSettingsMessage(ChargeSettingsCheck::Voltage), "Voltage value not ammissible!");
  EXPECT_STREQ(ChargeSettingsMessage(ChargeSettingsCheck::Current), "Current value not ammissible!");
  EXPECT_STREQ(ChargeSettingsMessage(ChargeSettingsCheck::Time), "Time value not ammissible!");
}

TEST(BatteryReadings, RecordLinesOfBothLayouts) {
  DischargeSample s;
  s.time.tm_mday = 3;
  s.time.tm_mon = 1;
  s.time.tm_year = 124;
  s.time.tm_hour = 9;
  s.time.tm_min = 5;
  s.time.tm_sec = 7;
  s.battery.vbatPlus = 261.8f;
  s.battery.vbatMinus = 262.0f;
  s.output.load = 106.0f / 3.0f;
  s.output.capacity = 97;
  s.output.batteryTime = 41;
  EXPECT_EQ(RecordHeader(false), "Date\tTime\tVbat+\tVbat-\tIbat+\tIbat-\tOutLoad\tBatCap\tBatTime\r\n");
  EXPECT_EQ(RecordHeader(true), "Date\tTime\tVbat+\tIbat+\tOutLoad\tBatCap\tBatTime\r\n");
  EXPECT_EQ(RecordLine(s, 18.5f, 18.4f, false),
            "03/02/2024\t09:05:07\t261.8\t262.0\t18.5\t18.4\t35.3\t97\t41\t\r\n");
  EXPECT_EQ(RecordLine(s, 18.5f, 18.4f, true), "03/02/2024\t09:05:07\t261.8\t18.5\t35.3\t97\t41\t\r\n");
  EXPECT_EQ(RecordLine(s, 0.0f, 0.0f, true), "03/02/2024\t09:05:07\t261.8\t0.0\t35.3\t97\t41\t\r\n");
}

TEST(BatteryReadings, RecordFileHoldsEveryLineWhileOpen) {
  const std::string path = ::testing::TempDir() + "record_file_test.txt";
  {
    std::ofstream old(path);
    old << "old content that must go\n";
  }
  RecordFile file;
  ASSERT_TRUE(file.Open(path));
  ASSERT_TRUE(file.Write("a\r\n"));
  ASSERT_TRUE(file.Write("b\r\n"));
  // Flushed as written: another reader sees both lines before the file is closed.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "a\r\nb\r\n");
  file.Close();
  EXPECT_FALSE(file.Write("c\r\n"));
  std::remove(path.c_str());
}

// Targets that are not a regular file are refused without blocking (a FIFO without a reader
// would hold the program forever), and every refusal says why.
TEST(BatteryReadings, RecordFileRefusalsSayWhy) {
  const std::string dir = ::testing::TempDir() + "record_file_targets";
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "/folder'").c_str());
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {"", "empty file name"},
      {dir + "/fifo", "not a regular file (a FIFO)"},
      {dir + "/folder", "not a regular file (a directory)"},
      {dir + "/no/such/folder/x.txt", "No such file or directory"},
  };
  for (const Case& c : cases) {
    RecordFile file;
    EXPECT_FALSE(file.Open(c.path)) << c.path;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Error(), c.reason) << c.path;
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

// A file that may not grow (here a file size limit, as a full disk): the write fails with the
// system's reason, and the part of the line that went out is cut off again, so the file ends
// with the last complete line. Run in a child process, whose limit ends with it.
TEST(BatteryReadings, RecordFileNeverEndsWithAPartOfALine) {
  const std::string path = ::testing::TempDir() + "record_file_limit.txt";
  std::remove(path.c_str());
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{12, 12};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    RecordFile file;
    if (!file.Open(path) || !file.Write("abcdef\r\n")) ::_exit(1);
    if (file.Write("ghijkl\r\n")) ::_exit(2);  // 4 bytes fit, then the limit
    if (file.Error() != std::strerror(EFBIG)) ::_exit(3);
    // The cut-off bytes are free again: a shorter line goes on right after the last whole one.
    if (!file.Write("x\r\n")) ::_exit(4);
    ::_exit(file.Close() ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "abcdef\r\nx\r\n");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace marvolen
