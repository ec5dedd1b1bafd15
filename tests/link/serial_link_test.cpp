// The link object, the serial channel and the connection steps against the simulated device on a
// real pseudo-terminal.
#include <gtest/gtest.h>
#include <termios.h>
#include <sys/wait.h>
#include <poll.h>
#include <pty.h>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "config/record_set.h"
#include "link/connection.h"
#include "link/port_name.h"
#include "link/serial_channel.h"
#include "link/serial_link.h"
#include "tests/support/sim_link_fixture.h"
#include "tests/support/log_capture.h"

namespace marvolen {
namespace {

// ---- Speed probing ----

struct ProbeCase {
  const char* name;
  int deviceBaud;
  bool sbSupported;
  std::vector<std::string> codes;  // requests the device understood, in order
  std::size_t garbled;             // requests sent at a speed the device does not run at
  int deviceBaudAfter;
};

class SpeedProbe : public SimLink, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(SpeedProbe, FindsTheDeviceAndIdentifiesAtItsSpeed) {
  const ProbeCase& c = GetParam();
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.baud = c.deviceBaud;
  config.sbSupported = c.sbSupported;
  Start(config);

  ASSERT_TRUE(OpenSerialLink(Link()));
  EXPECT_EQ(Codes(), c.codes);
  EXPECT_EQ(Device().GarbledRequests(), c.garbled);
  EXPECT_EQ(Device().Baud(), c.deviceBaudAfter);

  // The link now runs at the device's speed: identification is understood.
  int series = -1;
  std::uint16_t volts = 0;
  EXPECT_EQ(IdentifyDevice(Link(), series, volts), IdentifyLoggedIn);
  EXPECT_EQ(series, 1);
  EXPECT_EQ(volts, 240);
  EXPECT_EQ(Device().GarbledRequests(), c.garbled);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, SpeedProbe,
    ::testing::Values(
        // 1200 baud device accepting SB: acknowledged at 1200, both move to 9600.
        ProbeCase{"Baud1200", 1200, true, {"SB"}, 0, 9600},
        // 1200 baud device refusing SB: the connection stays at 1200.
        ProbeCase{"Baud1200WithoutSpeedChange", 1200, false, {"SB"}, 0, 1200},
        // 9600 baud device: the 1200-baud SB is lost, the 9600-baud SB is acknowledged.
        ProbeCase{"Baud9600", 9600, true, {"SB"}, 1, 9600},
        // 19200 baud device: both SB attempts are lost, GI at 19200 answers.
        ProbeCase{"Baud19200", 19200, true, {"GI"}, 2, 19200}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

// ---- Nominal data ----

// The battery voltage of the nominal data reply: data characters 10 to 12 (reply bytes 17 to
// 19) are three nibble characters of a 12-bit number, the first one worth 256. Battery strings
// of 288, 384 or 480 V need all three.
TEST(NominalData, BatteryVoltageIsATwelveBitNumberOfThreeNibbleCharacters) {
  struct Case {
    const char* digits;  // data characters 10, 11, 12
    std::uint16_t volts;
  } cases[] = {
      {"000", 0},   {"0?0", 240}, {"0??", 255}, {"100", 256},  {"120", 288},
      {"180", 384}, {"1>0", 480}, {":00", 2560}, {"???", 4095},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    Frame reply(kNominalReplyBytes, '0');
    for (int i = 0; i < 3; ++i) reply[static_cast<std::size_t>(7 + 10 + i)] = static_cast<std::uint8_t>(c.digits[i]);
    EXPECT_EQ(NominalBatteryVoltageOf(reply.data(), reply.size()), c.volts);
  }
  // A reply too short to hold the field gives 0.
  const Frame shortReply(7 + 12, '1');
  EXPECT_EQ(NominalBatteryVoltageOf(shortReply.data(), shortReply.size()), 0);
}

TEST_F(SimLink, ConnectReadsTheBatteryVoltageOfA480VoltString) {
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.nominalBatteryVoltage = 480;
  config.records[BatteryVoltage] = 480;
  Start(config);
  ASSERT_TRUE(OpenSerialLink(Link()));
  int series = -1;
  std::uint16_t volts = 0;
  EXPECT_EQ(IdentifyDevice(Link(), series, volts), IdentifyLoggedIn);
  EXPECT_EQ(volts, 480);
}

// ---- Identification and login ----

TEST_F(SimLink, DeviceWithoutPasswordLogsInWithTheBlankProbe) {
  for (char reason : {'\0', '1', '2'}) {
    SCOPED_TRACE(reason);
    sim::SimConfig config = sim::SimConfig::Defaults();
    config.probeRefusalReason = reason;
    Start(config);
    ASSERT_TRUE(OpenSerialLink(Link()));
    Device().ClearRequests();
    int series = -1;
    std::uint16_t volts = 0;
    EXPECT_EQ(IdentifyDevice(Link(), series, volts), IdentifyLoggedIn);
    EXPECT_EQ(Codes(), (std::vector<std::string>{"GI", "GN", "SL"}));
    const Frame probe = Device().Requests().back();
    EXPECT_EQ(Text(probe).substr(7, 10), "3001      ");
    EXPECT_TRUE(Device().LoggedIn());
  }
}

TEST_F(SimLink, WrongThenRightPassword) {
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.password = DevicePassword("SECRET");
  Start(config);
  ASSERT_TRUE(OpenSerialLink(Link()));
  int series = -1;
  std::uint16_t volts = 0;
  ASSERT_EQ(IdentifyDevice(Link(), series, volts), IdentifyPasswordNeeded);

  std::array<std::uint8_t, 6> encoded{};
  ASSERT_EQ(PrepareLoginPassword("wrong!", LinkSettings{}, encoded), PasswordCheck::Ok);
  EXPECT_EQ(LoginDevice(Link(), encoded.data()), LoginWrongPassword);
  EXPECT_TRUE(Link().IsOpen());
  EXPECT_FALSE(Device().LoggedIn());

  // Lower case is sent upper-cased, as the device stores it.
  ASSERT_EQ(PrepareLoginPassword("secret", LinkSettings{}, encoded), PasswordCheck::Ok);
  EXPECT_EQ(LoginDevice(Link(), encoded.data()), LoginOk);
  EXPECT_TRUE(Device().LoggedIn());
}

TEST(LoginPassword, IsCheckedBeforeAnythingIsSent) {
  std::array<std::uint8_t, 6> encoded{};
  const LinkSettings settings;
  EXPECT_EQ(PrepareLoginPassword("ABCDE", settings, encoded), PasswordCheck::WrongLength);
  EXPECT_EQ(PrepareLoginPassword("ABCDEFG", settings, encoded), PasswordCheck::WrongLength);
  EXPECT_STREQ(PasswordCheckMessage(PasswordCheck::WrongLength), "UPS password must be 6 character long");
  // 0xB0 + 0x50 wraps to 0: a zero byte cannot travel on the USB path.
  EXPECT_EQ(PrepareLoginPassword("\xB0" "BCDEF", settings, encoded), PasswordCheck::Unsendable);
  // The encoding constants come from the settings.
  LinkSettings other;
  other.PasswordEncodingBase = 0x10;
  other.PasswordEncodingStep = 0x01;
  ASSERT_EQ(PrepareLoginPassword("aaaaaa", other, encoded), PasswordCheck::Ok);
  EXPECT_EQ(encoded, (std::array<std::uint8_t, 6>{0x51, 0x50, 0x4F, 0x4E, 0x4D, 0x4C}));
  ASSERT_EQ(PrepareLoginPassword("SECRET", settings, encoded), PasswordCheck::Ok);
  EXPECT_EQ(encoded, sim::EncodeDevicePassword("SECRET", 0x50, 0x07));
}

TEST_F(SimLink, ClockAlarmSetsTheDeviceClockFromThePc) {
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.clockAlarm = true;
  Start(config);
  Connect();
  Device().ClearRequests();
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 3;
  when.tm_hour = 14;
  when.tm_min = 5;
  when.tm_sec = 9;
  ASSERT_TRUE(CheckClockAlarm(Link(), [&] { return when; }));
  ASSERT_EQ(Codes(), (std::vector<std::string>{"RA", "ST"}));
  EXPECT_EQ(Text(Device().Requests()[1]).substr(7, 12), "030324140509");
  EXPECT_FALSE(Device().ClockAlarm());

  // Without the alarm only RA goes out.
  Device().ClearRequests();
  ASSERT_TRUE(CheckClockAlarm(Link(), [&] { return when; }));
  EXPECT_EQ(Codes(), (std::vector<std::string>{"RA"}));
}

TEST_F(SimLink, RefusedIdentificationFailsAndFreesThePort) {
  for (const char* refused : {"GI", "GN"}) {
    SCOPED_TRACE(refused);
    Start(sim::SimConfig::Defaults());
    ASSERT_TRUE(OpenSerialLink(Link()));
    Device().FailRefuse(std::string(refused) == "GI" ? 1 : 2, '3');
    int series = -1;
    std::uint16_t volts = 0;
    EXPECT_EQ(IdentifyDevice(Link(), series, volts), IdentifyFailed);
    EXPECT_FALSE(Link().IsOpen());

    // The port is free again: another link opens it exclusively and connects.
    SerialPortParameter again(ShortTimings(), LinkSettings{});
    again.SetPort(*ParsePortName(sim_->Path()));
    ASSERT_TRUE(OpenSerialLink(again));
    EXPECT_EQ(IdentifyDevice(again, series, volts), IdentifyLoggedIn);
    again.Close();
  }
}

TEST_F(SimLink, SecondOpenOfAHeldPortIsRefusedAsBusy) {
  Start(sim::SimConfig::Defaults());
  ASSERT_TRUE(Link().OpenSerial(1));
  SerialPortParameter other(ShortTimings(), LinkSettings{});
  other.SetPort(*ParsePortName(sim_->Path()));
  EXPECT_FALSE(other.OpenSerial(1));
  EXPECT_EQ(other.LastOpenError(), EBUSY);
  Link().Close();
  EXPECT_TRUE(other.OpenSerial(1));
}

// ---- Receive: time-outs, short replies, validation ----

TEST_F(SimLink, SilentDeviceFailsTheReceiveAfterThreeSeconds) {
  LogCapture log;
  Start(sim::SimConfig::Defaults(), ChannelTimings{});  // the device's real waits
  ASSERT_TRUE(Link().OpenSerial(1));
  Device().FailNoReplyToCode("GI");
  const ExchangeOutcome gi = Exchange(Link(), RequestGI(), kIdentityReplyBytes);
  EXPECT_EQ(gi.result, ExchangeResult::ReceiveFailed);
  EXPECT_STREQ(ExchangeMessage(gi.result), "Communication error: 2");
  EXPECT_NE(log.Text().find("Serial Error Timeout ReadFile: " + std::to_string(ETIMEDOUT)), std::string::npos);
  EXPECT_TRUE(Link().IsOpen());  // the port stays open after a failed receive
}

TEST_F(SimLink, ShortRepliesAreTakenByTheirLengthField) {
  LogCapture log;
  Start(sim::SimConfig::Defaults());
  ASSERT_TRUE(Link().OpenSerial(1));

  // A 12-byte refusal where 70 bytes were expected: accepted through its length field.
  const ExchangeOutcome ds = Exchange(Link(), RequestDS(), kMeasurementReplyBytes);
  EXPECT_EQ(ds.result, ExchangeResult::Refused);
  EXPECT_EQ(ds.reply.size(), 12u);
  EXPECT_EQ(ds.refusalReason(), '6');

  // A reply cut short matches neither count: rejected with the count message.
  Device().FailShortReply(1);
  const ExchangeOutcome gn = Exchange(Link(), RequestGN(), kNominalReplyBytes);
  EXPECT_EQ(gn.result, ExchangeResult::ReceiveFailed);
  EXPECT_NE(log.Text().find("Serial Error: Number of readed byte"), std::string::npos);

  // A wrong check value: rejected with the CRC message.
  Device().FailBadCheck(1);
  const ExchangeOutcome bad = Exchange(Link(), RequestGN(), kNominalReplyBytes);
  EXPECT_EQ(bad.result, ExchangeResult::ReceiveFailed);
  EXPECT_NE(log.Text().find("Serial Error: bad CRC"), std::string::npos);

  // The link is still usable afterwards.
  EXPECT_TRUE(Exchange(Link(), RequestGN(), kNominalReplyBytes).ok());
}

TEST_F(SimLink, ExchangeFailuresMapToTheSystemMessages) {
  Start(sim::SimConfig::Defaults());
  // Never opened: the purge fails first.
  const ExchangeOutcome closed = Exchange(Link(), RequestGI(), kIdentityReplyBytes);
  EXPECT_EQ(closed.result, ExchangeResult::PurgeFailed);
  EXPECT_STREQ(ExchangeMessage(ExchangeResult::PurgeFailed), "Communication error: 0");
  EXPECT_STREQ(ExchangeMessage(ExchangeResult::SendFailed), "Communication error: 1");
  EXPECT_STREQ(ExchangeMessage(ExchangeResult::Refused), "Login Timeout! Connect again.");
  EXPECT_STREQ(ExchangeMessage(ExchangeResult::Ok), "");
}

// ---- Keep-alive ----

TEST_F(SimLink, KeepAliveSendsOneMeasurementRequestAfterFortyFiveIdleSeconds) {
  Start(sim::SimConfig::Defaults());
  std::time_t now = 1000000;
  Link().SetClock([&] { return now; });
  Connect();
  const std::time_t last = Link().LastActivity;
  ASSERT_EQ(last, now);
  Device().ClearRequests();

  for (int idle : {0, 5, 45}) {
    const KeepAliveOutcome tick = KeepAliveTick(Link(), last + idle);
    EXPECT_FALSE(tick.sent) << idle;
  }
  EXPECT_EQ(Device().RequestCount(), 0u);

  now = last + 46;
  const KeepAliveOutcome tick = KeepAliveTick(Link(), now);
  EXPECT_TRUE(tick.sent);
  EXPECT_FALSE(tick.failed());
  EXPECT_EQ(Codes(), (std::vector<std::string>{"DS"}));
  EXPECT_EQ(Link().LastActivity, now);  // the reply refreshed it
  EXPECT_FALSE(KeepAliveTick(Link(), now + 45).sent);

  // A refusal still counts as a live line.
  Device().FailRefuse(1);
  const KeepAliveOutcome refused = KeepAliveTick(Link(), now + 46);
  EXPECT_TRUE(refused.sent);
  EXPECT_FALSE(refused.failed());
  EXPECT_STREQ(refused.message(), "");
}

TEST_F(SimLink, KeepAliveFailuresGiveTheThreeTexts) {
  Start(sim::SimConfig::Defaults());
  Connect();
  const std::time_t late = Link().LastActivity + 50;

  Device().FailNoReply(1);
  EXPECT_STREQ(KeepAliveTick(Link(), late).message(), "Communication error: 2");

  // Line gone: the pty hangs up, so writing fails.
  sim_->Carrier().Unplug();
  const KeepAliveOutcome unplugged = KeepAliveTick(Link(), late);
  EXPECT_TRUE(unplugged.failed());
  EXPECT_TRUE(unplugged.result == ExchangeResult::SendFailed ||
              unplugged.result == ExchangeResult::PurgeFailed ||
              unplugged.result == ExchangeResult::ReceiveFailed);

  // Port closed (a failed purge closes it): the purge fails.
  Link().Close();
  EXPECT_STREQ(KeepAliveTick(Link(), late).message(), "Communication error: 0");
}

// ---- Trace ----

TEST_F(SimLink, TraceMasksPasswordBytesAndRecordsEveryExchange) {
  LogCapture log;
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.password = DevicePassword("QWERTY");
  Start(config);
  Connect("QWERTY");
  // A password read: its reply's twelve data characters and the check characters after them
  // are masked too.
  const ExchangeOutcome read = Exchange(Link(), RequestGM(kPasswordAddress), kPasswordReplyBytes);
  ASSERT_TRUE(read.ok());

  const std::string text = log.Text();
  EXPECT_NE(text.find("sent 22 bytes: "), std::string::npos);
  EXPECT_NE(text.find("received 12 bytes: "), std::string::npos);
  auto count = [&text](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // Six password bytes and four check characters each of the blank probe and of the login;
  // twelve data bytes and four check characters of the password read, up to its ETX.
  EXPECT_NE(text.find("->**->**->**->**->**->**"), std::string::npos);
  EXPECT_EQ(count("->**"), 20u);
  EXPECT_EQ(count("<-**"), 16u);
  EXPECT_NE(text.find("<-**<-03 ..."), std::string::npos) << text;
  // The encoded bytes never appear as traced bytes.
  const sim::PasswordBytes secret = DevicePassword("QWERTY");
  std::string clear;
  char entry[8];
  for (std::uint8_t b : secret) {
    std::snprintf(entry, sizeof entry, "->%2.2X", b);
    clear += entry;
  }
  EXPECT_EQ(text.find(clear.substr(0, 16)), std::string::npos);
  EXPECT_EQ(text.find("QWERTY"), std::string::npos);
}

// ---- Port names ----

TEST(PortNames, GrammarAndMapping) {
  LinkSettings settings;
  settings.comPorts[2] = "/dev/ttyUSB0";
  struct Case {
    const char* text;
    bool valid;
    const char* shown;
    const char* device;
  };
  const Case cases[] = {
      {"USB", true, "USB", ""},
      {"usb", true, "USB", ""},
      {"COM1", true, "COM1", "/dev/ttyS0"},
      {"com3", true, "COM3", "/dev/ttyUSB0"},
      {"COM8", true, "COM8", "/dev/ttyS7"},
      {"COM9", false, "", ""},
      {"COM0", false, "", ""},
      {"COM10", false, "", ""},
      {"/dev/serial/by-id/usb-UPS", true, "/dev/serial/by-id/usb-UPS", "/dev/serial/by-id/usb-UPS"},
      {"ttyS0", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto port = ParsePortName(c.text);
    ASSERT_EQ(port.has_value(), c.valid);
    if (!port) continue;
    EXPECT_EQ(port->Text(), c.shown);
    EXPECT_EQ(DevicePathOf(*port, settings), c.device);
  }
  EXPECT_NE(PortOpenErrorText(EACCES).find("dialout"), std::string::npos);
  EXPECT_NE(PortOpenErrorText(EBUSY).find("another program"), std::string::npos);
}

TEST(PortNames, AFileThatIsNotASerialPortIsNotOpened) {
  char path[] = "/tmp/marvolen-notaport-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  SerialPortParameter link(ShortTimings(), LinkSettings{});
  link.SetPort(*ParsePortName(path));
  EXPECT_FALSE(link.OpenSerial(1));
  EXPECT_EQ(link.LastOpenError(), ENOTTY);
  link.SetPort(PortName{});  // USB: not a serial port
  EXPECT_FALSE(link.OpenSerial(1));
  ::unlink(path);
}

TEST(PortNames, TheProgramsOwnTerminalIsNotASerialPort) {
  // /dev/tty, and the terminal the program runs in under its own name: refused before its
  // mode is touched. A child runs on a fresh pseudo-terminal to have one.
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    termios before{};
    ::tcgetattr(STDIN_FILENO, &before);
    int failures = 0;
    const char* own = ::ttyname(STDIN_FILENO);
    for (const char* name : {static_cast<const char*>("/dev/tty"), own}) {
      SerialPortParameter link(ShortTimings(), LinkSettings{});
      link.SetPort(ParsePortName(name ? name : "").value_or(PortName{}));
      if (link.OpenSerial(1) || link.LastOpenError() != ENOTTY) ++failures;
    }
    termios after{};
    ::tcgetattr(STDIN_FILENO, &after);
    if (after.c_lflag != before.c_lflag) ++failures;  // still in its cooked mode
    ::_exit(failures);
  }
  int status = 0;
  for (;;) {  // the terminal's output is drained so the child never blocks on it
    char buffer[256];
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0 && ::read(master, buffer, sizeof buffer) <= 0) break;
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
  }
  if (!WIFEXITED(status)) ::waitpid(pid, &status, 0);
  ::close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(PortOpenErrorText(ENOTTY), "not a serial port");
}

TEST(UsbSeam, ReportsTheLibraryMissing) {
  LogCapture log;
  char folder[] = "/tmp/usb-seam-XXXXXX";  // a program folder without the USB library
  ASSERT_NE(::mkdtemp(folder), nullptr);
  SetProgramFolder(folder);
  SerialPortParameter link(ShortTimings(), LinkSettings{});
  link.SetPort(PortName{});
  EXPECT_TRUE(link.OpenUsb());  // inverted sense: true = the library could not be loaded
  EXPECT_EQ(link.UsbResultCode(), kUsbLibraryMissing);
  EXPECT_NE(log.Text().find("HIDLINK.DLL not found or cannot to load"), std::string::npos);
  SetProgramFolder("");
  ::rmdir(folder);
}

}  // namespace
}  // namespace marvolen
