/*
 * Simulates a UPS at the device end of a framed serial protocol, with battery, clock, event log
 * and stored password, and with faults that can be injected on demand. Bytes enter through Feed or
 * Process, ProcessOn cuts them into requests, HandleFrame checks each one and applies armed
 * faults, and Answer picks the handler from the Commands table. One mutex guards the state: the
 * public methods take it, while the private handlers and helpers rely on it being held already.
 * Time-dependent state moves only when AdvanceStates runs, which Answer does before each handler
 * and some getters do before reading. Live values such as speed, password and events are copied
 * out of config_ at construction, while the records are changed inside config_ itself.
 */
#include "sim/sim_device.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "base/local_time.h"
#include "config/kdx_file.h"
#include "config/record_set.h"

namespace marvolen::sim {

namespace {

// Reason characters for BuildRefusal: '6' answers a missing session or wrong password, '3' an
// unknown or disabled command, '4' malformed data and '5' a battery test requested while another
// is not idle.
constexpr char kReasonPassword = '6';
constexpr char kReasonUnknown = '3';
constexpr char kReasonBadData = '4';
constexpr char kReasonBusy = '5';

constexpr std::uint16_t kTimerWordsFirst = 0x2048;
constexpr std::size_t kTimerWordCount = 6;  // 0x2048..0x204D
constexpr int kEventsPerPage = 16;

// A steady clock, so that adjusting the system time cannot make frame gaps, the login timeout or
// the battery time jump.
double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A text cut or padded with blanks to exactly width characters.
std::string Field(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// The remainder keeps the result to one character, which the fixed-width identity reply needs: 12
// gives '2'.
char Digit(unsigned v) { return static_cast<char>('0' + v % 10); }

// Packs the last two decimal digits, tens in the high nibble: 59 becomes 0x59 and 2024 % 100
// becomes 0x24.
std::uint8_t Bcd(unsigned v) { return static_cast<std::uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

// Two decimal digits at text[pos]; -1 when they are not digits.
int TwoDigits(const std::string_view& text, std::size_t pos) {
  // Testing the length first lets AnswerSetClock call this for all six fields before it has
  // checked the size of its data.
  if (pos + 2 > text.size()) return -1;
  const char a = text[pos], b = text[pos + 1];
  // The casts matter because isdigit is undefined for negative values, which a plain char can hold
  // when a byte is above 0x7F.
  if (!std::isdigit(static_cast<unsigned char>(a)) || !std::isdigit(static_cast<unsigned char>(b)))
    return -1;
  return (a - '0') * 10 + (b - '0');
}

// Reads count nibble characters starting at pos, or returns nullopt when the data is too short or
// does not parse. Handlers may therefore call it before they test the size of their data.
std::optional<std::uint32_t> Nibbles(std::string_view data, std::size_t pos, std::size_t count) {
  // Must come before substr, which throws when pos lies beyond the end.
  if (pos + count > data.size()) return std::nullopt;
  return ParseNibbles(data.substr(pos, count));
}

bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  unsigned diff = 0;  // no early exit: the time taken does not tell how many bytes matched
  for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned>(a[i] ^ b[i]);
  return diff == 0;
}

double DeviceEpochNow() {
  // The device clock runs on local wall-clock fields; it is kept as if those fields were UTC so
  // that no daylight-saving rule applies inside the device.
  std::tm local = LocalTimeNow();
  return static_cast<double>(timegm(&local));
}

Frame Refusal(char reason) { return BuildRefusal(reason); }

}  // namespace

// Turns a typed password into the bytes the device stores: each character is put in upper case,
// raised by base and lowered by step times its position. With base 1 and step 2, "ab" gives 65 + 1
// - 0 = 66, then 66 + 1 - 2 = 65. Text beyond the array is ignored.
PasswordBytes EncodeDevicePassword(const std::string& text, std::uint8_t base, std::uint8_t step) {
  PasswordBytes bytes{};
  // Positions past the end of the text keep a plain blank, to which neither base nor step is
  // applied.
  bytes.fill(' ');
  for (std::size_t i = 0; i < bytes.size() && i < text.size(); ++i) {
    const unsigned c = static_cast<unsigned>(std::toupper(static_cast<unsigned char>(text[i])));
    // The arithmetic is unsigned and masked, so a shift below zero or above 255 wraps round within
    // one byte.
    bytes[i] = static_cast<std::uint8_t>((c + base - step * i) & 0xFFu);
  }
  return bytes;
}

// Starts from the defaults of the series and then overwrites single words, so ApplyDefaults has to
// run first or it would undo them.
std::array<std::uint16_t, 256> DefaultRecords(int series) {
  ConfigRecordSet set;
  ApplyDefaults(set, series);
  std::array<std::uint16_t, 256> r = set.records;
  const std::uint8_t modelCode = series == 2 ? 0x23 : 0x21;
  // High byte model code, low byte 1: series 2 gives 0x2301 and any other series 0x2101.
  r[ModelCode] = static_cast<std::uint16_t>(modelCode << 8 | 0x01);
  // Statistics: counters 64..69, 32-bit minute totals 72/73, 74/75, 76/77 (low, high).
  const std::uint16_t counters[] = {12, 3, 0, 1, 0, 0};
  for (int i = 0; i < 6; ++i) r[static_cast<std::size_t>(64 + i)] = counters[i];
  // Low word 0x0010 and high word 0x0001 together make 0x00010010, or 65552 minutes, so this total
  // needs both words to be read correctly.
  r[72] = 0x0010;
  r[73] = 0x0001;
  r[74] = 1250;
  r[75] = 0;
  r[76] = 300;
  r[77] = 0;
  // Fills the whole date range, both ends included, with 0xFFFF in place of a date.
  for (int n = FirstInstallDate; n <= LastBatteryChangeDateDay; ++n) r[static_cast<std::size_t>(n)] = 0xFFFF;
  return r;
}

SimConfig SimConfig::Defaults(int series) {
  SimConfig c;
  c.records = DefaultRecords(series);
  c.seriesFlag = Digit(static_cast<unsigned>(series));
  // Taken from the records so that the GN reply and a memory read of the battery voltage agree at
  // the start.
  c.nominalBatteryVoltage = c.records[BatteryVoltage];
  return c;
}

// Fills this configuration from a KDX file. The file is read into local objects first, so a failed
// read returns false with the configuration unchanged; error may be null when the caller does not
// want the text.
bool SimConfig::LoadKdx(const std::string& path, std::string* error) {
  ConfigRecordSet set;
  ConfigContext context;
  const KdxReadOutcome outcome = ReadKdxFile(path, set, context);
  if (!outcome.ok()) {
    if (error) *error = "cannot read " + path + ": " + outcome.detail;
    return false;
  }
  code = set.identity.Code();
  model = set.identity.Model();
  firmware = set.identity.Firmware();
  const std::string dsp = set.identity.DspFirmware();
  // Three cases: the "not available" marker turns the GE command off, a real text is stored and
  // turns it on, and an empty text leaves both settings as they were.
  if (dsp == kDspFirmwareNotAvailable) {
    geAvailable = false;
  } else if (!dsp.empty()) {
    dspFirmware = dsp;
    geAvailable = true;
  }
  // These four values each fill one character of the GI reply, so only their last decimal digit is
  // kept.
  ioConfiguration = set.identity.ioConfiguration % 10;
  upsType = set.identity.upsType % 10;
  batteryBenches = set.identity.batteryBenches % 10;
  batteriesPerBench = set.identity.batteriesPerBench % 10;
  records = set.records;
  // 0xFFFF marks a record without a value; the earlier nominal voltage then stays in force.
  if (records[BatteryVoltage] != 0xFFFF) nominalBatteryVoltage = records[BatteryVoltage];
  return true;
}

// Builds n repeatable sample events, newest first. Event 0 is stamped 3 March 2024 14:05:09 and
// each following one lies 3 h 17 min 23 s earlier, so event 1 falls at 10:47:46. Codes repeat
// after twenty events, and n of zero or less gives an empty list.
std::vector<EventRecord> GeneratedEvents(int n) {
  // Every category and both states; an emptied slot (255) and a code the texts do not name (12)
  // among them, so a list shows how it treats both.
  static const std::uint8_t kCodes[] = {178, 176, 24,  180, 39,  36, 197, 102, 177, 182,
                                        30,  59,  150, 19,  255, 29, 184, 188, 12,  213};
  std::vector<EventRecord> events;
  if (n <= 0) return events;
  events.reserve(static_cast<std::size_t>(n));
  std::tm start{};
  start.tm_year = 2024 - 1900;
  start.tm_mon = 2;
  start.tm_mday = 3;
  start.tm_hour = 14;
  start.tm_min = 5;
  start.tm_sec = 9;
  // timegm and gmtime_r work without a time zone, so the generated stamps are the same on every
  // host.
  const std::time_t base = timegm(&start);
  for (int i = 0; i < n; ++i) {
    const std::time_t t = base - static_cast<std::time_t>(i) * (3 * 3600 + 17 * 60 + 23);
    std::tm f{};
    gmtime_r(&t, &f);
    // Byte order in a record is code, state, month, year, hour, day, second, minute, the last six
    // in BCD. Event 0 therefore ends in 03 24 14 03 09 05.
    EventRecord e{};
    e[0] = kCodes[static_cast<std::size_t>(i) % (sizeof kCodes)];
    e[1] = static_cast<std::uint8_t>(i % 2);
    e[2] = Bcd(static_cast<unsigned>(f.tm_mon + 1));
    e[3] = Bcd(static_cast<unsigned>(f.tm_year % 100));
    e[4] = Bcd(static_cast<unsigned>(f.tm_hour));
    e[5] = Bcd(static_cast<unsigned>(f.tm_mday));
    e[6] = Bcd(static_cast<unsigned>(f.tm_sec));
    e[7] = Bcd(static_cast<unsigned>(f.tm_min));
    events.push_back(e);
  }
  return events;
}

// ---------------------------------------------------------------------------------------------

SimDevice::SimDevice(SimConfig config) : config_(std::move(config)) {
  // Six bytes of 0xFF stand for "no password set"; AnswerLogin, HasPassword and Config all test
  // for that pattern.
  password_.fill(0xFF);
  if (config_.password) password_ = *config_.password;
  extraWords_.assign(kTimerWordCount, 0);
  extraWords_[1] = 0x1234;  // some operating time on the first timer
  baud_ = config_.baud;
  clockAlarm_ = config_.clockAlarm;
  outputOn_ = config_.outputOn;
  // A given event list wins; eventCount is used only when that list is empty.
  events_ = config_.events.empty() ? GeneratedEvents(config_.eventCount) : config_.events;
  const double now = Now();
  // The device time is kept as a pair: the clock value at one moment and the Now() reading of that
  // moment. ClockFields adds the time elapsed since, so nothing has to tick.
  clockBase_ = DeviceEpochNow();
  clockSetAt_ = now;
  lastAdvance_ = now;
  port_.lastByte = now;
}

double SimDevice::Now() const { return config_.clock ? config_.clock() : SteadySeconds(); }

// Feeds bytes to the built-in port and hands the joined replies to the sink. The sink is copied
// under the lock but called after its release, so it may call back into the device.
void SimDevice::Feed(const std::uint8_t* bytes, std::size_t size) {
  Sink sink;
  const Frame out = ProcessOn(port_, bytes, size, nullptr, &sink);
  if (sink && !out.empty()) sink(out.data(), out.size());
}

Frame SimDevice::Process(const std::uint8_t* bytes, std::size_t size) {
  return ProcessOn(port_, bytes, size, nullptr, nullptr);
}

// For a caller with its own port: partial input is kept in that port and check replaces the stored
// line check, while session, battery and all other state stay shared between ports.
Frame SimDevice::Process(Port& port, const std::uint8_t* bytes, std::size_t size,
                         const LineCheck& check) {
  return ProcessOn(port, bytes, size, &check, nullptr);
}

// Adds the bytes to the port's pending input, answers each complete frame in it and returns the
// replies joined in request order. The lock is held for the whole batch. The line check and the
// configured clock run under it, so they must not call locking methods of this object; the
// observer runs after it.
Frame SimDevice::ProcessOn(Port& port, const std::uint8_t* bytes, std::size_t size,
                           const LineCheck* check, Sink* sink) {
  Frame out;
  std::vector<std::pair<Frame, Frame>> observed;
  Observer observer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sink) *sink = sink_;
    observer = observer_;
    const LineCheck& lineCheck = check ? *check : lineCheck_;
    const double now = Now();
    // A device drops a frame whose bytes stopped coming: a host that gave up half way must not
    // spoil its next request.
    Frame& input = port.pending;
    if (!input.empty() && now - port.lastByte > config_.frameGapSeconds) input.clear();
    port.lastByte = now;
    input.insert(input.end(), bytes, bytes + size);
    std::size_t pos = 0;
    while (pos < input.size()) {
      const FrameScanResult scan = ScanFrame(input.data() + pos, input.size() - pos);
      // The unfinished tail stays in pending and is completed by the next call, so a request may
      // arrive in pieces of any size.
      if (scan.state == FrameScan::Incomplete) break;
      if (scan.state == FrameScan::Invalid) {
        // The scan reports how many bytes cannot belong to a frame; skipping just those lets a
        // good frame behind noise still be answered.
        pos += scan.length;
        continue;
      }
      Frame request(input.begin() + static_cast<std::ptrdiff_t>(pos),
                    input.begin() + static_cast<std::ptrdiff_t>(pos + scan.length));
      pos += scan.length;
      // Tested for each frame with the current speed, since an SB request earlier in the same
      // input may have changed it. A frame that fails counts as garbled only: it is neither
      // journalled nor answered nor shown to the observer.
      if (lineCheck && !lineCheck(baud_)) {
        ++garbled_;
        continue;
      }
      Frame reply;
      HandleFrame(request, reply);
      out.insert(out.end(), reply.begin(), reply.end());
      // Requests left without an answer are recorded too, with an empty reply, so the observer
      // sees them.
      observed.emplace_back(std::move(request), std::move(reply));
    }
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(pos));
  }
  if (!observed.empty()) requestArrived_.notify_all();
  if (observer)
    for (const auto& [request, reply] : observed) observer(request, reply);
  return out;
}

// Looks for a fault armed for exactly this index and removes it, so each armed fault strikes once.
// The reason is handed out only when the caller asks for it.
bool SimDevice::TakeFault(std::vector<Fault>& faults, std::uint64_t index, char* reason) {
  auto it = std::find_if(faults.begin(), faults.end(),
                         [index](const Fault& f) { return f.index == index; });
  if (it == faults.end()) return false;
  if (reason) *reason = it->reason;
  faults.erase(it);
  return true;
}

// Takes one complete frame from ScanFrame; the fixed offsets below depend on that. The order is
// journal, check value, silence, forced refusal, handler, then damage to the reply. An empty out
// means that the device stays silent.
void SimDevice::HandleFrame(const Frame& request, Frame& out) {
  ++requestTotal_;
  if (config_.requestJournalLimit > 0) {
    // The oldest entry makes room, so the journal never grows past its limit. With a limit of 0
    // nothing is kept, but requestTotal_ still counts.
    if (requests_.size() >= config_.requestJournalLimit) requests_.pop_front();
    requests_.push_back(request);
  }
  const std::size_t n = request.size();
  // Address "01" and the check value: GI carries the plain byte sum, every other request its CRC.
  const bool addressed = request[1] == '0' && request[2] == '1';
  const bool isGI = request[3] == 'G' && request[4] == 'I';
  // A frame ends in four check characters and ETX. The sum leaves out STX as well, hence n - 6
  // bytes from offset 1, while the CRC starts at STX and covers n - 5.
  const std::uint16_t expected = isGI ? FrameSum16(request.data() + 1, n - 6)
                                      : FrameCrc(request.data(), n - 5);
  if (!addressed || ReceivedCheckValue(request.data(), n) != expected) {
    ++badCheck_;
    return;
  }
  // Only requests that passed the check get an index, so line noise does not shift the faults
  // armed by request number.
  const std::uint64_t index = ++requestIndex_;
  const std::string code(reinterpret_cast<const char*>(request.data()) + 3, 2);
  if (!silentCode_.empty() && code == silentCode_) return;
  if (TakeFault(noReplyFaults_, index)) return;

  char reason = 0;
  Frame reply;
  // A forced refusal takes the place of the handler: the command has no effect and the session is
  // not extended.
  if (TakeFault(refuseFaults_, index, &reason)) {
    reply = Refusal(reason);
  } else {
    bool silent = false;
    reply = Answer(request, silent);
    if (silent) return;
  }
  // Counts replies, not requests: refusals are included and silent answers are not. The two faults
  // below damage a reply after its command has already taken effect.
  const std::uint64_t replyNo = ++replyIndex_;
  if (TakeFault(badCheckFaults_, replyNo)) {
    // Change the last check character to another nibble character.
    std::uint8_t& c = reply[reply.size() - 2];
    // '0' becomes '1' and anything else becomes '0', so the character is sure to change.
    c = static_cast<std::uint8_t>(c == '0' ? '1' : '0');
  }
  // Comes last, so a reply picked for both faults is altered first and then cut; a reply of 13
  // bytes leaves as its first 6, without ETX.
  if (TakeFault(shortFaults_, replyNo)) reply.resize(reply.size() / 2);
  out = std::move(reply);
}

// A session ends by idling: it still counts as open at exactly loginIdleSeconds after the last
// request that renewed it.
bool SimDevice::SessionOpen(double now) const {
  return session_ && now - lastRequestTime_ <= config_.loginIdleSeconds;
}

Frame SimDevice::Reply(const std::string& code, const std::string& data) const {
  return BuildReply(code, data);
}

// Brings output, battery test, battery level and manual charge up to the given time. Two time
// lines are in use: the delayed power-on follows the unscaled clock, everything about the battery
// follows batteryNow_, which runs timeScale times as fast. With a scale of 60 a one-hour charge is
// over after one real minute.
void SimDevice::AdvanceStates(double wallNow) {
  const double scale = config_.timeScale > 0 ? config_.timeScale : 1.0;
  // Clamped at zero so that a supplied clock stepping backwards cannot take battery time back.
  const double dt = std::max(0.0, wallNow - lastAdvance_) * scale;
  // A negative powerOnAt_ means that no switch-on is waiting.
  if (powerOnAt_ >= 0 && wallNow >= powerOnAt_) {
    outputOn_ = true;
    powerOnAt_ = -1;
  }
  lastAdvance_ = wallNow;
  batteryNow_ += dt;
  const double now = batteryNow_;  // the battery and the charge run on battery time
  if (test_ == TestState::Starting && now >= testSince_ + config_.testStartDelaySeconds) {
    test_ = TestState::Running;
    // The start is moved by the planned delay and not set to now, so the running time is right
    // even when nobody asked for a long while.
    testSince_ += config_.testStartDelaySeconds;
    levelAtStart_ = batteryLevel_;
  }
  if (test_ == TestState::Running) {
    const double running = now - testSince_;
    if (dischargeTest_) {
      const double span = config_.dischargeSeconds > 0 ? config_.dischargeSeconds : 1.0;
      // Computed from the level at the start instead of step by step, so the result does not
      // depend on how often this runs. With dischargeSeconds at 600, a test begun at 1.0 stands at
      // 0.75 after 150 seconds.
      batteryLevel_ = std::max(0.0, levelAtStart_ - running / span);
      if (batteryLevel_ <= 0.0) test_ = TestState::Idle;
    } else {
      const double span = config_.dischargeSeconds > 0 ? config_.dischargeSeconds : 1.0;
      batteryLevel_ = std::max(0.0, levelAtStart_ - running / span);
      // The short test drains at the same rate but ends by time, not by an empty battery.
      if (running >= config_.shortTestSeconds) test_ = TestState::Idle;
    }
  } else if (test_ == TestState::Idle) {
    // The charger brings the battery back in about two minutes (faster while charging by hand).
    batteryLevel_ = std::min(1.0, batteryLevel_ + dt / (charging_ ? 60.0 : 120.0));
  }
  if (charging_ && now >= chargeEndsAt_) charging_ = false;
}

// The address must have passed Readable; any other would index outside the two arrays.
std::uint16_t SimDevice::ReadWord(std::uint16_t address) const {
  if (address >= kRecordBaseAddress && address < kRecordBaseAddress + 256)
    return config_.records[address - kRecordBaseAddress];
  return extraWords_[address - kTimerWordsFirst];
}

namespace {
// Accepts the 256 record words and the six timer words. The password address is handled by its
// callers before they ask here.
bool Readable(std::uint16_t address) {
  return (address >= kRecordBaseAddress && address < kRecordBaseAddress + 256) ||
         (address >= kTimerWordsFirst && address < kTimerWordsFirst + kTimerWordCount);
}
}  // namespace

bool SimDevice::WriteWord(std::uint16_t address, std::uint16_t value) {
  if (!Readable(address)) return false;
  if (address >= kRecordBaseAddress && address < kRecordBaseAddress + 256) {
    config_.records[address - kRecordBaseAddress] = value;
    // 0x0100 written to the event reset word empties the event log.
    if (address == kRecordBaseAddress + 59 && value == 0x0100) {
      events_.clear();
      eventCursor_ = 0;
    }
  } else {
    extraWords_[address - kTimerWordsFirst] = value;
  }
  return true;
}

// Returns day, month, two-digit year, hour, minute and second, the same order that the ST request
// uses. The clock runs at normal speed whatever timeScale says.
std::array<unsigned, 6> SimDevice::ClockFields(double now) const {
  const std::time_t t = static_cast<std::time_t>(clockBase_ + (now - clockSetAt_));
  std::tm f{};
  gmtime_r(&t, &f);
  return {static_cast<unsigned>(f.tm_mday), static_cast<unsigned>(f.tm_mon + 1),
          static_cast<unsigned>(f.tm_year % 100), static_cast<unsigned>(f.tm_hour),
          static_cast<unsigned>(f.tm_min), static_cast<unsigned>(f.tm_sec)};
}

// Sends the next 16 records of 8 bytes and moves the cursor. With 20 events the first page is
// full, the second holds 4 events and 12 empty slots, and the third has no data, which marks the
// end of the log.
Frame SimDevice::EventPage() {
  if (eventCursor_ >= events_.size()) return Reply("HR", "");
  std::string data;
  data.reserve(128);
  for (int i = 0; i < kEventsPerPage; ++i) {
    if (eventCursor_ < events_.size()) {
      const EventRecord& e = events_[eventCursor_++];
      data.append(reinterpret_cast<const char*>(e.data()), e.size());
    } else {
      data.append(8, static_cast<char>(kEmptyEventCode));
    }
  }
  Frame page = Reply("HR", data);
  // Event pages carry the sum of their 128 data bytes instead of a CRC.
  const std::string sum = NibbleText(FrameSum16(page.data() + 7, 128), 4);
  // The check characters sit just before ETX, so the four sum characters replace them in place and
  // the length stays the same.
  std::copy(sum.begin(), sum.end(), page.end() - 5);
  return page;
}

// HR: "1" restarts the log, "2" goes on; the page fault keeps the device silent on one page.
Frame SimDevice::AnswerEventPage(std::string_view data, bool& silent) {
  if (data == "1") {
    eventCursor_ = 0;
  } else if (data != "2") {
    return Refusal(kReasonBadData);
  }
  ++eventPageRequests_;
  // The silenced page leaves the cursor where it is, so a host that repeats with "2" gets the page
  // it missed. The fault then disarms itself.
  if (silentEventPage_ != 0 && eventPageRequests_ == silentEventPage_) {
    silentEventPage_ = 0;
    silent = true;
    return {};
  }
  Frame page = EventPage();
  // Strikes only replies shorter than kEventBlockReplyBytes, such as the one without data that
  // ends the log; the extra byte lands after ETX.
  if (strayByteAfterEventLog_ && page.size() < kEventBlockReplyBytes) page.push_back(0x00);
  return page;
}

const std::vector<SimDevice::Command>& SimDevice::Commands() {
  // Identification, nominal data, speed change, login and logout are open to a host that has not
  // logged in; everything else needs an open session, and each request keeps it open.
  static const std::vector<Command> commands = {
      {"GI", false, &SimDevice::AnswerIdentity},
      {"GN", false, &SimDevice::AnswerNominalData},
      {"SB", false, &SimDevice::AnswerSpeedChange},
      {"SL", false, &SimDevice::AnswerLogin},
      {"GE", true, &SimDevice::AnswerDspFirmware},
      {"GM", true, &SimDevice::AnswerReadMemory},
      {"SM", true, &SimDevice::AnswerWriteMemory},
      {"ST", true, &SimDevice::AnswerSetClock},
      {"GT", true, &SimDevice::AnswerReadClock},
      {"RA", true, &SimDevice::AnswerAlarms},
      {"RS", true, &SimDevice::AnswerStatus},
      {"DS", true, &SimDevice::AnswerStatus},
      {"TB", true, &SimDevice::AnswerBatteryTest},
      {"TC", true, &SimDevice::AnswerBatteryTestStop},
      {"TP", true, &SimDevice::AnswerPanelTest},
      {"CF", true, &SimDevice::AnswerManualCharge},
      {"CR", true, &SimDevice::AnswerPowerOn},
      {"HR", true, &SimDevice::AnswerHistory},
  };
  return commands;
}

// Brings the state up to date, finds the command, checks the session and calls the handler. The
// handler sets silent when the host is to get no reply at all.
Frame SimDevice::Answer(const Frame& request, bool& silent) {
  const double now = Now();
  AdvanceStates(now);
  const std::string code(reinterpret_cast<const char*>(request.data()) + 3, 2);
  const Command* command = nullptr;
  for (const Command& c : Commands())
    if (code == c.code) command = &c;
  // An unknown code is also held back until login: without a session it is refused with '6', with
  // one it gets '3'. GI, GN and SB skip this block and so do not extend a session.
  if (!command || command->needsLogin) {
    if (!SessionOpen(now)) {
      session_ = false;
      return Refusal(kReasonPassword);
    }
    lastRequestTime_ = now;
  }
  if (!command) return Refusal(kReasonUnknown);
  Call call{code, FrameData(request.data(), request.size()), now, silent};
  return (this->*command->answer)(call);
}

Frame SimDevice::AnswerIdentity(Call& call) {
  const std::string& code = call.code;
  std::string d;
  d += Field(config_.code, 16);
  d += Field(config_.model, 16);
  d += Field(config_.firmware, 12);
  d += Digit(config_.ioConfiguration);
  d += Digit(config_.upsType);
  d += "0000";
  d += Digit(config_.batteryBenches);
  d += Digit(config_.batteriesPerBench);
  d += '0';
  d += config_.seriesFlag;
  d += "00";
  return Reply(code, d);
}

Frame SimDevice::AnswerNominalData(Call& call) {
  const std::string& code = call.code;
  std::string d;
  d += NibbleText(config_.nominalOutputVoltage, 3);      // 0-2 output voltage, V
  d += NibbleText(config_.nominalFrequency, 2);          // 3-4 frequency, Hz
  d += NibbleText(config_.records[1], 4);                // 5-8 reduced power, VA (low word)
  d += '0';                                              // 9
  // The mask keeps the value within the three nibble characters of its field.
  d += NibbleText(config_.nominalBatteryVoltage & 0xFFF, 3);  // 10-12 battery voltage, V
  d += NibbleText(config_.batteryBenches, 2);            // 13-14
  d += NibbleText(config_.batteriesPerBench, 2);         // 15-16
  d += "00000";                                          // 17-21
  return Reply(code, d);
}

Frame SimDevice::AnswerSpeedChange(Call& call) {
  const std::string& code = call.code;
  const std::string_view data = call.data;
  if (!config_.sbSupported) return Refusal(kReasonUnknown);
  if (data != "1") return Refusal(kReasonBadData);
  Frame ack = Reply(code, "");
  baud_ = 9600;  // the acknowledgement leaves at the old speed; the carrier took it already
  return ack;
}

// The login data is "3001" followed by six raw password bytes, and ten zeros mean logout. Without
// a stored password any six bytes open the session; otherwise they must match, and a wrong try
// also closes a session that was open.
Frame SimDevice::AnswerLogin(Call& call) {
  const std::string& code = call.code;
  const std::string_view data = call.data;
  const double now = call.now;
  bool& silent = call.silent;
  if (data == "0000000000") {
    session_ = false;
    silent = true;  // logout: the host reads no reply
    return {};
  }
  if (data.size() != 10 || data.substr(0, 4) != "3001") return Refusal(kReasonBadData);
  const auto* given = reinterpret_cast<const std::uint8_t*>(data.data()) + 4;
  static const std::uint8_t kBlank[6] = {' ', ' ', ' ', ' ', ' ', ' '};
  const bool hasPassword = !std::all_of(password_.begin(), password_.end(),
                                        [](std::uint8_t b) { return b == 0xFF; });
  if (!hasPassword) {
    session_ = true;
    lastRequestTime_ = now;
    // The refusal is only a reply here: the session has been opened just above and stays open.
    if (SameBytes(given, kBlank, 6) && config_.probeRefusalReason)
      return Refusal(config_.probeRefusalReason);
    return Reply(code, "");
  }
  if (SameBytes(given, password_.data(), 6)) {
    session_ = true;
    lastRequestTime_ = now;
    return Reply(code, "");
  }
  session_ = false;
  return Refusal(kReasonPassword);
}

Frame SimDevice::AnswerDspFirmware(Call& call) {
  const std::string& code = call.code;
  if (!config_.geAvailable) return Refusal(kReasonUnknown);
  std::string text = Field(config_.dspFirmware, 12);
  // Characters 7 to 11 are hexadecimal digits on the wire, written as nibble characters.
  text = text.substr(0, 7) + HexToNibbleText(text.substr(7));
  return Reply(code, text + "0000");
}

Frame SimDevice::AnswerReadMemory(Call& call) {
  const std::string& code = call.code;
  const std::string_view data = call.data;
  const auto address = Nibbles(data, 0, 4);
  if (data.size() != 4 || !address) return Refusal(kReasonBadData);
  // Tested before Readable, because the password is not among the readable words. Its six bytes go
  // out as twelve nibble characters.
  if (*address == kPasswordAddress) {
    std::string d;
    for (std::uint8_t b : password_) d += NibbleText(b, 2);
    return Reply(code, d);
  }
  if (!Readable(static_cast<std::uint16_t>(*address))) return Refusal(kReasonBadData);
  return Reply(code, NibbleText(ReadWord(static_cast<std::uint16_t>(*address)), 4));
}

Frame SimDevice::AnswerWriteMemory(Call& call) {
  const std::string& code = call.code;
  const std::string_view data = call.data;
  const auto address = Nibbles(data, 0, 4);
  if (!address) return Refusal(kReasonBadData);
  if (*address == kPasswordAddress) {
    if (data.size() != 10) return Refusal(kReasonBadData);
    // Size 10 leaves exactly six bytes after the address, which fills password_. They are stored
    // raw, not parsed as nibbles, and six bytes of 0xFF remove the password.
    std::copy(data.begin() + 4, data.end(), password_.begin());
    return Reply(code, "");
  }
  const auto a = static_cast<std::uint16_t>(*address);
  if (data.size() == 8) {
    const auto value = Nibbles(data, 4, 4);
    if (!value || !Readable(a)) return Refusal(kReasonBadData);
    WriteWord(a, static_cast<std::uint16_t>(*value));
    return Reply(code, "");
  }
  if (data.size() == 12) {
    const auto first = Nibbles(data, 4, 4);
    const auto second = Nibbles(data, 8, 4);
    const auto b = static_cast<std::uint16_t>(a + 1);
    // Both values and both addresses are checked before the first write, so a refused double write
    // changes nothing.
    if (!first || !second || !Readable(a) || !Readable(b)) return Refusal(kReasonBadData);
    WriteWord(a, static_cast<std::uint16_t>(*first));
    WriteWord(b, static_cast<std::uint16_t>(*second));
    return Reply(code, "");
  }
  return Refusal(kReasonBadData);
}

Frame SimDevice::AnswerSetClock(Call& call) {
  const std::string& code = call.code;
  const std::string_view data = call.data;
  const double now = call.now;
  int f[6];
  // Missing or non-digit pairs come back as -1, which the range tests below turn into a refusal.
  for (int i = 0; i < 6; ++i) f[i] = TwoDigits(data, static_cast<std::size_t>(2 * i));
  if (data.size() != 12 || f[0] < 1 || f[0] > 31 || f[1] < 1 || f[1] > 12 || f[2] < 0 ||
      f[3] < 0 || f[3] > 23 || f[4] < 0 || f[4] > 59 || f[5] < 0 || f[5] > 59)
    return Refusal(kReasonBadData);
  std::tm t{};
  t.tm_mday = f[0];
  t.tm_mon = f[1] - 1;
  // tm_year counts from 1900, so the two digits always mean 2000 to 2099: 24 gives 124.
  t.tm_year = 100 + f[2];
  t.tm_hour = f[3];
  t.tm_min = f[4];
  t.tm_sec = f[5];
  clockBase_ = static_cast<double>(timegm(&t));
  clockSetAt_ = now;
  // Setting the time is what clears the clock alarm over the protocol.
  clockAlarm_ = false;
  return Reply(code, "");
}

Frame SimDevice::AnswerReadClock(Call& call) {
  const std::string& code = call.code;
  const double now = call.now;
  std::string d;
  char two[8];
  for (unsigned v : ClockFields(now)) {
    std::snprintf(two, sizeof two, "%02u", v % 100);
    d += two;
  }
  return Reply(code, d);
}

Frame SimDevice::AnswerAlarms(Call& call) {
  const std::string& code = call.code;
  std::string d(20, '0');
  if (clockAlarm_) d[0] = static_cast<char>(NibbleChar(8));
  if (test_ == TestState::Running) d[1] = static_cast<char>(NibbleChar(1));
  return Reply(code, d);
}

// Serves both RS, output and battery charge, and DS, battery voltage and current. Fields that are
// not set stay '0'.
Frame SimDevice::AnswerStatus(Call& call) {
  const std::string& code = call.code;
  std::string d(58, '0');
  auto put = [&d](std::size_t replyOffset, unsigned value, int digits) {
    const std::string text = NibbleText(value, digits);
    // Offsets are given as positions in the whole reply, whose data begins at byte 7; put(24, ...)
    // therefore writes to d[17].
    d.replace(replyOffset - 7, text.size(), text);
  };
  const double level = batteryLevel_;
  if (code == "RS") {
    d[0] = static_cast<char>(NibbleChar(outputOn_ ? 8 : 0));
    const unsigned load = outputOn_ ? 35 : 0;
    put(24, load, 2);
    put(52, outputOn_ ? load + 3 : 0, 2);
    put(60, outputOn_ ? load - 2 : 0, 2);
    // Adding 0.5 rounds to the nearest whole number. A full battery reports 100 % and 42 minutes,
    // a half-full one 50 and 21.
    put(36, static_cast<unsigned>(level * 100.0 + 0.5), 2);   // capacity %
    put(38, static_cast<unsigned>(level * 42.0 + 0.5), 3);    // remaining minutes
    return Reply(code, d);
  }
  d[4] = static_cast<char>(NibbleChar(test_ == TestState::Running ? 8 : 0));  // reply byte 11
  // Battery halves: 272 V full, 210 V at the end of a discharge; value = volts / 0.2.
  double volts = 210.0 + 62.0 * level;
  double amps = 0.0;
  if (test_ == TestState::Running) {
    volts -= 4.0;  // voltage sag under load
    amps = 18.5;
  } else if (charging_) {
    // A charge lifts the voltage by 3 V but not above the voltage asked for in the CF request, or
    // 280 V if that was zero.
    volts = std::min(volts + 3.0, chargeVoltage_ ? static_cast<double>(chargeVoltage_) : 280.0);
    amps = chargeCurrent_ * 0.2;
  }
  // At rest a full battery gives 272 / 0.2 = 1360. Under test it gives 268 / 0.2 = 1340, and 18.5
  // A is sent as 185 in tenths of an ampere.
  const auto v = static_cast<unsigned>(volts / 0.2 + 0.5);
  const auto a = static_cast<unsigned>(amps * 10.0 + 0.5);
  put(20, v, 3);
  // The second half reads two steps, or 0.4 V, lower; the condition prevents the unsigned value
  // from wrapping below zero.
  put(23, v > 2 ? v - 2 : v, 3);
  put(59, a, 3);
  put(62, a, 3);
  return Reply(code, d);
}

Frame SimDevice::AnswerBatteryTest(Call& call) {
  const std::string& code = call.code;
  const std::string_view data = call.data;
  if (data != "???" && !(data.size() == 3 && ParseNibbles(data))) return Refusal(kReasonBadData);
  if (test_ != TestState::Idle) return Refusal(kReasonBusy);
  test_ = TestState::Starting;
  // Battery time, which Answer has just advanced; AdvanceStates later adds the start delay to it.
  testSince_ = batteryNow_;
  dischargeTest_ = data == "???";
  return Reply(code, "");
}

Frame SimDevice::AnswerBatteryTestStop(Call& call) {
  const std::string& code = call.code;
  test_ = TestState::Idle;
  return Reply(code, "");
}

Frame SimDevice::AnswerPanelTest(Call& call) {
  const std::string& code = call.code;
  ++panelTests_;
  return Reply(code, "");
}

// "0" stops the charge, "R" asks for the time left, and '1' with hours (2 characters), voltage (4)
// and current (2) starts one. A new start replaces the running charge.
Frame SimDevice::AnswerManualCharge(Call& call) {
  const std::string& code = call.code;
  const std::string_view data = call.data;
  if (data == "0") {
    charging_ = false;
    return Reply(code, "");
  }
  if (data == "R") {
    unsigned left = 0;
    // Nearly a full second is added so that a part second rounds up. 5400 seconds left are sent as
    // 1 hour, 30 minutes, 0 seconds, and no charge as all zeros.
    if (charging_) left = static_cast<unsigned>(std::max(0.0, chargeEndsAt_ - batteryNow_) + 0.999);
    return Reply(code, NibbleText(std::min(left / 3600, 255u), 2) +
                           NibbleText(left / 60 % 60, 2) + NibbleText(left % 60, 2));
  }
  if (data.size() == 9 && data[0] == '1') {
    const auto hours = Nibbles(data, 1, 2);
    const auto voltage = Nibbles(data, 3, 4);
    const auto current = Nibbles(data, 7, 2);
    if (!hours || !voltage || !current || *hours == 0) return Refusal(kReasonBadData);
    charging_ = true;
    // Set in battery seconds, so timeScale shortens a charge as it does a test.
    chargeEndsAt_ = batteryNow_ + *hours * 3600.0;
    chargeVoltage_ = static_cast<std::uint16_t>(*voltage);
    chargeCurrent_ = static_cast<std::uint8_t>(*current);
    return Reply(code, "");
  }
  return Refusal(kReasonBadData);
}

Frame SimDevice::AnswerPowerOn(Call& call) {
  const std::string& code = call.code;
  const std::string_view data = call.data;
  const double now = call.now;
  // Only the last four of the eight characters are used: the delay in minutes, where 5 means 300
  // seconds from now. Zero switches on at once and drops a switch-on still waiting.
  const auto delay = Nibbles(data, 4, 4);
  if (data.size() != 8 || !delay) return Refusal(kReasonBadData);
  if (*delay == 0) {
    outputOn_ = true;
    powerOnAt_ = -1;
  } else {
    powerOnAt_ = now + *delay * 60.0;
  }
  return Reply(code, "");
}

Frame SimDevice::AnswerHistory(Call& call) { return AnswerEventPage(call.data, call.silent); }

// ---- Plumbing and state access ----

void SimDevice::SetSink(Sink sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  sink_ = std::move(sink);
}
void SimDevice::SetLineCheck(LineCheck check) {
  std::lock_guard<std::mutex> lock(mutex_);
  lineCheck_ = std::move(check);
}
void SimDevice::SetObserver(Observer observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = std::move(observer);
}
// Clears only the built-in port; the ports that callers pass to Process keep their pending bytes.
void SimDevice::ResetInput() {
  std::lock_guard<std::mutex> lock(mutex_);
  port_.pending.clear();
}

std::vector<Frame> SimDevice::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {requests_.begin(), requests_.end()};
}
std::size_t SimDevice::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requestTotal_;
}
void SimDevice::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
  // requestIndex_ is left alone, so faults already armed still strike the request they were meant
  // for.
  requestTotal_ = 0;
}
// Waits until n requests have been counted since the last ClearRequests and returns false on
// timeout. Frames with a bad check value count, garbled ones do not.
bool SimDevice::WaitForRequests(std::size_t n, double timeoutSeconds) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return requestArrived_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                                  [&] { return requestTotal_ >= n; });
}
std::size_t SimDevice::GarbledRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return garbled_;
}
std::size_t SimDevice::BadCheckRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return badCheck_;
}

int SimDevice::Baud() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return baud_;
}
void SimDevice::SetBaud(int baud) {
  std::lock_guard<std::mutex> lock(mutex_);
  baud_ = baud;
}
bool SimDevice::LoggedIn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return SessionOpen(Now());
}
std::uint16_t SimDevice::Record(int n) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The mask keeps the index inside the 256 records: 256 reads record 0 and -1 reads record 255.
  return config_.records[static_cast<std::size_t>(n & 0xFF)];
}
void SimDevice::SetRecord(int n, std::uint16_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Goes round WriteWord, so setting record 59 to 0x0100 this way leaves the event log as it is.
  config_.records[static_cast<std::size_t>(n & 0xFF)] = value;
}
std::uint16_t SimDevice::Word(std::uint16_t address) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // An unreadable address gives 0xFFFF, which cannot be told from a word that holds 0xFFFF.
  return Readable(address) ? ReadWord(address) : 0xFFFF;
}
PasswordBytes SimDevice::StoredPassword() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return password_;
}
bool SimDevice::HasPassword() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !std::all_of(password_.begin(), password_.end(), [](std::uint8_t b) { return b == 0xFF; });
}
void SimDevice::SetPassword(std::optional<PasswordBytes> password) {
  std::lock_guard<std::mutex> lock(mutex_);
  password_.fill(0xFF);
  if (password) password_ = *password;
}
bool SimDevice::ClockAlarm() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return clockAlarm_;
}
void SimDevice::SetClockAlarm(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  clockAlarm_ = on;
}
std::array<unsigned, 6> SimDevice::DeviceClock() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ClockFields(Now());
}
TestState SimDevice::BatteryTest() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The state may be out of date when no request has come for a while, so it is advanced before it
  // is read. The cast is needed because AdvanceStates changes members; the same holds for the two
  // getters below.
  const_cast<SimDevice*>(this)->AdvanceStates(Now());
  return test_;
}
bool SimDevice::ChargeRunning() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const_cast<SimDevice*>(this)->AdvanceStates(Now());
  return charging_;
}
bool SimDevice::OutputOn() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const_cast<SimDevice*>(this)->AdvanceStates(Now());
  return outputOn_;
}
void SimDevice::SetOutputOn(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  outputOn_ = on;
  // A switch-on still waiting would otherwise override the state set here.
  powerOnAt_ = -1;
}
void SimDevice::SetEvents(std::vector<EventRecord> events) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_ = std::move(events);
  // The old cursor could point into the middle of the new list or past its end.
  eventCursor_ = 0;
}
std::size_t SimDevice::EventCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_.size();
}
int SimDevice::PanelTests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return panelTests_;
}
// Returns the configuration with the live speed, clock alarm, events and password put back in, so
// that a new device can be started from it. The records need no copying, as config_ holds the live
// ones.
SimConfig SimDevice::Config() const {
  std::lock_guard<std::mutex> lock(mutex_);
  SimConfig c = config_;
  c.baud = baud_;
  c.clockAlarm = clockAlarm_;
  c.events = events_;
  // Needed for an emptied log: with a count of 0 the constructor generates no events in its place.
  c.eventCount = static_cast<int>(events_.size());
  c.password.reset();
  if (!std::all_of(password_.begin(), password_.end(), [](std::uint8_t b) { return b == 0xFF; }))
    c.password = password_;
  return c;
}

void SimDevice::FailNoReply(int nth) {
  std::lock_guard<std::mutex> lock(mutex_);
  // nth counts from now, 1 being the next request with a good check value. With requestIndex_ at 4
  // it is armed as 5, the index HandleFrame gives next. Zero or less arms nothing.
  if (nth > 0) noReplyFaults_.push_back({requestIndex_ + static_cast<std::uint64_t>(nth), 0});
}
void SimDevice::FailNoReplyToEventPage(int k) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only one page fault can be armed: a new call replaces it, and k of zero or less cancels it.
  silentEventPage_ = k > 0 ? eventPageRequests_ + static_cast<std::uint64_t>(k) : 0;
}
void SimDevice::FailStrayByteAfterEventLog(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  strayByteAfterEventLog_ = on;
}
void SimDevice::FailNoReplyToCode(const std::string& code) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Unlike the numbered faults this one does not wear off; it lasts until another code is set or
  // ClearFaults runs.
  silentCode_ = code;
}
void SimDevice::FailBadCheck(int nth) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counted in replies, so requests that get no answer do not bring this fault closer.
  if (nth > 0) badCheckFaults_.push_back({replyIndex_ + static_cast<std::uint64_t>(nth), 0});
}
void SimDevice::FailShortReply(int nth) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (nth > 0) shortFaults_.push_back({replyIndex_ + static_cast<std::uint64_t>(nth), 0});
}
void SimDevice::FailRefuse(int nth, char reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The reason travels with the fault and becomes the refusal character when the request arrives.
  if (nth > 0) refuseFaults_.push_back({requestIndex_ + static_cast<std::uint64_t>(nth), reason});
}
// Disarms everything but leaves the request, reply and page counters running, since later faults
// are armed relative to them.
void SimDevice::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  noReplyFaults_.clear();
  badCheckFaults_.clear();
  shortFaults_.clear();
  refuseFaults_.clear();
  silentCode_.clear();
  silentEventPage_ = 0;
  strayByteAfterEventLog_ = false;
}
void SimDevice::SetSlowLine(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only remembered here for SlowLine to report; ProcessOn does not delay its replies for it.
  slow_ = on;
}
bool SimDevice::SlowLine() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slow_;
}

// Writes a frame as readable text for logs, with password bytes shown as '*'. A reply does not
// carry the address it answers, so the caller has to say through passwordReply that it holds the
// password.
std::string DescribeFrame(const Frame& frame, bool passwordReply) {
  MaskRange mask = PasswordBytesOfRequest(frame.data(), frame.size());
  if (passwordReply) mask = kPasswordReplyMask;
  std::string text;
  char buf[8];
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const std::uint8_t b = frame[i];
    // Tested before the control bytes, so a password byte that equals STX or is unprintable still
    // shows as '*'. A count of zero means that nothing is masked.
    if (mask.count && i >= mask.first && i < mask.first + mask.count) {
      text += '*';
    } else if (b == kStx) {
      text += "<STX>";
    } else if (b == kEtx) {
      text += "<ETX>";
    } else if (b == kNak) {
      text += "<NAK>";
    } else if (b < 0x20 || b >= 0x7F) {
      // Two hexadecimal digits between angle brackets: byte 0x05 is shown as <05>.
      std::snprintf(buf, sizeof buf, "<%02X>", b);
      text += buf;
    } else {
      text += static_cast<char>(b);
    }
  }
  return text;
}

}  // namespace marvolen::sim
