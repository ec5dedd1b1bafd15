// Service commands of the core: the request bytes (golden vectors), the reply decoders and the
// input checks, then every command through a DeviceSession against the simulated device on a
// real pty, with the device's memory checked after each command and after each fault.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/port_name.h"
#include "device/device_session.h"
#include "device/service_commands.h"
#include "link/frames.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"
#include "tests/support/short_timings.h"

namespace marvolen {
namespace {

// Built from the iterator range, so the length comes from the frame and not from a terminator: the
// start and end bytes and raw password bytes such as 0xA3 stay in the comparison.
std::string Text(const Frame& f) { return std::string(f.begin(), f.end()); }
// The two-letter command code sits at offset 3, after the start byte and the two address
// characters, so "\x02" "01SM..." gives "SM". The size test matters: on a frame of fewer than
// three bytes substr(3, 2) would throw.
std::string Code(const Frame& f) { return f.size() >= 5 ? Text(f).substr(3, 2) : std::string(); }
Frame Bytes(const std::string& text) { return Frame(text.begin(), text.end()); }

// ---- Request bytes ----

TEST(ServiceFrames, GoldenRequests) {
  struct Case {
    const char* what;
    Frame frame;
    std::string bytes;
  };
  // The start byte stands in a literal of its own because a hex escape takes every hex digit that
  // follows: "\x0201" would be read as one oversized escape. After the code come two length
  // characters, the data, four check characters and the end byte. Restart, for example, has length
  // 08 and eight data characters.
  const std::vector<Case> cases = {
      {"battery test", FixedRequestFrame(FixedBatteryTestShort), "\x02" "01TB03005=:31\x03"},
      {"panel test", RequestTP(), "\x02" "01TP00=?45\x03"},
      {"status", RequestRS(), "\x02" "01RS007;;;\x03"},
      {"restart 0", RequestRestart(0), "\x02" "01CR080000000039:0\x03"},
      {"restart 30", RequestRestart(30), "\x02" "01CR080000001><906\x03"},
      {"restart 65535", RequestRestart(65535), "\x02" "01CR080000????;::1\x03"},
      {"password read-back", RequestGM(kPasswordAddress), "\x02" "01GM0430;14787\x03"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.frame), c.bytes) << c.what;
  // 1 start byte + 2 address + 2 code + 2 length + 3 data + 4 check + 1 end byte = 15. The
  // read-back request below carries a four-character address as its data, which makes 16.
  EXPECT_EQ(FixedRequestFrame(FixedBatteryTestShort).size(), 15u);
  EXPECT_EQ(RequestGM(kPasswordAddress).size(), 16u);
  EXPECT_EQ(RestartData(0), "00000000");
  // Each character is 0x30 plus a four-bit value, so ':' to '?' stand for 10 to 15. 30 is 0x1E,
  // written '1' then 0x30 + 14 = '>', and 65535 ends in four '?'.
  EXPECT_EQ(RestartData(30), "0000001>");
  EXPECT_EQ(RestartData(65535), "0000????");
}

// The data is a four-character address followed by the value. Record n is at 0x1000 + n: event
// record 59 is 0x3B, hence address "103;" and value "0100". The timer frames start at 0x2048,
// 0x204A and 0x204C and write two words each, so three of them cover six words.
TEST(ServiceFrames, ErasureFramesPerKind) {
  const std::vector<std::vector<std::string>> expected = {
      {"\x02" "01SM08103;0100=183\x03", "\x02" "01SM08103<0100>15?\x03"},
      {"\x02" "01SM08107;10008748\x03", "\x02" "01SM08107<1000;794\x03"},
      {"\x02" "01SM0810400000=062\x03", "\x02" "01SM0810410000=;26\x03",
       "\x02" "01SM0810420000<6>:\x03", "\x02" "01SM0810430000<=:>\x03",
       "\x02" "01SM0810440000?=72\x03", "\x02" "01SM0810450000?636\x03"},
      {"\x02" "01SM0<2048000000008<70\x03", "\x02" "01SM0<204:00000000178:\x03",
       "\x02" "01SM0<204<00000000;395\x03"},
  };
  const HistoryKind kinds[] = {HistoryKind::Events, HistoryKind::Data, HistoryKind::Counters,
                               HistoryKind::Timers};
  // Row k of the expected table belongs to kinds[k], so the two lists must keep the same order.
  // The size is checked with ASSERT because the inner loop indexes the expected row by the number
  // of frames returned.
  for (int k = 0; k < 4; ++k) {
    const std::vector<Frame> frames = HistoryResetFrames(kinds[k]);
    ASSERT_EQ(frames.size(), expected[static_cast<std::size_t>(k)].size()) << k;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(Text(frames[i]), expected[static_cast<std::size_t>(k)][i]) << k << "/" << i;
      // A one-word write has 4 address + 4 value characters, with 12 around them: 20. A timer
      // frame has 4 + 8 characters, which makes 24.
      EXPECT_EQ(frames[i].size(), kinds[k] == HistoryKind::Timers ? 24u : 20u);
    }
  }
}

TEST(ServiceFrames, PasswordWriteCarriesTheRawEncodedBytes) {
  std::array<std::uint8_t, 6> encoded{};
  ASSERT_EQ(PrepareNewDevicePassword("secret", LinkSettings{}, encoded), PasswordCheck::Ok);
  // 'S' + 0x50, 'E' + 0x50 - 7, ... as raw bytes, not nibble characters.
  EXPECT_EQ(encoded, (std::array<std::uint8_t, 6>{163, 142, 133, 141, 121, 129}));
  const Frame write = RequestSMPassword(encoded.data());
  // The length field reads "0:", that is 10: four address characters plus six raw bytes. With the
  // 12 characters around the data the frame has 22.
  ASSERT_EQ(write.size(), 22u);
  EXPECT_EQ(Text(write), std::string("\x02" "01SM0:30;1") + "\xA3\x8E\x85\x8D\x79\x81" ">19;\x03");
  const std::uint8_t none[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Offset 11 is where the password bytes start: 1 start byte, 2 address, 2 code, 2 length and 4
  // data address characters come first. 0xFF must pass through unchanged there.
  EXPECT_EQ(Text(RequestSMPassword(none)).substr(11, 6), std::string(6, '\xFF'));
}

// ---- Input checks and decoders ----

TEST(ServiceInput, DelayField) {
  // Accepted text is plain decimal digits from 0 to 65535, with leading zeros and outer spaces
  // allowed. 65535 and 65536 pin the upper edge, and 99999999999 exceeds 32 bits too. Signs, a
  // point, an exponent, a hex prefix or an inner space give no value instead of a partly read
  // number.
  const std::vector<std::pair<const char*, std::optional<std::uint16_t>>> cases = {
      {"0", 0},       {"30", 30},          {"65535", 65535},    {" 45 ", 45},
      {"007", 7},     {"", std::nullopt},  {"  ", std::nullopt}, {"-1", std::nullopt},
      {"65536", std::nullopt}, {"1.5", std::nullopt}, {"1e3", std::nullopt},
      {"abc", std::nullopt},   {"+5", std::nullopt},  {"0x10", std::nullopt},
      {"99999999999", std::nullopt}, {"3 0", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseDelayMinutes(text), value) << '"' << text << '"';
}

TEST(ServiceInput, NewPasswordChecks) {
  // Length and position are counted in bytes, not in displayed characters. "\xC2\xB7" followed by
  // "ABCD" is six bytes, so it passes the length check and fails only when its second byte is
  // encoded.
  std::array<std::uint8_t, 6> encoded{};
  EXPECT_EQ(PrepareNewDevicePassword("ABCDE", LinkSettings{}, encoded), PasswordCheck::WrongLength);
  EXPECT_EQ(PrepareNewDevicePassword("", LinkSettings{}, encoded), PasswordCheck::WrongLength);
  // Seven characters: the first six are the password.
  std::array<std::uint8_t, 6> six{};
  ASSERT_EQ(PrepareNewDevicePassword("SECRETX", LinkSettings{}, encoded), PasswordCheck::Ok);
  ASSERT_EQ(PrepareNewDevicePassword("SECRET", LinkSettings{}, six), PasswordCheck::Ok);
  EXPECT_EQ(encoded, six);
  // 0xB7 at position 1 encodes to 0xB7 + 0x50 - 7 = 0x100: a zero byte the frame cannot carry.
  EXPECT_EQ(PrepareNewDevicePassword("\xC2\xB7" "ABCD", LinkSettings{}, encoded),
            PasswordCheck::Unsendable);
  // A zero byte only after the sixth character does not matter.
  EXPECT_EQ(PrepareNewDevicePassword("ABCDEF\xC2\xB7", LinkSettings{}, encoded), PasswordCheck::Ok);
  EXPECT_EQ(PasswordLengthMessage(ProductCps), "CPS password must be 6 character long");
  EXPECT_EQ(PasswordUnsendableMessage(ProductUps),
            "UPS password contains a character that cannot be sent to the UPS");
}

TEST(ServiceDecoders, StatusPowerBit) {
  auto status = [](char first) {
    std::string data(58, '0');
    data[0] = first;
    return BuildRequest("RS", data);  // same layout as a reply for the data characters
  };
  // These characters stand for 8 to 15 and the next group for 0 to 7, so the first data character
  // means powered on exactly when its bit of value 8 is set.
  for (char c : std::string("89:;<=>?")) {
    const Frame f = status(c);
    EXPECT_TRUE(StatusSaysPoweredOn(f.data(), f.size())) << c;
  }
  for (char c : std::string("01234567")) {
    const Frame f = status(c);
    EXPECT_FALSE(StatusSaysPoweredOn(f.data(), f.size())) << c;
  }
  // A reply without data says nothing about the output (its byte 7 is the check field).
  const Frame empty = Bytes("\x02" "10RS00?8?8\x03");
  EXPECT_FALSE(StatusSaysPoweredOn(empty.data(), empty.size()));
}

TEST(ServiceDecoders, PasswordReadBack) {
  const Frame reply = BuildRequest("GM", ":38>85...");  // wrong length: 9 data characters
  EXPECT_FALSE(DecodePasswordReadBack(reply.data(), reply.size()));
  Frame good = BuildRequest("GM", ":38>858=797");
  EXPECT_FALSE(DecodePasswordReadBack(good.data(), good.size()));  // 11 characters
  // Twelve characters make six bytes, two characters each: ":3" is 0xA3, "8>" is 0x8E, and so on
  // to "81". The next two lines turn the request address 01 into 10, the form the reply in the
  // status test has.
  good = BuildRequest("GM", ":38>858=7981");
  good[1] = '1';
  good[2] = '0';
  const auto bytes = DecodePasswordReadBack(good.data(), good.size());
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, (std::array<std::uint8_t, 6>{0xA3, 0x8E, 0x85, 0x8D, 0x79, 0x81}));
}

// ---- Against the simulated device ----

using testing::ShortTimings;

class ServiceSession : public ::testing::Test {
 protected:
  // Device() and Session() dereference pointers that are null until this has run, so a test calls
  // it first. It may run again within one test, which then gets a fresh device and a new
  // connection. The baud of the given config is overwritten.
  void Start(sim::SimConfig config = sim::SimConfig::Defaults()) {
    config.baud = 1200;  // accepts the speed change: no probing time-out
    sim_ = std::make_unique<sim::PtySimulator>(std::move(config));
    ASSERT_TRUE(sim_->Started()) << sim_->Error();
    DeviceSessionOptions options;
    options.timings = ShortTimings();
    options.settings = LinkSettings{};
    session_ = std::make_unique<DeviceSession>(options);
    // The callback answers a password prompt with SECRET whatever the prompt says, so a test that
    // protects the device must give it that same password to get past the ASSERT below.
    const ConnectOutcome c = session_->Connect(*ParsePortName(sim_->Path()), [](const char*) {
      return std::optional<std::string>("SECRET");
    });
    ASSERT_TRUE(c.ok()) << c.message();
    // Connecting has sent requests of its own. Dropping them lets tests count from zero, so that
    // Requests()[0] is the first request the test itself causes.
    Device().ClearRequests();
  }
  sim::SimDevice& Device() { return sim_->Device(); }
  DeviceSession& Session() { return *session_; }

  // Memory the erasures write, filled with values they never write.
  void Dirty() {
    // Events use 59 and 60, data 123 and 124, counters 64 to 69. The erasures write 0x0100, 0x1000
    // and 0, so a record that still holds 0x4321 was not reached.
    for (int n : {59, 60, 123, 124, 64, 65, 66, 67, 68, 69}) Device().SetRecord(n, 0x4321);
  }
  void DirtyTimers() {
    // The timer totals are written through the device's own memory protocol.
    for (std::uint16_t a = 0x2048; a < 0x204E; ++a)
      ASSERT_EQ(Session().Exchange(RequestSM(a, 0x7777), kAckReplyBytes).result, ExchangeResult::Ok);
    Device().ClearRequests();
  }

  // Members are destroyed in reverse order, so the session goes before the simulator it talks to.
  // Keep this order of declaration.
  std::unique_ptr<sim::PtySimulator> sim_;
  std::unique_ptr<DeviceSession> session_;
};

sim::SimConfig WithPassword(const std::string& text) {
  sim::SimConfig config = sim::SimConfig::Defaults();
  // Base 0x50 and step 7 are what default LinkSettings encode with, as the golden bytes for
  // "secret" show. With other numbers the session's login bytes would not match the stored
  // password.
  config.password = sim::EncodeDevicePassword(text, 0x50, 0x07);
  return config;
}

TEST_F(ServiceSession, TestsAndPowerOnReachTheDevice) {
  Start();
  EXPECT_EQ(StartBatteryTest(Session()), ExchangeResult::Ok);
  EXPECT_NE(Device().BatteryTest(), sim::TestState::Idle);
  EXPECT_EQ(StartPanelTest(Session()), ExchangeResult::Ok);
  EXPECT_EQ(Device().PanelTests(), 1);

  PowerStateOutcome state = ReadPowerState(Session());
  ASSERT_TRUE(state.ok());
  EXPECT_TRUE(state.poweredOn);
  Device().SetOutputOn(false);
  state = ReadPowerState(Session());
  ASSERT_TRUE(state.ok());
  EXPECT_FALSE(state.poweredOn);
  EXPECT_EQ(RequestDelayedPowerOn(Session(), 0), ExchangeResult::Ok);
  EXPECT_TRUE(Device().OutputOn());
  const std::vector<Frame> requests = Device().Requests();
  // Battery test, panel test, two status reads and the restart: five requests, with no repeats.
  // SetOutputOn acts on the simulator directly and adds none.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0], FixedRequestFrame(FixedBatteryTestShort));
  EXPECT_EQ(requests[1], RequestTP());
  EXPECT_EQ(requests[4], RequestRestart(0));
}

TEST_F(ServiceSession, ErasuresWriteTheDeviceMemoryWithProgress) {
  Start();
  Dirty();
  DirtyTimers();
  // Guards the check after the loop: an event count of zero there proves something only if the log
  // held entries before.
  ASSERT_GT(Device().EventCount(), 0u);
  struct Case {
    HistoryKind kind;
    std::vector<int> records;
    std::uint16_t value;
  };
  const std::vector<Case> cases = {
      {HistoryKind::Events, {59, 60}, 0x0100},
      {HistoryKind::Data, {123, 124}, 0x1000},
      {HistoryKind::Counters, {64, 65, 66, 67, 68, 69}, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int, int>> steps;
    const EraseOutcome out =
        EraseDeviceHistory(Session(), c.kind, [&](int done, int total) { steps.emplace_back(done, total); });
    ASSERT_TRUE(out.ok()) << out.message();
    const int n = static_cast<int>(c.records.size());
    EXPECT_EQ(out.framesDone, n);
    ASSERT_EQ(steps.size(), c.records.size());
    // Progress is reported once per frame, and the last report has done equal to total: (2, 2) for
    // events, (6, 6) for counters.
    EXPECT_EQ(steps.back(), std::make_pair(n, n));
    for (int r : c.records) EXPECT_EQ(Device().Record(r), c.value) << r;
  }
  EXPECT_EQ(Device().EventCount(), 0u);  // the event reset empties the log

  const EraseOutcome timers = EraseDeviceHistory(Session(), HistoryKind::Timers);
  ASSERT_TRUE(timers.ok());
  EXPECT_EQ(timers.framesDone, 3);
  for (std::uint16_t a = 0x2048; a < 0x204E; ++a) EXPECT_EQ(Device().Word(a), 0) << std::hex << a;
}

TEST_F(ServiceSession, ErasureFailuresStopAtTheFailingFrame) {
  struct Case {
    const char* name;
    void (*fault)(sim::SimDevice&);
    HistoryKind kind;
    ExchangeResult result;
    int framesDone;
    // This can hold one record more than framesDone. With a bad check value on the fourth counter,
    // 64 to 67 are written, but only three frames count as done because the fourth reply was not
    // accepted.
    std::vector<int> written;    // records written before the failure
    std::vector<int> untouched;  // records the erasure did not reach
  };
  const std::vector<Case> cases = {
      {"refusal of the second event frame", [](sim::SimDevice& d) { d.FailRefuse(2); },
       HistoryKind::Events, ExchangeResult::Refused, 1, {59}, {60}},
      {"no reply to the first data frame", [](sim::SimDevice& d) { d.FailNoReply(1); },
       HistoryKind::Data, ExchangeResult::ReceiveFailed, 0, {}, {123, 124}},
      {"bad check value on the fourth counter", [](sim::SimDevice& d) { d.FailBadCheck(4); },
       HistoryKind::Counters, ExchangeResult::ReceiveFailed, 3, {64, 65, 66, 67}, {68, 69}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new device and session, so neither a fault nor changed memory carries over
    // into the next case.
    Start();
    Dirty();
    c.fault(Device());
    const EraseOutcome out = EraseDeviceHistory(Session(), c.kind);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.framesDone, c.framesDone);
    EXPECT_STREQ(out.message(), ExchangeMessage(c.result));
    // A bad check value hides a reply to a request the device did carry out.
    for (int r : c.written) EXPECT_NE(Device().Record(r), 0x4321) << r;
    for (int r : c.untouched) EXPECT_EQ(Device().Record(r), 0x4321) << r;
    // The failing frame is sent once and nothing follows it, neither a retry nor the next frame:
    // three counters done means four requests.
    EXPECT_EQ(Device().RequestCount(), static_cast<std::size_t>(c.framesDone + 1));
  }
  Start();
  Device().FailRefuse(2);
  EXPECT_STREQ(EraseDeviceHistory(Session(), HistoryKind::Events).message(),
               "Login Timeout! Connect again.");
}

TEST_F(ServiceSession, PasswordSetReadBackAndReset) {
  Start(WithPassword("SECRET"));
  std::array<std::uint8_t, 6> encoded{};
  ASSERT_EQ(PrepareNewDevicePassword("newpas1", LinkSettings{}, encoded), PasswordCheck::Ok);
  int waits = 0;
  PasswordOutcome out = SetDevicePassword(Session(), encoded, [&] { ++waits; });
  ASSERT_TRUE(out.ok());
  // ok() says that the exchanges worked, changed says that the read-back matched what was written.
  // The second part of this test has the first without the second.
  EXPECT_TRUE(out.changed);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(Device().StoredPassword(), sim::EncodeDevicePassword("NEWPAS", 0x50, 0x07));
  ASSERT_EQ(Device().Requests().size(), 2u);
  EXPECT_EQ(Text(Device().Requests()[1]), Text(RequestGM(kPasswordAddress)));

  // A device that keeps something else: the read-back differs.
  Device().SetObserver([this](const Frame& request, const Frame&) {
    if (Code(request) == "SM") Device().SetPassword(sim::EncodeDevicePassword("OTHER1", 0x50, 0x07));
  });
  out = SetDevicePassword(Session(), encoded, [] {});
  ASSERT_TRUE(out.ok());
  EXPECT_FALSE(out.changed);
  // Removed before the reset, so that no later SM request can store OTHER1 again before
  // HasPassword is checked.
  Device().SetObserver({});

  EXPECT_EQ(ResetDevicePassword(Session()), ExchangeResult::Ok);
  EXPECT_FALSE(Device().HasPassword());
}

// The session call takes the text as typed: it encodes the first six characters with the
// session's settings, and refuses what cannot be the device's password before sending.
TEST_F(ServiceSession, PasswordSetFromTheTextTyped) {
  Start(WithPassword("SECRET"));
  const struct {
    const char* text;
    PasswordCheck check;
  } refused[] = {{"ABCDE", PasswordCheck::WrongLength}, {"", PasswordCheck::WrongLength},
                 {"\xC2\xB7" "ABCD", PasswordCheck::Unsendable}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    const PasswordOutcome out = SetDevicePassword(Session(), std::string(c.text), [] {});
    EXPECT_FALSE(out.ok());
    EXPECT_TRUE(out.textRefused());
    EXPECT_EQ(out.check, c.check);
    // Start left the journal empty, so an empty journal here proves that the text was refused
    // before anything was sent.
    EXPECT_TRUE(Device().Requests().empty());
  }
  const PasswordOutcome out = SetDevicePassword(Session(), std::string("newpas1"), [] {});
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out.changed);
  EXPECT_EQ(Device().StoredPassword(), sim::EncodeDevicePassword("NEWPAS", 0x50, 0x07));
}

TEST_F(ServiceSession, PasswordFailures) {
  struct Case {
    const char* name;
    void (*fault)(sim::SimDevice&);
    ExchangeResult result;
    std::size_t requests;  // the read-back is not sent after a failed write
  };
  // The fault number picks the exchange: 1 is the write, 2 the read-back.
  const std::vector<Case> cases = {
      {"write refused", [](sim::SimDevice& d) { d.FailRefuse(1); }, ExchangeResult::Refused, 1},
      {"write unanswered", [](sim::SimDevice& d) { d.FailNoReply(1); }, ExchangeResult::ReceiveFailed, 1},
      {"read-back refused", [](sim::SimDevice& d) { d.FailRefuse(2); }, ExchangeResult::Refused, 2},
      {"read-back cut short", [](sim::SimDevice& d) { d.FailShortReply(2); }, ExchangeResult::ReceiveFailed, 2},
  };
  std::array<std::uint8_t, 6> encoded{};
  ASSERT_EQ(PrepareNewDevicePassword("NEWPAS", LinkSettings{}, encoded), PasswordCheck::Ok);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(WithPassword("SECRET"));
    c.fault(Device());
    const PasswordOutcome out = SetDevicePassword(Session(), encoded, [] {});
    EXPECT_EQ(out.result, c.result);
    // In the two read-back cases the write itself was answered, yet changed stays false: it needs
    // a read-back that arrived and matched.
    EXPECT_FALSE(out.changed);
    EXPECT_EQ(Device().RequestCount(), c.requests);
  }
  Start(WithPassword("SECRET"));
  Device().FailRefuse(1);
  EXPECT_EQ(ResetDevicePassword(Session()), ExchangeResult::Refused);
  EXPECT_TRUE(Device().HasPassword());
}

TEST_F(ServiceSession, RefusedTestsAndStatusAreFailuresNotSuccess) {
  Start();
  Device().FailRefuse(1);
  EXPECT_EQ(StartBatteryTest(Session()), ExchangeResult::Refused);
  EXPECT_EQ(Device().BatteryTest(), sim::TestState::Idle);
  // Fault numbers count from the call that sets them, not from Start, so each command needs its
  // fault set again just before it.
  Device().FailRefuse(1);
  EXPECT_EQ(StartPanelTest(Session()), ExchangeResult::Refused);
  // The output must be off beforehand, or the last check could not show that a refused power-on
  // left it alone.
  Device().SetOutputOn(false);
  Device().FailRefuse(1);
  const PowerStateOutcome state = ReadPowerState(Session());
  EXPECT_EQ(state.result, ExchangeResult::Refused);
  Device().FailRefuse(1);
  EXPECT_EQ(RequestDelayedPowerOn(Session(), 0), ExchangeResult::Refused);
  EXPECT_FALSE(Device().OutputOn());
}

}  // namespace
}  // namespace marvolen
