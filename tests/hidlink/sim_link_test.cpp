// The real libhidlink.so, loaded with dlopen as the program loads it, against the simulator's
// HID adapter endpoint of either type with a small scripted device behind it.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "hidlink/hidlink.h"
#include "sim/hid_endpoint.h"

namespace marvolen {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The tests drive the test build of the library, which reads HIDLINK_TEST_TIMING; the shipped
// one is checked for what it exports and for reading no test switch.
const std::string kLibrary = std::string(MARVOLEN_TEST_HIDLINK_DIR) + "/libhidlink.so";
const std::string kShippedLibrary = std::string(MARVOLEN_BIN_DIR) + "/libhidlink.so";

// The device behind the adapter: collects the serial stream, cuts frames from STX to ETX
// (skipping whatever comes before STX, such as a type A adapter's fill) and answers each with
// the reply the test scripted, or stays silent.
class ScriptedDevice {
 public:
  explicit ScriptedDevice(HidAdapterEndpoint& endpoint) : endpoint_(endpoint) {
    endpoint_.SetSerialSink([this](const std::uint8_t* b, std::size_t n) { OnBytes(b, n); });
  }
  ~ScriptedDevice() { endpoint_.SetSerialSink(nullptr); }

  void ReplyWith(std::string reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_ = std::move(reply);
  }
  std::vector<std::string> Frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  std::string Stream() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stream_;
  }

 private:
  void OnBytes(const std::uint8_t* b, std::size_t n) {
    std::string reply;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (std::size_t i = 0; i < n; ++i) {
        stream_.push_back(static_cast<char>(b[i]));
        if (b[i] == 0x02) current_.clear(), collecting_ = true;
        if (!collecting_) continue;
        current_.push_back(static_cast<char>(b[i]));
        if (b[i] == 0x03) {
          frames_.push_back(current_);
          collecting_ = false;
          reply = reply_;
        }
      }
    }
    if (!reply.empty()) endpoint_.SendToHost(reply);
  }

  HidAdapterEndpoint& endpoint_;
  std::mutex mutex_;
  std::string reply_;
  std::string stream_;
  std::string current_;
  bool collecting_ = false;
  std::vector<std::string> frames_;
};

class HidlinkSim : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hidlink-sim-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    socket_ = dir_ + "/adapter.sock";
    log_ = dir_ + "/debugusbconfig.log";
    setenv("HIDLINK_SIM_SOCKET", socket_.c_str(), 1);
    setenv("HIDLINK_TEST_TIMING", "1,200,1000", 1);

    lib_ = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib_, nullptr) << dlerror();
    init_ = reinterpret_cast<USB_COM_Init_Fn>(dlsym(lib_, "USB_COM_Init"));
    close_ = reinterpret_cast<USB_COM_Close_Fn>(dlsym(lib_, "USB_COM_Close"));
    send_ = reinterpret_cast<Send_USB_Packet_Fn>(dlsym(lib_, "Send_USB_Packet"));
    get_ = reinterpret_cast<Get_USB_Packet_Fn>(dlsym(lib_, "Get_USB_Packet"));
    request_ = reinterpret_cast<SetUSBRequest_Fn>(dlsym(lib_, "SetUSBRequest"));
    opened_ = reinterpret_cast<GetUSBOpened_Fn>(dlsym(lib_, "GetUSBOpened"));
    ASSERT_TRUE(init_ && close_ && send_ && get_ && request_ && opened_);
  }

  void TearDown() override {
    if (close_) close_(0);
    if (lib_) dlclose(lib_);
    device_.reset();
    endpoint_.reset();
    std::remove(log_.c_str());
    rmdir(dir_.c_str());
    unsetenv("HIDLINK_SIM_SOCKET");
    unsetenv("HIDLINK_TEST_TIMING");
  }

  void StartAdapter(HidAdapterKind kind, bool refuseFeature = false) {
    endpoint_ = std::make_unique<HidAdapterEndpoint>(socket_, kind);
    endpoint_->SetRefuseFeature(refuseFeature);
    device_ = std::make_unique<ScriptedDevice>(*endpoint_);
    std::string error;
    ASSERT_TRUE(endpoint_->Start(&error)) << error;
  }

  int Init() { return init_(0, 1, log_.c_str()); }

  // Sends a frame as the program's binding does and marks a reply as awaited.
  void SendFrame(const std::string& frame) {
    send_(reinterpret_cast<const std::uint8_t*>(frame.c_str()), static_cast<int32_t>(frame.size()));
    if (opened_() != 0) request_(1);
  }

  // Polls Get_USB_Packet until an ETX has arrived or the time is up.
  std::string AwaitReply(std::chrono::milliseconds limit = 5000ms) {
    std::string got;
    Bytes buffer(HIDLINK_RECEIVE_BUFFER_SIZE);
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int32_t n = get_(buffer.data());
      got.append(reinterpret_cast<char*>(buffer.data()), static_cast<std::size_t>(n));
      if (got.find('\x03') != std::string::npos) break;
      std::this_thread::sleep_for(1ms);
    }
    request_(0);
    return got;
  }

  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_, socket_, log_;
  void* lib_ = nullptr;
  USB_COM_Init_Fn init_ = nullptr;
  USB_COM_Close_Fn close_ = nullptr;
  Send_USB_Packet_Fn send_ = nullptr;
  Get_USB_Packet_Fn get_ = nullptr;
  SetUSBRequest_Fn request_ = nullptr;
  GetUSBOpened_Fn opened_ = nullptr;
  std::unique_ptr<HidAdapterEndpoint> endpoint_;
  std::unique_ptr<ScriptedDevice> device_;
};

const std::string kRequest = "\x02" "01GN01" "5" "BEEF\x03";  // 13 bytes: a leading report
const std::string kReply = "\x02" "10GN12" "0123456789AB" "CDEF" "0123\x03";  // 29 bytes

class HidlinkSimBothTypes : public HidlinkSim, public ::testing::WithParamInterface<HidAdapterKind> {};

TEST_P(HidlinkSimBothTypes, FrameGoesOutAndReplyComesBack) {
  const bool typeA = GetParam() == HidAdapterKind::A;
  StartAdapter(GetParam());
  device_->ReplyWith(kReply);
  ASSERT_EQ(Init(), HIDLINK_INIT_OK);
  EXPECT_EQ(opened_(), 1);

  SendFrame(kRequest);
  EXPECT_EQ(AwaitReply(), kReply);
  ASSERT_EQ(device_->Frames(), std::vector<std::string>{kRequest});
  // A type A adapter puts the fill of the short first report on the line too.
  EXPECT_EQ(device_->Stream(), typeA ? "000" + kRequest : kRequest);

  auto reports = endpoint_->OutputReports();
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[0], typeA ? Bytes({0x00, '0', '0', '0', 0x02}) : Bytes({0x00, 0x31, 0x02, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(reports[3], typeA ? Bytes({0x00, 'E', 'E', 'F', 0x03}) : Bytes({0x00, 0x34, 'E', 'E', 'F', 0x03, 0, 0, 0}));

  HidSerialParameters serial = endpoint_->SerialParameters();
  EXPECT_EQ(serial.set, !typeA);
  if (!typeA) {
    EXPECT_EQ(serial.baud, 1200u);
    EXPECT_EQ(serial.config, 3);
  }

  // A second exchange on the same session.
  device_->ReplyWith("\x02" "10OK\x03");
  SendFrame("\x02" "01GI0151\x03");
  EXPECT_EQ(AwaitReply(), "\x02" "10OK\x03");

  std::string log = Log();
  EXPECT_NE(log.find(typeA ? " 1. - VendorID: 2669 ... OK" : " 1. - VendorID: 1204 ... OK"), std::string::npos);
  EXPECT_NE(log.find("\nUSB: CommProc started "), std::string::npos);
  EXPECT_NE(log.find(" USB incomplete packet "), std::string::npos);
  EXPECT_NE(log.find("\nUSB: Send_USB_Packet: WriteFile [3] ... Step:"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(HidlinkAdapterTypes, HidlinkSimBothTypes,
                         ::testing::Values(HidAdapterKind::A, HidAdapterKind::B),
                         [](const auto& info) { return info.param == HidAdapterKind::A ? "TypeA" : "TypeB"; });

TEST_F(HidlinkSim, AbsentAdapterGives98) {
  EXPECT_EQ(Init(), HIDLINK_INIT_NO_ADAPTER);  // nothing listens on the socket
  EXPECT_EQ(opened_(), 0);

  StartAdapter(HidAdapterKind::A);
  endpoint_->Unplug();
  EXPECT_EQ(Init(), HIDLINK_INIT_NO_ADAPTER);
  EXPECT_EQ(opened_(), 0);

  Bytes buffer(HIDLINK_RECEIVE_BUFFER_SIZE, 0xAA);
  EXPECT_EQ(get_(buffer.data()), 0);
  EXPECT_EQ(buffer, Bytes(HIDLINK_RECEIVE_BUFFER_SIZE, 0xAA));
}

TEST_F(HidlinkSim, SendWhileClosedReopensWhenTheAdapterIsBack) {
  StartAdapter(HidAdapterKind::B);
  device_->ReplyWith(kReply);
  endpoint_->Unplug();
  ASSERT_EQ(Init(), HIDLINK_INIT_NO_ADAPTER);

  SendFrame(kRequest);  // still absent: nothing is written
  EXPECT_EQ(opened_(), 0);
  EXPECT_TRUE(endpoint_->OutputReports().empty());

  ASSERT_TRUE(endpoint_->Replug());
  SendFrame(kRequest);
  EXPECT_EQ(opened_(), 1);
  EXPECT_EQ(AwaitReply(), kReply);
  EXPECT_NE(Log().find("\nUSB: Send_USB_Packet: try reopen USB connection "), std::string::npos);
}

TEST_F(HidlinkSim, UnplugDuringAWaitThenReopen) {
  StartAdapter(HidAdapterKind::A);
  ASSERT_EQ(Init(), HIDLINK_INIT_OK);

  SendFrame(kRequest);  // the device stays silent
  endpoint_->Unplug();
  EXPECT_EQ(AwaitReply(300ms), "");
  request_(1);  // the program still awaits its reply when it sends again

  SendFrame(kRequest);
  EXPECT_EQ(opened_(), 0);
  EXPECT_NE(Log().find(" is still attached? no! \nUSB: Send_USB_Packet: try reopen USB connection "),
            std::string::npos);

  ASSERT_TRUE(endpoint_->Replug());
  device_->ReplyWith(kReply);
  SendFrame(kRequest);
  EXPECT_EQ(opened_(), 1);
  EXPECT_EQ(AwaitReply(), kReply);
  EXPECT_EQ(device_->Frames().size(), 2u);
}

TEST_F(HidlinkSim, CloseTwiceReleasesTheAdapter) {
  StartAdapter(HidAdapterKind::B);
  ASSERT_EQ(Init(), HIDLINK_INIT_OK);
  ASSERT_TRUE(endpoint_->WaitForHost(2000ms));
  EXPECT_EQ(close_(0), 0);
  EXPECT_EQ(opened_(), 0);
  EXPECT_EQ(close_(0), 0);
  auto deadline = std::chrono::steady_clock::now() + 2s;
  while (endpoint_->HostConnected() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(endpoint_->HostConnected());
}

TEST_F(HidlinkSim, RefusedFeatureRequestsAreLoggedAndTheAdapterIsUsed) {
  StartAdapter(HidAdapterKind::B, /*refuseFeature=*/true);
  device_->ReplyWith(kReply);
  ASSERT_EQ(Init(), HIDLINK_INIT_OK);
  EXPECT_NE(Log().find("\n\rHidD_GetFeature error ! \n\rHidD_SetFeature error ! \n\rHidD_GetFeature error ! "),
            std::string::npos);
  EXPECT_FALSE(endpoint_->SerialParameters().set);
  SendFrame(kRequest);
  EXPECT_EQ(AwaitReply(), kReply);
}

// The library exports the six entry points and nothing else of its own.
TEST(HidlinkExports, OnlyTheSixEntryPoints) {
  std::unique_ptr<FILE, int (*)(FILE*)> nm(popen(("nm -D --defined-only " + kShippedLibrary + " 2>/dev/null").c_str(), "r"),
                                           pclose);
  ASSERT_NE(nm, nullptr);
  std::set<std::string> names;
  char line[512];
  while (fgets(line, sizeof line, nm.get()) != nullptr) {
    char address[64], kind[8], name[400];
    if (std::sscanf(line, "%63s %7s %399s", address, kind, name) == 3) names.insert(name);
  }
  if (names.empty()) GTEST_SKIP() << "nm not available";
  const std::set<std::string> expected = {"USB_COM_Init", "USB_COM_Close", "Send_USB_Packet",
                                          "Get_USB_Packet", "SetUSBRequest", "GetUSBOpened"};
  for (const std::string& e : expected) EXPECT_EQ(names.count(e), 1u) << e;
  for (const std::string& n : names) {
    // Sanitizer builds add their runtime's hooks; anything else must be one of the six.
    if (n.rfind("__asan", 0) == 0 || n.rfind("__ubsan", 0) == 0 || n.rfind("__tsan", 0) == 0) continue;
    EXPECT_EQ(expected.count(n), 1u) << "unexpected export " << n;
  }
}

// The shipped library reads no test switch: the name of the timing switch is nowhere in it,
// while the test build has it (so the check looks at the right thing).
TEST(HidlinkExports, TheShippedLibraryHasNoTestSwitch) {
  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const std::string shipped = slurp(kShippedLibrary);
  const std::string testBuild = slurp(kLibrary);
  ASSERT_FALSE(shipped.empty());
  ASSERT_FALSE(testBuild.empty());
  EXPECT_NE(testBuild.find("HIDLINK_TEST_TIMING"), std::string::npos);
  EXPECT_EQ(shipped.find("HIDLINK_TEST_TIMING"), std::string::npos);
  EXPECT_NE(shipped.find("HIDLINK_SIM_SOCKET"), std::string::npos);
}

}  // namespace
}  // namespace marvolen
