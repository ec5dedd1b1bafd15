// marvolen-cli over USB, end to end: the program loads libhidlink.so from its own folder, the
// library's simulated backend reaches the upssim program's HID adapter endpoint, and the
// downloaded configuration file reads back with "show".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/kdx_file.h"
#include "config/record_set.h"
#include "device/event_log.h"
#include "sim/sim_device.h"
#include "tests/support/run_program.h"

namespace marvolen {
namespace {

const std::string kBin = MARVOLEN_BIN_DIR;


bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<EventRecord> ToRecords(const std::vector<sim::EventRecord>& events) {
  std::vector<EventRecord> records;
  for (const sim::EventRecord& e : events) records.push_back(EventRecord::FromBytes(e.data()));
  return records;
}

class UsbCli : public ::testing::TestWithParam<char> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/link-usb-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    socket_ = dir_ + "/adapter.sock";
  }
  void TearDown() override {
    StopSim();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Runs upssim serving a HID adapter of the given type on the socket.
  // The same device also hangs on a pseudo-terminal reached through the link TtyPath().
  void StartSim(char adapter) {
    const std::string sim = kBin + "/upssim";
    const std::string type(1, adapter);
    const std::string tty = TtyPath();
    simPid_ = ::fork();
    if (simPid_ == 0) {
      const int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, STDIN_FILENO);
      ::dup2(devnull, STDOUT_FILENO);
      ::execl(sim.c_str(), sim.c_str(), "--hid-socket", socket_.c_str(), "--adapter", type.c_str(),
              "--no-password", "--link", tty.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    struct stat st {};
    for (int i = 0; i < 500 && (::stat(socket_.c_str(), &st) != 0 || ::stat(tty.c_str(), &st) != 0); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(::stat(socket_.c_str(), &st), 0) << "upssim did not start";
  }
  std::string TtyPath() const { return dir_ + "/tty"; }
  void StopSim() {
    if (simPid_ <= 0) return;
    ::kill(simPid_, SIGTERM);
    int status = 0;
    ::waitpid(simPid_, &status, 0);
    simPid_ = -1;
  }

  RunResult Run(const std::vector<std::string>& args) {
    RunOptions options;
    options.unsetEnv = {"MARVOLEN_DEVICE_PASSWORD"};
    options.env = {"MARVOLEN_SETTINGS=" + dir_ + "/none.ini", "HIDLINK_SIM_SOCKET=" + socket_,
                   "HIDLINK_TEST_TIMING=1,100,1000"};
    return RunProgram(Cli(), args, dir_, options);
  }

  // marvolen-cli with the test build of libhidlink.so (which reads HIDLINK_TEST_TIMING) in its
  // program folder: both are copied into the test's folder.
  std::string Cli() {
    const std::string cli = dir_ + "/marvolen-cli";
    struct stat st {};
    if (::stat(cli.c_str(), &st) != 0)
      std::system(("cp '" + kBin + "/marvolen-cli' '" + std::string(MARVOLEN_TEST_HIDLINK_DIR) +
                   "/libhidlink.so' '" + dir_ + "/'")
                      .c_str());
    return cli;
  }

  std::string dir_, socket_;
  pid_t simPid_ = -1;
};

TEST_P(UsbCli, DownloadThenShowThenUpload) {
  StartSim(GetParam());
  const std::string file = dir_ + "/usb.kdx";

  const RunResult download = Run({"download", "--port", "USB", file});
  ASSERT_EQ(download.exitCode, 0) << download.err;
  const RunResult show = Run({"show", file});
  ASSERT_EQ(show.exitCode, 0) << show.err;
  EXPECT_TRUE(Contains(show.out, "Marvolen SIM 10K")) << show.out;
  ConfigRecordSet back;
  ParseKdx(Slurp(file), back);
  EXPECT_EQ(back.identity.Model(), "Marvolen SIM 10K");

  // USB is the default port.
  const RunResult identify = Run({"identify"});
  ASSERT_EQ(identify.exitCode, 0) << identify.err;
  EXPECT_TRUE(Contains(identify.out, "Port: USB")) << identify.out;
  EXPECT_TRUE(Contains(identify.out, "UPS Model: Marvolen SIM 10K")) << identify.out;

  const RunResult upload = Run({"upload", file});
  EXPECT_EQ(upload.exitCode, 0) << upload.err;
  EXPECT_TRUE(Contains(upload.out, "configuration uploaded")) << upload.out;
}

// The simulator's 40 events hold zero bytes (state off, BCD "00"). Over a type B adapter the
// list is the one the serial port gives; over a type A adapter, which cannot carry zero bytes,
// the command says what happened and that the serial port carries the log.
TEST_P(UsbCli, EventsOverUsbAsOverTheSerialPortOrWhyNot) {
  StartSim(GetParam());
  const RunResult usb = Run({"events", "--port", "USB"});
  const RunResult com = Run({"events", "--port", TtyPath()});
  ASSERT_EQ(com.exitCode, 0) << com.err;
  // Header and one line per event that is not an empty slot.
  std::size_t lines = 0;
  for (char c : com.out) lines += c == '\n' ? 1u : 0u;
  EXPECT_EQ(lines, 1u + EventRows(ToRecords(sim::GeneratedEvents(40))).size()) << com.out;
  EXPECT_TRUE(Contains(com.out, "\n1    03/03/24 10:47:46 on    information [S06]  Battery working\n"))
      << com.out;
  if (GetParam() == 'B') {
    ASSERT_EQ(usb.exitCode, 0) << usb.err;
    EXPECT_EQ(usb.out, com.out);
  } else {
    EXPECT_EQ(usb.exitCode, 6);
    EXPECT_TRUE(usb.out.empty()) << usb.out;
    EXPECT_TRUE(Contains(usb.err, kMsgEventPageCutOverUsb)) << usb.err;
  }
}

INSTANTIATE_TEST_SUITE_P(BothAdapterTypes, UsbCli, ::testing::Values('A', 'B'),
                         [](const ::testing::TestParamInfo<char>& info) {
                           return std::string("Type") + info.param;
                         });

TEST(UsbCliNoAdapter, ReportsTheMissingAdapter) {
  char tmpl[] = "/tmp/link-usb-cli-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string err = dir + "/.err";
  const std::string cmd = "HIDLINK_SIM_SOCKET='" + dir + "/none.sock' MARVOLEN_SETTINGS='" + dir +
                          "/none.ini' '" + kBin + "/marvolen-cli' identify </dev/null >/dev/null 2>'" + err + "'";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);
  EXPECT_TRUE(Contains(Slurp(err), "Connection failed! (no USB adapter found)")) << Slurp(err);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace marvolen
