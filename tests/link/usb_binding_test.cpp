// The link over USB: the real libhidlink.so loaded at run time from the program folder, talking
// to the simulator's HID adapter endpoint (with the simulated device behind it, or with scripted
// replies where the byte stream itself is under test).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/debug_log.h"
#include "base/install_layout.h"
#include "config/record_set.h"
#include "device/event_log.h"
#include "device/transfer.h"
#include "link/connection.h"
#include "link/port_name.h"
#include "link/serial_link.h"
#include "link/usb_binding.h"
#include "sim/hid_endpoint.h"
#include "sim/hid_simulator.h"
#include "tests/support/log_capture.h"

namespace marvolen {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kBrokenDir = MARVOLEN_BROKEN_HIDLINK_DIR;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// True while the library at this path is loaded in the process.
bool Resident(const std::string& path) {
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h != nullptr) ::dlclose(h);
  return h != nullptr;
}

Bytes Reply(const std::string& code, const std::string& data) { return BuildReply(code, data); }

// An adapter whose device answers each request frame with the next scripted reply, sent as
// the given pieces with a pause between them.
class ScriptedAdapter {
 public:
  ScriptedAdapter(const std::string& socket, HidAdapterKind kind) : endpoint_(socket, kind) {
    endpoint_.SetSerialSink([this](const std::uint8_t* b, std::size_t n) { OnBytes(b, n); });
  }
  ~ScriptedAdapter() {
    endpoint_.Stop();
    endpoint_.SetSerialSink(nullptr);
  }
  bool Start(std::string* error) { return endpoint_.Start(error); }

  void Queue(std::vector<Bytes> pieces, int gapMs = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_.push_back({std::move(pieces), gapMs});
  }

 private:
  struct Answer {
    std::vector<Bytes> pieces;
    int gapMs;
  };

  void OnBytes(const std::uint8_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (b[i] == kStx) inFrame_ = true;
      if (!inFrame_ || b[i] != kEtx) continue;
      inFrame_ = false;
      Answer answer;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (script_.empty()) continue;
        answer = std::move(script_.front());
        script_.pop_front();
      }
      for (std::size_t p = 0; p < answer.pieces.size(); ++p) {
        if (p > 0) std::this_thread::sleep_for(std::chrono::milliseconds(answer.gapMs));
        endpoint_.SendToHost(answer.pieces[p].data(), answer.pieces[p].size());
      }
    }
  }

  HidAdapterEndpoint endpoint_;
  std::mutex mutex_;
  std::deque<Answer> script_;
  bool inFrame_ = false;  // endpoint thread only
};

class UsbLink : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/link-usb-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    socket_ = dir_ + "/adapter.sock";
    ::setenv("HIDLINK_SIM_SOCKET", socket_.c_str(), 1);
    // 1 ms pause after each output report, 100 ms read wait, 1 s write wait.
    ::setenv("HIDLINK_TEST_TIMING", "1,100,1000", 1);
    log_ = std::make_unique<LogCapture>();
    // The test build of the library: the shipped one does not read HIDLINK_TEST_TIMING.
    SetProgramFolder(MARVOLEN_TEST_HIDLINK_DIR);
    UsbBinding::Instance().SetConsoleTrace(false);
  }

  void TearDown() override {
    link_.reset();
    sim_.reset();
    scripted_.reset();
    std::remove(UsbLogPath().c_str());
    log_.reset();
    SetProgramFolder("");
    ::unsetenv("HIDLINK_SIM_SOCKET");
    ::unsetenv("HIDLINK_TEST_TIMING");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  SerialPortParameter& NewLink() {
    ChannelTimings t;
    t.usbReplyMs = 1500;
    link_ = std::make_unique<SerialPortParameter>(t, LinkSettings{});
    link_->SetPort(PortName{});
    return *link_;
  }

  void StartSim(HidAdapterKind kind, sim::SimConfig config = sim::SimConfig::Defaults()) {
    sim_ = std::make_unique<sim::HidSimulator>(std::move(config), socket_, kind);
    ASSERT_TRUE(sim_->Started()) << sim_->Error();
  }

  void StartScripted(HidAdapterKind kind) {
    scripted_ = std::make_unique<ScriptedAdapter>(socket_, kind);
    std::string error;
    ASSERT_TRUE(scripted_->Start(&error)) << error;
  }

  static std::string UsbLogPath() { return DataFolder() + "debugusbconfig.log"; }
  std::string Log() const { return log_->Text(); }
  static std::string UsbLog() { return Slurp(UsbLogPath()); }
  static std::string Library() { return std::string(MARVOLEN_TEST_HIDLINK_DIR) + "/libhidlink.so"; }

  std::string dir_, socket_;
  std::unique_ptr<LogCapture> log_;
  std::unique_ptr<SerialPortParameter> link_;
  std::unique_ptr<sim::HidSimulator> sim_;
  std::unique_ptr<ScriptedAdapter> scripted_;
};

class UsbLinkAdapters : public UsbLink, public ::testing::WithParamInterface<HidAdapterKind> {};

TEST_P(UsbLinkAdapters, ConnectDownloadUploadAndReconnect) {
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.password = sim::EncodeDevicePassword("QWERTY", 0x50, 0x07);
  StartSim(GetParam(), config);
  SerialPortParameter& link = NewLink();

  ASSERT_FALSE(link.OpenUsb());  // inverted sense: false = the library is bound
  EXPECT_EQ(link.UsbResultCode(), 0);
  EXPECT_TRUE(link.UsbMode());
  EXPECT_TRUE(link.IsOpen());
  EXPECT_TRUE(Resident(Library()));
  EXPECT_TRUE(link.Purge());  // nothing to purge in USB mode

  int series = -1;
  std::uint16_t volts = 0;
  ASSERT_EQ(IdentifyDevice(link, series, volts), IdentifyPasswordNeeded);
  EXPECT_EQ(series, 1);
  EXPECT_EQ(volts, 240);
  std::array<std::uint8_t, 6> encoded{};
  ASSERT_EQ(PrepareLoginPassword("QWERTY", LinkSettings{}, encoded), PasswordCheck::Ok);
  ASSERT_EQ(LoginDevice(link, encoded.data()), LoginOk);
  ASSERT_TRUE(CheckClockAlarm(link));

  ConfigRecordSet set;
  ConfigContext context;
  const TransferOutcome down = DownloadConfiguration(link, set, context);
  ASSERT_TRUE(down.ok()) << down.message();
  EXPECT_EQ(set.identity.Model(), "Marvolen SIM 10K");
  for (int r = 0; r < 256; ++r) {
    if (!IsDownloadedRecord(r)) continue;
    EXPECT_EQ(set[r], sim_->Device().Record(r)) << "record " << r;
  }

  const int changed = UploadRecords(false).front();
  set[changed] = static_cast<std::uint16_t>(set[changed] ^ 1);
  const TransferOutcome up = UploadConfiguration(link, set, UploadOptions::Today(false));
  ASSERT_TRUE(up.ok()) << up.message();
  EXPECT_EQ(sim_->Device().Record(changed), set[changed]);

  // The USB markers, and the login's password bytes masked in both traces of the frame.
  const std::string log = Log();
  for (const char* mark : {" OutS- ", " OutS1- ", " -OutS2 ", " -OutS3 ", " -OutE ", "\n GET_USB_PACKET: "})
    EXPECT_TRUE(Contains(log, mark)) << mark;
  EXPECT_GE(Count(log, "->**"), 12u);

  // Disconnect releases the library; the next connect loads it again.
  LogoutDevice(link);
  link.Close();
  EXPECT_FALSE(link.UsbMode());
  EXPECT_FALSE(link.IsOpen());
  EXPECT_FALSE(Resident(Library()));
  ASSERT_FALSE(link.OpenUsb());
  EXPECT_TRUE(Resident(Library()));
  const ExchangeOutcome gi = Exchange(link, RequestGI(), kIdentityReplyBytes);
  ASSERT_TRUE(gi.ok());
  EXPECT_EQ(std::string(gi.reply.begin() + 7, gi.reply.begin() + 23), "MVS-0001        ");
  link.Close();
  EXPECT_FALSE(Resident(Library()));
}

INSTANTIATE_TEST_SUITE_P(BothAdapterTypes, UsbLinkAdapters,
                         ::testing::Values(HidAdapterKind::A, HidAdapterKind::B),
                         [](const ::testing::TestParamInfo<HidAdapterKind>& info) {
                           return info.param == HidAdapterKind::A ? "TypeA" : "TypeB";
                         });

// An installed copy: the programs in bin/, the library in its private library folder (not
// beside them), found there and used for the exchange.
TEST_F(UsbLink, InstalledLayoutLoadsTheLibraryFromItsPrivateFolder) {
  const std::string programs = dir_ + "/usr/bin/";
  const std::filesystem::path folder =
      std::filesystem::weakly_canonical(programs + kLibraryFolderFromPrograms);
  ASSERT_TRUE(std::filesystem::create_directories(programs));
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  std::filesystem::copy_file(Library(), folder / "libhidlink.so");
  SetProgramFolder(programs);
  EXPECT_EQ(std::filesystem::weakly_canonical(UsbBinding::LibraryPath()), folder / "libhidlink.so");

  StartSim(HidAdapterKind::A);
  SerialPortParameter& link = NewLink();
  ASSERT_FALSE(link.OpenUsb());
  EXPECT_TRUE(Resident((folder / "libhidlink.so").string()));
  const ExchangeOutcome gi = Exchange(link, RequestGI(), kIdentityReplyBytes);
  EXPECT_TRUE(gi.ok());
  link.Close();
}

TEST_F(UsbLink, LibraryThatCannotBeBound) {
  const std::string empty = dir_ + "/empty";
  const std::string junk = dir_ + "/junk";
  ASSERT_EQ(::mkdir(empty.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(junk.c_str(), 0700), 0);
  std::ofstream(junk + "/libhidlink.so") << "not a shared library";

  struct Case {
    const char* name;
    std::string folder;
    int code;
    std::string logLine;
  };
  const Case cases[] = {
      {"file absent", empty, 81,
       "Cannot load USB dll [Error: 2]\n USB library: " + empty + "/libhidlink.so: not found\n"
       "\n Cannot open USB communication [Error: 81 - HIDLINK.DLL not found or cannot to load] ! \n "},
      {"not a library", junk, 81,
       "Cannot load USB dll [Error: 8]"},
      {"lacks GetUSBOpened", kBrokenDir, 82, "\n Cannot open USB communication [Error: 82 - HIDLINK.DLL is bad] ! \n "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetProgramFolder(c.folder);
    SerialPortParameter& link = NewLink();
    EXPECT_TRUE(link.OpenUsb());  // true: the front end shows "Cannot open USB port"
    EXPECT_EQ(link.UsbResultCode(), c.code);
    EXPECT_FALSE(link.UsbMode());
    EXPECT_FALSE(link.IsOpen());
    EXPECT_FALSE(UsbBinding::Instance().LibraryLoaded());
    EXPECT_FALSE(Resident(c.folder + "/libhidlink.so"));  // a bad library is released again
    EXPECT_TRUE(Contains(Log(), c.logLine)) << Log();
    link.Close();
  }
}

TEST_F(UsbLink, AdapterAbsentFailsTheFirstExchange) {
  SerialPortParameter& link = NewLink();
  ASSERT_FALSE(link.OpenUsb());  // the library is bound: the connect goes on
  EXPECT_EQ(link.UsbResultCode(), 98);
  EXPECT_TRUE(Contains(Log(), "\n Cannot open USB communication [Error: 98 - USB adapter is not connected] ! \n "));

  int series = 0;
  std::uint16_t volts = 0;
  EXPECT_EQ(IdentifyDevice(link, series, volts), IdentifyFailed);
  // The send found no adapter to reopen, so no reply was awaited and the receive failed at once.
  EXPECT_TRUE(Contains(Log(), "Serial Error ReadFile: "));
  EXPECT_TRUE(Contains(UsbLog(), "try reopen USB connection"));
  EXPECT_FALSE(link.UsbMode());  // the failed identification closed the link
  EXPECT_FALSE(Resident(Library()));
}

TEST_F(UsbLink, RepliesEndWhereTheirFramesEnd) {
  StartScripted(HidAdapterKind::B);
  SerialPortParameter& link = NewLink();
  ASSERT_FALSE(link.OpenUsb());
  ASSERT_EQ(link.UsbResultCode(), 0);

  // An event block whose binary data holds ETX bytes, one of them six bytes after a "00" pair.
  Bytes data(128, 'A');
  data[5] = kEtx;
  data[60] = '0';
  data[61] = '0';
  data[66] = kEtx;
  Bytes block = Reply("HR", std::string(data.begin(), data.end()));
  const std::string sum = NibbleText(FrameSum16(data.data(), data.size()), 4);
  std::copy(sum.begin(), sum.end(), block.begin() + 135);
  ASSERT_EQ(block.size(), 140u);
  scripted_->Queue({Bytes(block.begin(), block.begin() + 70), Bytes(block.begin() + 70, block.end())}, 30);
  const ExchangeOutcome full = Exchange(link, RequestHR(true), kEventBlockReplyBytes);
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full.reply, Frame(block.begin(), block.end()));

  // The empty reply that ends the history: 12 bytes where 140 were expected.
  const Bytes empty = Reply("HR", "");
  scripted_->Queue({empty});
  const ExchangeOutcome last = Exchange(link, RequestHR(false), kEventBlockReplyBytes);
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(last.reply, Frame(empty.begin(), empty.end()));
}

TEST_F(UsbLink, BytesAfterACompleteReplyAreNotAReply) {
  StartScripted(HidAdapterKind::A);
  SerialPortParameter& link = NewLink();
  ASSERT_FALSE(link.OpenUsb());

  const Bytes first = Reply("AA", ""), stray = Reply("ZZ", ""), next = Reply("BB", "");
  // A stray frame in the same burst and one that comes a while after the reply.
  Bytes burst = first;
  burst.insert(burst.end(), stray.begin(), stray.end());
  scripted_->Queue({burst, stray}, 80);
  const ExchangeOutcome a = Exchange(link, RequestGN(), kAckReplyBytes);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.reply, Frame(first.begin(), first.end()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the late stray is in

  // No request, no reply awaited: a receive now fails at once, as on a closed serial port.
  Frame buffer(kAckReplyBytes);
  std::size_t received = 99;
  EXPECT_FALSE(link.Receive(buffer.data(), received, buffer.size()));
  EXPECT_EQ(received, 0u);

  // The next request gets its own reply, not the stray frames.
  scripted_->Queue({next});
  const ExchangeOutcome b = Exchange(link, RequestGN(), kAckReplyBytes);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b.reply, Frame(next.begin(), next.end()));
}

// Event records are binary: the state flag off and BCD minutes or seconds "00" are zero bytes
// on the line. A counted adapter (type B) carries them; a plain one (type A) cannot tell them
// from the zeros that pad its reports, so a page stops short and the download says why.
TEST_P(UsbLinkAdapters, EventPagesWithZeroBytes) {
  std::vector<sim::EventRecord> events = sim::GeneratedEvents(40);
  events[0] = {178, 0, 0x01, 0x24, 0x00, 0x01, 0x00, 0x00};  // midnight, state off
  events[17] = {0x10, 0, 0, 0, 0, 0, 0, 0};
  std::size_t zeros = 0;
  for (const sim::EventRecord& e : events) zeros += static_cast<std::size_t>(std::count(e.begin(), e.end(), 0));
  ASSERT_GT(zeros, 30u);
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.password.reset();
  config.events = events;
  StartSim(GetParam(), config);
  SerialPortParameter& link = NewLink();
  ASSERT_FALSE(link.OpenUsb());
  int series = 0;
  std::uint16_t volts = 0;
  ASSERT_EQ(IdentifyDevice(link, series, volts), IdentifyLoggedIn);

  const EventDownloadOutcome out = DownloadEventLog(
      [&link](const Frame& request, std::size_t expected) { return Exchange(link, request, expected); },
      {}, link.UsbMode());
  if (GetParam() == HidAdapterKind::B) {
    ASSERT_EQ(out.status, EventDownloadStatus::Complete) << out.message();
    ASSERT_EQ(out.records.size(), 48u);  // three pages, the last padded with empty slots
    for (std::size_t i = 0; i < events.size(); ++i) {
      const EventRecord& r = out.records[i];
      EXPECT_EQ((sim::EventRecord{r.code, r.state, r.month, r.year, r.hour, r.day, r.second, r.minute}),
                events[i])
          << "record " << i;
    }
    EXPECT_EQ(EventRows(out.records)[0].time, "00:00:00");
  } else {
    EXPECT_EQ(out.status, EventDownloadStatus::PageCutOverUsb);
    EXPECT_STREQ(out.message(), kMsgEventPageCutOverUsb);
    EXPECT_GT(out.cutPageBytes, 7u);
    EXPECT_LT(out.cutPageBytes, kEventBlockReplyBytes);
    EXPECT_TRUE(out.records.empty());
    // The link itself is sound: the next exchange of plain characters goes through.
    EXPECT_TRUE(Exchange(link, RequestGN(), kNominalReplyBytes).ok());
  }
}

TEST_F(UsbLink, UnplugWhileAReplyIsAwaited) {
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.password.reset();
  StartSim(HidAdapterKind::A, config);
  SerialPortParameter& link = NewLink();
  ASSERT_FALSE(link.OpenUsb());
  int series = 0;
  std::uint16_t volts = 0;
  ASSERT_EQ(IdentifyDevice(link, series, volts), IdentifyLoggedIn);

  // No answer: the wait runs out silently and the reply stays awaited.
  sim_->Device().FailNoReply(1);
  EXPECT_EQ(Exchange(link, RequestGN(), kNominalReplyBytes).result, ExchangeResult::ReceiveFailed);
  EXPECT_TRUE(UsbBinding::Instance().UsbReplyPending());
  EXPECT_FALSE(Contains(Log(), "Serial Error Timeout ReadFile"));

  // Pulled out: the next send finds the adapter gone and cannot reopen it.
  sim_->Endpoint().Unplug();
  EXPECT_EQ(Exchange(link, RequestGN(), kNominalReplyBytes).result, ExchangeResult::ReceiveFailed);
  const std::string usbLog = UsbLog();
  EXPECT_TRUE(Contains(usbLog, " is still attached? no! ")) << usbLog;
  EXPECT_TRUE(Contains(usbLog, "try reopen USB connection"));

  // Plugged in again: the next send reopens it and the exchange goes through.
  std::string error;
  ASSERT_TRUE(sim_->Endpoint().Replug(&error)) << error;
  const ExchangeOutcome gn = Exchange(link, RequestGN(), kNominalReplyBytes);
  ASSERT_TRUE(gn.ok());
  EXPECT_EQ(NominalBatteryVoltageOf(gn.reply.data(), gn.reply.size()), 240);
}

}  // namespace
}  // namespace marvolen
