// The library's logic on a scripted HID bus: selection, the open sequence, reopening on send,
// the count of unfinished writes, the reader and closing. The bus is a stand-in because
// unfinished writes, refusing devices and several adapters at once cannot be had from the
// simulator; the real library against the simulator is tested in sim_link_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "hidlink/hidlink_core.h"

namespace marvolen::hidlink {
namespace {

using Bytes = std::vector<std::uint8_t>;

// How one device on the bus behaves. Opening copies the setup, so a later change in the bus's list
// does not reach an open device; only removing its path does, through Present().
struct FakeDeviceSetup {
  std::string path;
  HidAttributes attributes;
  bool openable = true;
  bool featureFails = false;
  bool fixedQueue = false;  // the system's input queue cannot be resized (hidraw)
};

// Shared state of the scripted bus; devices and backends refer to it.
struct FakeBus {
  // Guards all the fields below, which the test and the library's reader thread both use.
  std::mutex mutex;
  // Notified for new input, for a wake and when a read begins, so whoever waits on it must test a
  // condition of its own.
  std::condition_variable inputArrived;
  std::vector<FakeDeviceSetup> devices;
  int enumerations = 0;
  IoStatus writeResult = IoStatus::kCompleted;
  std::vector<Bytes> written;
  std::vector<Bytes> featureSets;
  std::deque<Bytes> inputs;
  int readsWaiting = 0;   // ReadReport calls in progress
  int readsWoken = 0;     // reads ended by Wake()

  // The caller holds the mutex; locking it here again would deadlock.
  bool Present(const std::string& path) {
    for (const auto& d : devices)
      if (d.path == path) return true;
    return false;
  }
};

// An open device keeps only its queue length and wake flag to itself; writes, feature reports and
// input go through the bus, where the test can see or feed them.
class FakeDevice : public HidDevice {
 public:
  FakeDevice(FakeBus& bus, FakeDeviceSetup setup) : bus_(bus), setup_(std::move(setup)) {}

  bool ReadAttributes(HidAttributes* out) override {
    std::lock_guard<std::mutex> lock(bus_.mutex);
    // This is how an unplugged device shows: the object lives on, but its attributes can no longer
    // be read.
    if (!bus_.Present(setup_.path)) return false;
    *out = setup_.attributes;
    return true;
  }
  IoStatus WriteReport(const std::uint8_t* report, std::size_t length, int, std::size_t* written) override {
    std::lock_guard<std::mutex> lock(bus_.mutex);
    // A write that does not complete is not recorded and leaves *written untouched, so the tests
    // count completed reports only.
    if (bus_.writeResult != IoStatus::kCompleted) return bus_.writeResult;
    bus_.written.emplace_back(report, report + length);
    *written = length;
    return IoStatus::kCompleted;
  }
  IoStatus ReadReport(std::uint8_t* report, std::size_t length, int timeoutMs) override {
    std::unique_lock<std::mutex> lock(bus_.mutex);
    ++bus_.readsWaiting;
    // Tells a test waiting for readsWaiting that a read has begun. The mutex is released only
    // inside wait_for, so the test then finds the count already raised.
    bus_.inputArrived.notify_all();
    const bool arrived = bus_.inputArrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                                    [&] { return woken_ || !bus_.inputs.empty(); });
    --bus_.readsWaiting;
    if (woken_) ++bus_.readsWoken;
    // A wake wins over waiting input, and the flag is never reset: each later read of this object
    // ends at once. A reopened adapter gets a new object and so starts unwoken.
    if (!arrived || woken_) return IoStatus::kTimedOut;
    Bytes r = bus_.inputs.front();
    bus_.inputs.pop_front();
    // Short input is padded with zeros and long input cut to `length`, so the caller's buffer is
    // filled exactly.
    std::fill(report, report + length, 0);
    std::copy(r.begin(), r.begin() + std::min(r.size(), length), report);
    return IoStatus::kCompleted;
  }
  void Wake() override {
    {
      // The flag is set under the mutex so that a reader between testing its condition and falling
      // asleep cannot miss it. A wake that comes before the read works too.
      std::lock_guard<std::mutex> lock(bus_.mutex);
      woken_ = true;
    }
    bus_.inputArrived.notify_all();
  }
  bool GetFeature(std::uint8_t*, std::size_t) override { return !setup_.featureFails; }
  bool SetFeature(const std::uint8_t* report, std::size_t length) override {
    std::lock_guard<std::mutex> lock(bus_.mutex);
    // The report is recorded even when the call is set to fail.
    bus_.featureSets.emplace_back(report, report + length);
    return !setup_.featureFails;
  }
  bool GetNumInputBuffers(unsigned long* count) override {
    *count = buffers_;
    return true;
  }
  bool SetNumInputBuffers(unsigned long count) override {
    // A fixed queue keeps its 32 reports; otherwise the new count is what GetNumInputBuffers
    // returns next.
    if (setup_.fixedQueue) return false;
    buffers_ = count;
    return true;
  }
  bool InputBuffersFixed() const override { return setup_.fixedQueue; }

 private:
  FakeBus& bus_;
  FakeDeviceSetup setup_;
  unsigned long buffers_ = 32;
  bool woken_ = false;  // guarded by bus_.mutex
};

// Holds nothing but the reference, so the enumeration count in the bus survives however many
// backends the link asks for.
class FakeBackend : public HidBackend {
 public:
  explicit FakeBackend(FakeBus& bus) : bus_(bus) {}
  bool Enumerate(std::vector<std::string>* paths, int*) override {
    std::lock_guard<std::mutex> lock(bus_.mutex);
    ++bus_.enumerations;
    // Devices that refuse to open are listed as well; the refusal only shows in Open().
    for (const auto& d : bus_.devices) paths->push_back(d.path);
    return true;
  }
  std::unique_ptr<HidDevice> Open(const std::string& path) override {
    std::lock_guard<std::mutex> lock(bus_.mutex);
    for (const auto& d : bus_.devices)
      if (d.path == path && d.openable) return std::make_unique<FakeDevice>(bus_, d);
    return nullptr;
  }

 private:
  FakeBus& bus_;
};

const HidAttributes kTypeA{0x0A6D, 0x0005, 0x0100};
const HidAttributes kTypeB{0x04B4, 0x5500, 0x0100};
const HidAttributes kMouse{0x046D, 0xC077, 0x7200};

// Each test puts devices on the bus, drives the link through Init and Send, then checks the bus's
// records and the library's log file. The link's reader thread runs meanwhile, so bus fields are
// touched only under the mutex.
class HidlinkCore : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hidlink-core-XXXXXX";
    // mkdtemp writes the chosen name into its argument, hence an array and not a pointer to a
    // literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    logPath_ = dir_ + "/debugusbconfig.log";
    // No pause after a report, and 100 ms for a read or a write.
    link_.SetTiming(Timing{0, 100, 100});
  }
  void TearDown() override {
    // Closing comes first, while the log and the bus are still there for the reader thread; rmdir
    // then needs the folder to be empty.
    link_.Close(0);
    std::remove(logPath_.c_str());
    rmdir(dir_.c_str());
  }
  void AddDevice(FakeDeviceSetup setup) {
    std::lock_guard<std::mutex> lock(bus_.mutex);
    bus_.devices.push_back(std::move(setup));
  }
  // An opened adapter starts the reader thread, whose first log line can land between any two
  // lines of the caller's; waiting for it keeps the caller's lines together in the log.
  int Init() {
    int result = link_.Init(0, 1, logPath_.c_str());
    // Without an adapter no reader starts, and waiting for its log line would cost the full five
    // seconds.
    if (result == kInitOk) {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (Log().find("\nUSB: CommProc started ") == std::string::npos &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return result;
  }
  // The file is opened anew on each call, so it shows what has been written so far; a missing file
  // gives an empty string.
  std::string Log() const {
    std::ifstream in(logPath_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int Enumerations() {
    std::lock_guard<std::mutex> lock(bus_.mutex);
    return bus_.enumerations;
  }
  std::size_t Written() {
    std::lock_guard<std::mutex> lock(bus_.mutex);
    return bus_.written.size();
  }
  // Callers split their literals after "\x02" because a hex escape swallows every hex digit that
  // follows it: "\x0201" would be one character.
  int Send(const char* frame) { return link_.Send(reinterpret_cast<const std::uint8_t*>(frame), 0); }

  // Declared before link_ and so destroyed after it, since the link's devices refer to the bus.
  FakeBus bus_;
  HidLink link_{[this] { return std::make_unique<FakeBackend>(bus_); }};
  std::string dir_;
  std::string logPath_;
};

TEST_F(HidlinkCore, SelectsTheFirstKnownAdapterAndSkipsOthers) {
  // It carries the identifiers of a known adapter, so it is passed over only because it cannot be
  // opened.
  AddDevice({"keyboard", kTypeA, /*openable=*/false});  // refuses to open: zero identifiers
  AddDevice({"mouse", kMouse});
  AddDevice({"adapterB", kTypeB});
  AddDevice({"adapterA", kTypeA});
  ASSERT_EQ(Init(), kInitOk);
  EXPECT_EQ(link_.Opened(), 1);
  // B is chosen because it stands before A in the list; the order of the bus decides, not the
  // type.
  EXPECT_EQ(link_.CurrentAdapterType()->name, 'B');

  std::string log = Log();
  // rfind with position 0 matches at the start only, so this checks how the log begins.
  EXPECT_EQ(log.rfind("\nUSB initialize - DLL... \nUSB debug parameters - D:0,DL:1,F:" + logPath_ +
                          " \n USB adapter searching ... \n",
                      0),
            0u);
  EXPECT_NE(log.find("\n Internal FindKnownDevice = 4\nError on EnumInterface: error 259"), std::string::npos);
  // The log prints identifiers in decimal: 0x046D is 1133 and 0x04B4 is 1204. The unopenable
  // device shows as 0, and the list ends at the adapter that was taken.
  EXPECT_NE(log.find("\nUSB HID devices:\n 1. - VendorID: 0\n 2. - VendorID: 1133\n 3. - VendorID: 1204 ... OK"),
            std::string::npos);
  EXPECT_EQ(log.find("\n 4. - VendorID"), std::string::npos);
  // The counted adapter gets its serial speed, and asks its system queue for 132 reports.
  EXPECT_NE(log.find("\n\rSet serial HID parameters (HidD_SetFeature) "), std::string::npos);
  EXPECT_NE(log.find("\n\rHidD_GetNumInputBuffers:32 \n\rHidD_GetNumInputBuffers:132 "), std::string::npos);
  std::lock_guard<std::mutex> lock(bus_.mutex);
  ASSERT_EQ(bus_.featureSets.size(), 1u);
  EXPECT_EQ(bus_.featureSets[0], (Bytes{0x00, 0xB0, 0x04, 0x00, 0x00, 0x03}));
}

TEST_F(HidlinkCore, NoAdapterGives98) {
  EXPECT_EQ(Init(), kInitNoAdapter);
  // A device of an unknown kind gives the same result as an empty bus.
  AddDevice({"mouse", kMouse});
  EXPECT_EQ(Init(), kInitNoAdapter);
  EXPECT_EQ(link_.Opened(), 0);
  EXPECT_NE(Log().find("\n Internal FindKnownDevice = 0\nError on EnumInterface: error 259"), std::string::npos);
}

TEST_F(HidlinkCore, FeatureFailuresAreLoggedAndTheAdapterIsUsed) {
  AddDevice({"adapterB", kTypeB, true, /*featureFails=*/true});
  ASSERT_EQ(Init(), kInitOk);
  std::string log = Log();
  EXPECT_NE(log.find("\n\rHidD_GetFeature error ! \n\rHidD_SetFeature error ! \n\rHidD_GetFeature error ! "),
            std::string::npos);
  Send("\x02" "01GI");
  // The frame has 5 bytes and a report carries up to 4 of them, so two reports go out.
  EXPECT_EQ(Written(), 2u);
}

TEST_F(HidlinkCore, SendWhileClosedReopensOrReturnsWithoutWriting) {
  ASSERT_EQ(Init(), kInitNoAdapter);
  int before = Enumerations();
  EXPECT_EQ(Send("\x02" "01GN001234\x03"), 0);
  // One send makes one attempt to reopen and does not repeat it.
  EXPECT_EQ(Enumerations(), before + 1);
  EXPECT_EQ(Written(), 0u);
  EXPECT_NE(Log().find("\nUSB: Send_USB_Packet: try reopen USB connection "), std::string::npos);

  AddDevice({"adapterA", kTypeA});
  Send("\x02" "01GN001234\x03");  // 12 bytes
  EXPECT_EQ(link_.Opened(), 1);
  // The send that reopens the adapter also delivers its frame: 12 bytes at 4 to a report make 3.
  EXPECT_EQ(Written(), 3u);
}

TEST_F(HidlinkCore, SixUnfinishedWritesMakeTheNextSendReopen) {
  AddDevice({"adapterA", kTypeA});
  ASSERT_EQ(Init(), kInitOk);
  {
    std::lock_guard<std::mutex> lock(bus_.mutex);
    bus_.writeResult = IoStatus::kTimedOut;
  }
  Send("\x02" "01GN0\x03");  // 7 bytes: a leading report and one full report
  // 7 bytes go out as a report of 3 and a full one of 4. The second is still tried after the first
  // times out, so both count.
  EXPECT_EQ(link_.WriteErrorCount(), 2);
  std::string log = Log();
  EXPECT_NE(log.find(" USB incomplete packet \nUSB Write Wait Rest result: [258]"), std::string::npos);
  EXPECT_NE(log.find("\nUSB Write Wait result: [258]"), std::string::npos);
  Send("\x02" "01GN0\x03" "ABCDE");  // three more reports reach six
  EXPECT_EQ(link_.WriteErrorCount(), 5);
  Send("\x02" "01G");
  // The counts add up as 2 + 3 + 1: frames of 7, 12 and 4 bytes.
  EXPECT_EQ(link_.WriteErrorCount(), 6);

  int before = Enumerations();
  {
    std::lock_guard<std::mutex> lock(bus_.mutex);
    bus_.writeResult = IoStatus::kCompleted;
  }
  Send("\x02" "01GN001234\x03");
  // Reaching six does not reopen by itself; the next send does, and it starts counting from zero.
  EXPECT_EQ(Enumerations(), before + 1);
  EXPECT_EQ(link_.WriteErrorCount(), 0);
  // The timed-out reports were never recorded, so these three are the last frame, sent whole after
  // the reopening.
  EXPECT_EQ(Written(), 3u);
}

TEST_F(HidlinkCore, AttachedCheckWhileAReplyIsAwaited) {
  AddDevice({"adapterA", kTypeA});
  ASSERT_EQ(Init(), kInitOk);
  // With a reply awaited, Send first checks that the adapter is still attached.
  link_.SetRequest(1);
  Send("\x02" "01GI");
  EXPECT_NE(Log().find("\nUSB: Send_USB_Packet: USB_Opened & is_usb_request is still attached? yes! "),
            std::string::npos);
  EXPECT_EQ(Written(), 2u);

  {
    std::lock_guard<std::mutex> lock(bus_.mutex);
    // The open FakeDevice would still accept writes, so the unchanged count below shows that the
    // check came before any writing.
    bus_.devices.clear();  // unplugged
  }
  Send("\x02" "01GI");
  EXPECT_NE(Log().find(" is still attached? no! \nUSB: Send_USB_Packet: try reopen USB connection "),
            std::string::npos);
  EXPECT_EQ(link_.Opened(), 0);
  EXPECT_EQ(Written(), 2u);  // nothing more went out
}

TEST_F(HidlinkCore, ReaderFillsTheReceiveBuffer) {
  AddDevice({"adapterB", kTypeB});
  ASSERT_EQ(Init(), kInitOk);
  {
    std::lock_guard<std::mutex> lock(bus_.mutex);
    // The low digit of the second byte is the number of data bytes: 0x33 brings 3 and 0x32 brings
    // 2. Together they make the five bytes expected, and the "xx" of the report with count 0 must
    // not appear.
    bus_.inputs.push_back({0x00, 0x33, 0x02, '1', '0', 0, 0, 0, 0});
    bus_.inputs.push_back({0x00, 0x30, 'x', 'x', 0, 0, 0, 0, 0});  // count 0
    bus_.inputs.push_back({0x00, 0x32, 'G', 'I', 0, 0, 0, 0, 0});
  }
  bus_.inputArrived.notify_all();
  std::string got;
  // Fetch is given no length, so the buffer has the library's full receive size.
  std::uint8_t out[kReceiveBufferSize];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The reader takes the reports one by one, so a fetch may bring nothing or only part of the
  // text.
  while (got.size() < 5 && std::chrono::steady_clock::now() < deadline) {
    int n = link_.Fetch(out);
    got.append(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(got, "\x02" "10GI");
}

TEST_F(HidlinkCore, CloseTwiceAndCloseOfARunningReader) {
  AddDevice({"adapterA", kTypeA});
  ASSERT_EQ(Init(), kInitOk);
  EXPECT_EQ(link_.Close(0), 0);
  EXPECT_EQ(link_.Opened(), 0);
  // Closing a link that is already closed is allowed and also returns 0.
  EXPECT_EQ(link_.Close(0), 0);
  // A new session after a full close works as the first one did.
  ASSERT_EQ(Init(), kInitOk);
  EXPECT_NE(Log().find("\nUSB: CommProc started "), std::string::npos);
}

// Close does not wait out the reader's read: the read is woken and the reader ends, even with a
// read time-out far longer than any test runs.
TEST_F(HidlinkCore, CloseWakesTheReadTheReaderWaitsIn) {
  // Set before Init, so that the reader's first read already waits ten minutes; ending by time-out
  // is then ruled out.
  link_.SetTiming(Timing{0, 600000, 100});
  AddDevice({"adapterA", kTypeA});
  ASSERT_EQ(Init(), kInitOk);
  {
    std::unique_lock<std::mutex> lock(bus_.mutex);
    // Makes sure the reader is inside a read before Close is called. The lock's scope ends before
    // that call, as the woken read needs the mutex to return.
    ASSERT_TRUE(bus_.inputArrived.wait_for(lock, std::chrono::seconds(10), [&] { return bus_.readsWaiting > 0; }));
  }
  EXPECT_EQ(link_.Close(0), 0);
  std::lock_guard<std::mutex> lock(bus_.mutex);
  EXPECT_EQ(bus_.readsWaiting, 0);
  EXPECT_GE(bus_.readsWoken, 1);
}

// A system queue of fixed size (hidraw) is said once, as information, and is not an error.
TEST_F(HidlinkCore, FixedInputQueueIsLoggedOnceAndNotAsAnError) {
  FakeDeviceSetup adapter{"adapterA", kTypeA};
  adapter.fixedQueue = true;
  AddDevice(adapter);
  ASSERT_EQ(Init(), kInitOk);
  // Called without a Close in between, this opens a new device with the same fixed queue, yet the
  // note must not appear again.
  ASSERT_EQ(Init(), kInitOk);  // a reopen
  const std::string log = Log();
  const std::string info = "\n\rHID input queue fixed by the system at 32 reports ";
  const std::size_t first = log.find(info);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(info, first + 1), std::string::npos);
  EXPECT_EQ(log.find("HidD_SetNumInputBuffers error"), std::string::npos);
}

// Paths longer than 300 characters are used whole, never cut to another file's name.
TEST_F(HidlinkCore, LongLogPathIsUsedWhole) {
  std::string deep = dir_ + "/" + std::string(200, 'd');
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  // The path has 348 characters with a folder of 24, while each single name stays within the usual
  // limit of 255. Cut short, it would name something else.
  std::string path = deep + "/" + std::string(100, 'l') + "/../debugusbconfig.log";
  std::string sub = deep + "/" + std::string(100, 'l');
  // The folder must exist although the path leaves it again, because the system walks through it
  // to resolve "..".
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  ASSERT_GT(path.size(), 300u);
  // The bus is empty, so no adapter is found; the log is written all the same, and that is all
  // this test needs.
  link_.Init(0, 1, path.c_str());
  std::ifstream in(deep + "/debugusbconfig.log");
  std::string first;
  std::getline(in, first);
  // The log begins with a line break, so the first line is empty and the text is on the second.
  std::getline(in, first);
  EXPECT_EQ(first, "USB initialize - DLL... ");
  // Removed from the inside out, since rmdir takes empty folders only and TearDown still has to
  // remove dir_.
  std::remove((deep + "/debugusbconfig.log").c_str());
  rmdir(sub.c_str());
  rmdir(deep.c_str());
}

}  // namespace
}  // namespace marvolen::hidlink
