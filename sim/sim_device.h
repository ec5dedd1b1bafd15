// A simulated UPS/CPS device: everything the device keeps and how it answers every request of the
// command catalogue. No I/O and no GUI: host bytes go in through Feed(), reply bytes come out
// through the reply sink. A carrier (PtyCarrier for the serial line, the HID adapter endpoint for
// USB) moves the bytes; several carriers may feed the same device.
//
// What the device keeps:
//   - identity texts and digits (the 68-byte GI reply), DSP firmware (GE), nominal data (GN);
//   - 256 configuration records at 0x1000 + n (GM/SM), a few more memory words (the timer
//     totals at 0x2048..0x204D), the six password bytes at 0x30B1;
//   - the session: SL "3001" + six bytes logs in; SL with ten "0" logs out (no reply); the
//     session lapses after loginIdleSeconds without a request. Every command except GI, GN, SB
//     and SL is refused with reason "6" outside a session;
//   - its serial speed (answers only at that speed, see the carrier) and the SB speed change:
//     the acknowledgement goes out at the old speed, then the device runs at 9600;
//   - the clock (ST/GT) and the clock-lost alarm bit of RA (cleared by ST);
//   - output state and delayed power-on (RS, CR), battery test (TB/TC), panel test (TP),
//     manual charge (CF), the event log (HR pages of 16 events, then the empty reply).
//
// Reply layout: STX "10", the request's two-letter code at offsets 3-4 for an accepted request
// (NAK 0x15 and the reason character for a refusal), length, data, check value, ETX. The check
// value is the CRC of the frame, except for the 140-byte event pages (sum of the data bytes).
//
// Faults can be set at any time from any thread: no reply, wrong check value, a reply cut short,
// a refusal, each for the Nth request or reply counted from the moment the fault is set; no reply
// to every request of one command code. Unplugging and the slow line are carried out by the
// carrier; the device only keeps the slow-line setting.
//
// Thread safety: every public member may be called from any thread.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/frames.h"

namespace marvolen::sim {

using PasswordBytes = std::array<std::uint8_t, 6>;
using EventRecord = std::array<std::uint8_t, 8>;  // code, state, month, year, hour, day, s, min

constexpr std::uint8_t kSimCpsUpsType = 5;
constexpr std::uint8_t kEmptyEventCode = 0xFF;

// Device password bytes as the host sends them: each character of the text, upper-cased, plus
// base minus step times its position, modulo 256. The two constants are the firmware's; they
// come from the caller (the tool keeps them in its settings).
PasswordBytes EncodeDevicePassword(const std::string& text, std::uint8_t base, std::uint8_t step);

struct SimConfig {
  // Identity (GI). Texts longer than their fields are cut, shorter ones padded with blanks.
  std::string code = "MVS-0001";          // 16 characters
  std::string model = "Marvolen SIM 10K"; // 16 characters
  std::string firmware = "01.08.02";      // 12 characters
  std::uint8_t ioConfiguration = 1;       // one digit
  std::uint8_t upsType = 1;               // one digit; 5 = CPS
  std::uint8_t batteryBenches = 1;        // one digit
  std::uint8_t batteriesPerBench = 0;     // one digit
  char seriesFlag = '1';                  // GI data position 53: '1' = VX1 series at connect

  // DSP firmware (GE): 12 characters as the host shows them; hexadecimal letters in characters
  // 7 to 11 travel as nibble characters. geAvailable false: GE is refused (reason "3").
  std::string dspFirmware = "DSP2.1 01A3F";
  bool geAvailable = true;

  // Nominal data (GN).
  std::uint16_t nominalBatteryVoltage = 240;  // volts
  std::uint16_t nominalOutputVoltage = 230;   // volts
  std::uint8_t nominalFrequency = 50;         // Hz

  // Configuration records 0..255 (defaults: DefaultRecords(1)).
  std::array<std::uint16_t, 256> records{};

  // Password bytes as stored by the device; nullopt = no password (stored as six 0xFF, the value
  // the host's reset writes): the blank-password probe then logs in.
  std::optional<PasswordBytes> password;
  // Reply of a device without password to the blank probe: 0 = acknowledgement, '1' or '2' =
  // refusal with that reason (the host takes both as success); the session opens either way.
  char probeRefusalReason = 0;

  int baud = 9600;            // 1200, 9600 or 19200
  bool sbSupported = true;    // false: SB is refused (reason "3")
  double loginIdleSeconds = 120.0;
  bool clockAlarm = false;    // RA first data character has bit 3 set until ST

  // Event log: events (when not empty) or eventCount generated events.
  int eventCount = 40;
  std::vector<EventRecord> events;

  bool outputOn = true;                 // RS first data character bit 3
  double testStartDelaySeconds = 2.0;   // TB: waiting before the test runs
  double shortTestSeconds = 10.0;       // TB "005"
  double dischargeSeconds = 600.0;      // TB "???": from full to the end voltage
  double frameGapSeconds = 0.5;         // a partial frame older than this is dropped
  // The battery (test start delay, discharge, recharge) and the manual charge counter run this
  // many times faster than the clock, so that a demo of a ten-minute test takes seconds. The
  // link and the login time-out keep the real clock.
  double timeScale = 1.0;

  // Requests the journal (Requests()) keeps, the latest ones; older ones are dropped so that a
  // long run does not grow without bound. RequestCount() stays the exact total.
  std::size_t requestJournalLimit = 20000;

  // Monotonic clock in seconds; empty = the steady clock. Tests install their own.
  std::function<double()> clock;

  // Default configuration for a model series (0, 1 or 2): records from the built-in defaults
  // with a compatible model code in record 27 and plausible counters and times.
  static SimConfig Defaults(int series = 1);
  // Identity and records from a configuration file. The series flag stays; the nominal battery
  // voltage follows record 3. False (with a message) when the file cannot be read.
  bool LoadKdx(const std::string& path, std::string* error);
  // Sets upsType (5 for a CPS, 1 for a UPS).
  void SetCps(bool cps) { upsType = cps ? kSimCpsUpsType : 1; }
};

// Records of the built-in defaults for a series, with model code 0x21 (series 0/1) or 0x23
// (series 2) in the high byte of record 27, statistics counters and totals, and the installation
// dates unset (0xFFFF).
std::array<std::uint16_t, 256> DefaultRecords(int series);

// Generated event log of n events (codes of every category, an emptied slot (255) and a code
// without text (12) among them, alternating state, BCD timestamps going back in time from
// 2024-03-03).
std::vector<EventRecord> GeneratedEvents(int n);

enum class TestState { Idle, Starting, Running };

class SimDevice {
 public:
  using Sink = std::function<void(const std::uint8_t*, std::size_t)>;
  // Called (under the device lock: do not call back into the device) when a request frame is
  // complete, with the device's current speed; false means the line garbled the request (the
  // host runs at another speed): no record, no reply.
  using LineCheck = std::function<bool(int deviceBaud)>;
  // Called after each handled request with the request and the bytes sent back (empty when none).
  using Observer = std::function<void(const Frame& request, const Frame& reply)>;

  explicit SimDevice(SimConfig config = SimConfig::Defaults());
  SimDevice(const SimDevice&) = delete;
  SimDevice& operator=(const SimDevice&) = delete;

  // The device end of one carrier: the bytes of a frame not yet complete. Each carrier that
  // feeds the device keeps its own, so two hosts never mix their bytes.
  struct Port {
    Frame pending;
    double lastByte = 0;
  };

  // Consumes host bytes: junk before STX and broken frames are dropped; each complete request is
  // answered through the sink (after the device lock is released). Uses the device's own port
  // and line check.
  void Feed(const std::uint8_t* bytes, std::size_t size);
  // Same as Feed but returns the reply bytes instead of calling the sink.
  Frame Process(const std::uint8_t* bytes, std::size_t size);
  // For carriers: bytes that arrived on port, with that carrier's line check (may be empty).
  // Returns the reply bytes; the sink is not called.
  Frame Process(Port& port, const std::uint8_t* bytes, std::size_t size,
                const LineCheck& check = {});
  Frame Exchange(const Frame& request) { return Process(request.data(), request.size()); }

  void SetSink(Sink sink);
  void SetLineCheck(LineCheck check);
  void SetObserver(Observer observer);
  // Drops a partial frame on the device's own port.
  void ResetInput();

  // The journal: every complete request received at the right speed, in order, the latest
  // SimConfig::requestJournalLimit of them. RequestCount() counts all since the start or the
  // last ClearRequests(), also those the journal no longer holds.
  std::vector<Frame> Requests() const;
  std::size_t RequestCount() const;
  void ClearRequests();
  // Waits until at least n requests (by RequestCount) have been received; false on time-out.
  bool WaitForRequests(std::size_t n, double timeoutSeconds) const;
  // Requests dropped because the line check failed, and requests with a wrong check value.
  std::size_t GarbledRequests() const;
  std::size_t BadCheckRequests() const;

  // ---- State ----
  int Baud() const;
  void SetBaud(int baud);
  bool LoggedIn() const;   // a session is open and has not lapsed
  std::uint16_t Record(int n) const;
  void SetRecord(int n, std::uint16_t value);
  std::uint16_t Word(std::uint16_t address) const;  // any readable memory word
  PasswordBytes StoredPassword() const;             // six 0xFF when there is none
  bool HasPassword() const;
  void SetPassword(std::optional<PasswordBytes> password);
  bool ClockAlarm() const;
  void SetClockAlarm(bool on);
  // Device clock as day, month, two-digit year, hour, minute, second.
  std::array<unsigned, 6> DeviceClock() const;
  TestState BatteryTest() const;
  bool ChargeRunning() const;
  bool OutputOn() const;
  // Switches the output (RS first data character bit 3); cancels a pending delayed power-on.
  void SetOutputOn(bool on);
  void SetEvents(std::vector<EventRecord> events);
  std::size_t EventCount() const;
  int PanelTests() const;
  SimConfig Config() const;  // the current configuration (identity, records, password ...)

  // ---- Faults (n = 1 is the next request or reply) ----
  void FailNoReply(int nth);
  void FailNoReplyToCode(const std::string& code);  // "" clears
  // No reply to the k-th event page request (HR) counted from now; 0 clears.
  void FailNoReplyToEventPage(int k);
  // One extra byte (0x00) follows the end answer of the event log, in the same write, as a
  // line that picks up noise after the last page; false clears.
  void FailStrayByteAfterEventLog(bool on);
  void FailBadCheck(int nth);
  void FailShortReply(int nth);
  void FailRefuse(int nth, char reason = '6');
  void ClearFaults();
  void SetSlowLine(bool on);
  bool SlowLine() const;

 private:
  struct Fault {
    std::uint64_t index;
    char reason;
  };

  double Now() const;
  Frame ProcessOn(Port& port, const std::uint8_t* bytes, std::size_t size,
                  const LineCheck* check, Sink* sink);
  void HandleFrame(const Frame& request, Frame& out);
  // One request being answered: its command code, data, the time and the no-reply flag.
  struct Call {
    std::string code;
    std::string_view data;
    double now;
    bool& silent;
  };
  // The command table: code, whether it needs an open login session, and its answer.
  struct Command {
    const char* code;
    bool needsLogin;
    Frame (SimDevice::*answer)(Call& call);
  };
  static const std::vector<Command>& Commands();
  Frame Answer(const Frame& request, bool& silent);
  Frame AnswerAlarms(Call& call);
  Frame AnswerBatteryTest(Call& call);
  Frame AnswerBatteryTestStop(Call& call);
  Frame AnswerDspFirmware(Call& call);
  Frame AnswerHistory(Call& call);
  Frame AnswerIdentity(Call& call);
  Frame AnswerLogin(Call& call);
  Frame AnswerManualCharge(Call& call);
  Frame AnswerNominalData(Call& call);
  Frame AnswerPanelTest(Call& call);
  Frame AnswerPowerOn(Call& call);
  Frame AnswerReadClock(Call& call);
  Frame AnswerReadMemory(Call& call);
  Frame AnswerSetClock(Call& call);
  Frame AnswerSpeedChange(Call& call);
  Frame AnswerStatus(Call& call);
  Frame AnswerWriteMemory(Call& call);
  bool SessionOpen(double now) const;
  void AdvanceStates(double now);
  std::uint16_t ReadWord(std::uint16_t address) const;
  bool WriteWord(std::uint16_t address, std::uint16_t value);
  std::array<unsigned, 6> ClockFields(double now) const;
  Frame Reply(const std::string& code, const std::string& data) const;
  Frame EventPage();
  Frame AnswerEventPage(std::string_view data, bool& silent);
  static bool TakeFault(std::vector<Fault>& faults, std::uint64_t index, char* reason = nullptr);

  mutable std::mutex mutex_;
  mutable std::condition_variable requestArrived_;
  SimConfig config_;
  std::array<std::uint8_t, 6> password_{};
  std::vector<std::uint16_t> extraWords_;  // 0x2048..0x204D
  Port port_;  // the port of Feed and the two-argument Process
  std::deque<Frame> requests_;     // the journal, at most config_.requestJournalLimit
  std::size_t requestTotal_ = 0;   // requests since the start or the last clear
  std::size_t garbled_ = 0;
  std::size_t badCheck_ = 0;
  int baud_ = 9600;
  bool session_ = false;
  double lastRequestTime_ = 0;
  bool clockAlarm_ = false;
  double clockBase_ = 0;      // device clock (seconds since 1970, as if UTC) at clockSetAt_
  double clockSetAt_ = 0;
  bool outputOn_ = true;
  double powerOnAt_ = -1;     // pending delayed power-on
  double lastAdvance_ = 0;
  double batteryNow_ = 0;     // battery time: the clock scaled by timeScale
  double levelAtStart_ = 1.0;
  TestState test_ = TestState::Idle;
  bool dischargeTest_ = false;
  double testSince_ = 0;
  double batteryLevel_ = 1.0;  // 0 = end voltage, 1 = full
  bool charging_ = false;
  double chargeEndsAt_ = 0;
  std::uint16_t chargeVoltage_ = 0;
  std::uint8_t chargeCurrent_ = 0;
  int panelTests_ = 0;
  std::vector<EventRecord> events_;
  std::size_t eventCursor_ = 0;
  std::uint64_t eventPageRequests_ = 0;  // HR requests answered or left silent
  std::uint64_t silentEventPage_ = 0;    // HR request number left without reply (0: none)
  bool strayByteAfterEventLog_ = false;
  // Fault bookkeeping: requests and replies counted since start.
  std::uint64_t requestIndex_ = 0;
  std::uint64_t replyIndex_ = 0;
  std::vector<Fault> noReplyFaults_, badCheckFaults_, shortFaults_, refuseFaults_;
  std::string silentCode_;
  bool slow_ = false;
  Sink sink_;
  LineCheck lineCheck_;
  Observer observer_;
};

// A printable form of a frame for logs: control bytes as <STX> <ETX> <NAK> or <xx>, password
// bytes of a login, a password write or a password read reply as '*'.
std::string DescribeFrame(const Frame& frame, bool passwordReply = false);

}  // namespace marvolen::sim
