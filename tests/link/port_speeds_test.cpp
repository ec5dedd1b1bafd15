// The remembered port speeds: the file, and the speed probing that tries the remembered speed
// first, against the simulated device on a real pseudo-terminal. What the device's journal
// shows is checked, never how long a connect took: a request sent at a speed the device does
// not run at is counted as garbled.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/debug_log.h"
#include "device/device_session.h"
#include "link/connection.h"
#include "link/port_speeds.h"
#include "tests/support/sim_link_fixture.h"

namespace marvolen {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ScratchFolder {
 public:
  ScratchFolder() {
    char tmpl[] = "/tmp/port-speeds-XXXXXX";
    if (::mkdtemp(tmpl)) path_ = tmpl;
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The data folder moved for the life of a test.
class DataFolderAt {
 public:
  explicit DataFolderAt(const std::string& folder) : previous_(DataFolder()) { SetDataFolder(folder); }
  ~DataFolderAt() { SetDataFolder(previous_); }

 private:
  std::string previous_;
};

TEST(PortSpeedsFile, RemembersTheLatestSpeedPerPortMostRecentFirst) {
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.Path().empty());
  // The folder is made when missing.
  PortSpeeds speeds(scratch.File("data/Ardentel/portspeeds"));
  EXPECT_FALSE(speeds.Recall("/dev/ttyUSB0"));
  ASSERT_TRUE(speeds.Remember("/dev/ttyUSB0", 2));
  ASSERT_TRUE(speeds.Remember("/dev/serial/by-id/usb-x y-port0", 0));
  ASSERT_TRUE(speeds.Remember("/dev/ttyUSB0", 1));
  EXPECT_EQ(speeds.Recall("/dev/ttyUSB0"), 1);
  EXPECT_EQ(speeds.Recall("/dev/serial/by-id/usb-x y-port0"), 0);
  EXPECT_EQ(ReadAll(speeds.Path()), "/dev/ttyUSB0 9600\n/dev/serial/by-id/usb-x y-port0 1200\n");
  EXPECT_EQ(std::filesystem::status(speeds.Path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // Only the most recent ports are kept.
  for (std::size_t i = 0; i < kPortSpeedEntries + 5; ++i)
    ASSERT_TRUE(speeds.Remember("/dev/ttyACM" + std::to_string(i), 2));
  EXPECT_FALSE(speeds.Recall("/dev/ttyUSB0"));
  EXPECT_FALSE(speeds.Recall("/dev/ttyACM0"));
  EXPECT_EQ(speeds.Recall("/dev/ttyACM" + std::to_string(kPortSpeedEntries + 4)), 2);
  std::size_t lines = 0;
  for (char c : ReadAll(speeds.Path())) lines += c == '\n';
  EXPECT_EQ(lines, kPortSpeedEntries);

  // A path that could not be read back is not stored.
  EXPECT_FALSE(speeds.Remember("/dev/tty\nUSB0", 1));
  EXPECT_FALSE(speeds.Remember("ttyUSB0", 1));
}

TEST(PortSpeedsFile, DamagedLinesAndFilesAreIgnored) {
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.Path().empty());
  const std::string path = scratch.File("portspeeds");
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"speed not one of the three", "/dev/ttyUSB0 4800\n"},
      {"no speed", "/dev/ttyUSB0\n"},
      {"not a path", "ttyUSB0 9600\n"},
      {"zero bytes", std::string("/dev/tty\0USB0 9600\n", 19)},
      {"speed with trailing junk", "/dev/ttyUSB0 9600x\n"},
      {"binary noise", std::string("\x7f" "ELF\x02\x01\x01\0\0\0 19200\n", 17)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text << "/dev/ttyS1 19200\n";
    PortSpeeds speeds(path);
    EXPECT_FALSE(speeds.Recall("/dev/ttyUSB0"));
    // The good line around it still counts, and the next change drops the bad one.
    EXPECT_EQ(speeds.Recall("/dev/ttyS1"), 2);
    ASSERT_TRUE(speeds.Remember("/dev/ttyUSB0", 1));
    EXPECT_EQ(ReadAll(path), "/dev/ttyUSB0 9600\n/dev/ttyS1 19200\n");
  }
  // A folder where the file should be, or a file far too large, reads as nothing remembered.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  EXPECT_FALSE(PortSpeeds(path).Recall("/dev/ttyUSB0"));
  std::filesystem::remove(path);
  std::ofstream(path) << "/dev/ttyUSB0 9600\n" << std::string(200000, '#');
  EXPECT_FALSE(PortSpeeds(path).Recall("/dev/ttyUSB0"));
}

// ---- Probing with the remembered speed ----

struct RememberCase {
  const char* name;
  int deviceBaud;
  bool sbSupported;
  std::string firstCode;     // the request that answered, on both connects
  std::size_t firstGarbled;  // garbled requests of the first connect (the usual order)
  int rememberedIndex;       // speed the link runs at afterwards
};

class RememberedSpeed : public SimLink, public ::testing::WithParamInterface<RememberCase> {
 protected:
  void SetUp() override { ASSERT_FALSE(scratch_.Path().empty()); }
  // One connect with the memory and its log-out, so that the next connect starts afresh.
  void ConnectOnce(PortSpeeds& speeds) {
    ASSERT_TRUE(OpenSerialLink(Link(), &speeds));
    int series = -1;
    std::uint16_t volts = 0;
    ASSERT_EQ(IdentifyDevice(Link(), series, volts), IdentifyLoggedIn);
    const std::size_t before = Device().RequestCount();
    ASSERT_TRUE(LogoutDevice(Link()));
    // The log-out has no reply: it is in the journal before the next connect starts.
    ASSERT_TRUE(Device().WaitForRequests(before + 1, 5.0));
    Link().Close();
  }
  ScratchFolder scratch_;
};

TEST_P(RememberedSpeed, SecondConnectProbesTheRememberedSpeedFirst) {
  const RememberCase& c = GetParam();
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.baud = c.deviceBaud;
  config.sbSupported = c.sbSupported;
  Start(config);
  PortSpeeds speeds(scratch_.File("portspeeds"));

  ConnectOnce(speeds);
  EXPECT_EQ(Device().GarbledRequests(), c.firstGarbled);
  EXPECT_EQ(Codes().front(), c.firstCode);
  EXPECT_EQ(speeds.Recall(sim_->Path()), c.rememberedIndex);

  // The second connect: its first request goes out at the remembered speed and is understood.
  Device().ClearRequests();
  ConnectOnce(speeds);
  EXPECT_EQ(Device().GarbledRequests(), c.firstGarbled);
  EXPECT_EQ(Codes().front(), c.firstCode);
  EXPECT_EQ(speeds.Recall(sim_->Path()), c.rememberedIndex);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, RememberedSpeed,
    ::testing::Values(
        // Moved to 9600 by the first connect's SB; found there the next time.
        RememberCase{"Baud1200", 1200, true, "SB", 0, 1},
        RememberCase{"Baud1200WithoutSpeedChange", 1200, false, "SB", 0, 0},
        RememberCase{"Baud9600", 9600, true, "SB", 1, 1},
        RememberCase{"Baud19200", 19200, true, "GI", 2, 2}),
    [](const ::testing::TestParamInfo<RememberCase>& info) { return std::string(info.param.name); });

// A remembered speed the device no longer answers at: the usual order follows (without the
// speed just tried) and the speed that answered replaces the remembered one.
TEST_F(SimLink, AWrongRememberedSpeedFallsBackAndIsCorrected) {
  struct Case {
    int deviceBaud;
    const char* remembered;
    std::size_t garbled;  // the remembered speed, then the usual order up to the device's speed
    const char* code;
    int correctedIndex;
  } cases[] = {
      {9600, "19200", 2, "SB", 1},   // GI at 19200, SB at 1200, SB at 9600
      {19200, "9600", 2, "GI", 2},   // SB at 9600, SB at 1200, GI at 19200: 9600 not again
      {19200, "1200", 2, "GI", 2},   // SB at 1200, SB at 9600, GI at 19200
      {1200, "19200", 1, "SB", 1},   // GI at 19200, SB at 1200 (then 9600)
  };
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.Path().empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.deviceBaud) + " remembered " + c.remembered);
    sim::SimConfig config = sim::SimConfig::Defaults();
    config.baud = c.deviceBaud;
    Start(config);
    const std::string path = scratch.File("portspeeds");
    std::ofstream(path, std::ios::trunc) << sim_->Path() << " " << c.remembered << "\n/dev/ttyS3 1200\n";
    PortSpeeds speeds(path);

    ASSERT_TRUE(OpenSerialLink(Link(), &speeds));
    EXPECT_EQ(Device().GarbledRequests(), c.garbled);
    EXPECT_EQ(Codes(), std::vector<std::string>{c.code});
    EXPECT_EQ(speeds.Recall(sim_->Path()), c.correctedIndex);
    EXPECT_EQ(speeds.Recall("/dev/ttyS3"), 0);  // other ports keep theirs
    int series = -1;
    std::uint16_t volts = 0;
    EXPECT_EQ(IdentifyDevice(Link(), series, volts), IdentifyLoggedIn);
  }
}

// No speed answers: each is tried once and the remembered one stays.
TEST_F(SimLink, ASilentPortIsNotRemembered) {
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.Path().empty());
  Start(sim::SimConfig::Defaults());  // at 9600 baud, silent to SB; GI at 19200 is garbled
  Device().FailNoReplyToCode("SB");
  PortSpeeds speeds(scratch.File("portspeeds"));
  ASSERT_TRUE(speeds.Remember(sim_->Path(), 1));
  EXPECT_FALSE(OpenSerialLink(Link(), &speeds));
  EXPECT_FALSE(Link().IsOpen());
  EXPECT_EQ(speeds.Recall(sim_->Path()), 1);
}

// The session keeps the speeds in the data folder unless told otherwise.
TEST_F(SimLink, TheSessionRemembersInTheDataFolder) {
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.Path().empty());
  const DataFolderAt data(scratch.Path());
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.baud = 19200;
  Start(config);
  DeviceSessionOptions options;
  options.timings = ShortTimings();
  options.settings = LinkSettings{};
  {
    DeviceSession session(options);
    ASSERT_TRUE(session.Connect(*ParsePortName(sim_->Path()), nullptr).ok());
  }
  EXPECT_EQ(PortSpeeds(scratch.File(kPortSpeedsFileName)).Recall(sim_->Path()), 2);
  Device().ClearRequests();
  const std::size_t garbled = Device().GarbledRequests();
  {
    DeviceSession session(options);
    ASSERT_TRUE(session.Connect(*ParsePortName(sim_->Path()), nullptr).ok());
  }
  // Nothing was sent at a speed the device does not run at. (The first session's log-out,
  // which has no reply, may still reach the journal after it was cleared.)
  EXPECT_EQ(Device().GarbledRequests(), garbled);
  const std::vector<std::string> codes = Codes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), "GI"), codes.end());

}

// A cable found by its by-id name: the speed is remembered under that name, so that it is
// found again after the cable was unplugged and came back as another device.
TEST(RememberedSpeedByName, AByIdNameKeepsItsSpeedAcrossReplugging) {
  ScratchFolder scratch;
  ASSERT_FALSE(scratch.Path().empty());
  const std::string byId = scratch.File("usb-FTDI_FT232R_USB_UART_A12345-if00-port0");
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.baud = 19200;
  sim::PtySimulator sim(config, byId);
  ASSERT_TRUE(sim.Started()) << sim.Error();
  const std::optional<PortName> port = ParsePortName(byId);
  ASSERT_TRUE(port);
  ASSERT_EQ(port->kind, PortName::Path);
  const DataFolderAt data(scratch.Path());
  DeviceSessionOptions options;
  options.timings = ShortTimings();
  options.settings = LinkSettings{};
  {
    DeviceSession session(options);
    ASSERT_TRUE(session.Connect(*port, nullptr).ok());
  }
  EXPECT_EQ(PortSpeeds(scratch.File(kPortSpeedsFileName)).Recall(byId), 2);

  const std::string before = sim.Carrier().SlavePath();
  sim.Carrier().Unplug();
  // A pty of our own takes the freed number, so the device comes back as another one.
  const int held = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(held, 0);
  ASSERT_TRUE(sim.Carrier().Replug());
  ::close(held);
  // Usually another pty now; other programs of the machine may take and free numbers too.
  if (sim.Carrier().SlavePath() == before) std::fprintf(stderr, "note: the pty number came back\n");
  sim.Device().ClearRequests();
  const std::size_t garbled = sim.Device().GarbledRequests();
  {
    DeviceSession session(options);
    ASSERT_TRUE(session.Connect(*port, nullptr).ok());
  }
  // Nothing was sent at a speed the device does not run at.
  EXPECT_EQ(sim.Device().GarbledRequests(), garbled);
  ASSERT_FALSE(sim.Device().Requests().empty());
}

}  // namespace
}  // namespace marvolen
