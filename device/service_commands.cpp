/*
 * Builds the request frames of single service commands, sends them through the session and reduces
 * each reply to a result code plus, where needed, a decoded value. Commands that need only an
 * acknowledgement go through Run; DS, RS and the password read-back keep the reply and decode it
 * once the exchange is ok. The frames of an erasure and the records they set both come from the
 * table in ResetWrites. Setting the password has a fixed order of write, wait, read back and
 * compare, with mayHaveChanged tracking what the device may hold after each step.
 */
#include "device/service_commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/debug_log.h"
#include "base/secret.h"
#include "device/battery_readings.h"

namespace marvolen {

namespace {

// The format must hold exactly one %s, as a single word is passed; snprintf cuts text beyond 255
// characters.
std::string WithWord(const char* format, ProductKindValue productKind) {
  char text[256];
  std::snprintf(text, sizeof text, format, ProductWord(productKind));
  return text;
}

// A command sent after login: a refusal means the device's login has lapsed.
ExchangeResult Run(DeviceSession& session, const Frame& request, std::size_t expected) {
  return session.Exchange(request, expected).result;
}

constexpr std::uint16_t kEventResetValue = 0x0100;
constexpr std::uint16_t kDataResetValue = 0x1000;

}  // namespace

const char* ProductWord(ProductKindValue productKind) { return productKind == ProductCps ? "CPS" : "UPS"; }

std::string PasswordLengthMessage(ProductKindValue k) { return WithWord("%s password must be 6 character long", k); }
std::string PasswordUnsendableMessage(ProductKindValue k) {
  char text[160];
  std::snprintf(text, sizeof text, "%s password contains a character that cannot be sent to the %s",
                ProductWord(k), ProductWord(k));
  return text;
}
std::string PasswordChangedMessage(ProductKindValue k) { return WithWord("%s password changed", k); }
std::string PasswordNotChangedMessage(ProductKindValue k) { return WithWord("%s password not changed", k); }
std::string PasswordResetQuestion(ProductKindValue k) { return WithWord("Are you sure to reset %s password?", k); }
std::string PasswordResettedMessage(ProductKindValue k) { return WithWord("%s password resetted", k); }
std::string NewPasswordPrompt(ProductKindValue k) { return WithWord("Insert 6 character %s password", k); }
std::string PasswordMayHaveChangedMessage(ProductKindValue k) {
  return WithWord("The %s password may have been changed all the same: connect with the new "
                  "password first, then with the old one.", k);
}
std::string PasswordMayHaveResetMessage(ProductKindValue k) {
  return WithWord("The %s password may have been reset all the same: connect without a "
                  "password first, then with the old one.", k);
}
bool PasswordWriteMayHaveHappened(ExchangeResult writeResult) {
  return writeResult == ExchangeResult::ReceiveFailed;
}

// ---- Battery test, panel test ----

ExchangeResult StartBatteryTest(DeviceSession& session) {
  return Run(session, FixedRequestFrame(FixedBatteryTestShort), kAckReplyBytes);
}

ExchangeResult StartPanelTest(DeviceSession& session) {
  return Run(session, RequestTP(), kAckReplyBytes);
}

ExchangeResult StopBatteryTest(DeviceSession& session) {
  return Run(session, RequestDischargeTestStop(), kAckReplyBytes);
}

BatteryTestState ReadBatteryTestState(DeviceSession& session) {
  BatteryTestState out;
  const ExchangeOutcome ds = session.Exchange(RequestDS(), kMeasurementReplyBytes);
  out.result = ds.result;
  // A failed exchange leaves running at false, so the flag means something only when ok() is true.
  if (ds.ok()) out.running = DecodeMeasurements(ds.reply.data(), ds.reply.size()).testRunning();
  return out;
}

// ---- Delayed power-on ----

bool StatusSaysPoweredOn(const std::uint8_t* reply, std::size_t size) {
  // The size test guards reply[7]. The bit is tested on the raw character: '8' (0x38) means on,
  // '0' (0x30) off.
  if (FrameLengthField(reply, size) <= 0 || size < 8) return false;
  return (reply[7] & 0x08) != 0;
}

PowerStateOutcome ReadPowerState(DeviceSession& session) {
  PowerStateOutcome out;
  const ExchangeOutcome rs = session.Exchange(RequestRS(), kStatusReplyBytes);
  out.result = rs.result;
  if (rs.ok()) out.poweredOn = StatusSaysPoweredOn(rs.reply.data(), rs.reply.size());
  return out;
}

std::optional<std::uint16_t> ParseDelayMinutes(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // Five characters at most keep the value at 99999 or below, so the sum cannot overflow. Leading
  // zeros count: "00120" passes, "000120" does not.
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  // Rejects five-digit numbers that do not fit, such as 70000, which the cast would turn into
  // 4464.
  if (value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// A delay of 120 minutes is 0x0078 and gives "00000078".
std::string RestartData(std::uint16_t delayMinutes) { return "0000" + NibbleText(delayMinutes, 4); }

Frame RequestRestart(std::uint16_t delayMinutes) { return RequestCR(RestartData(delayMinutes)); }

ExchangeResult RequestDelayedPowerOn(DeviceSession& session, std::uint16_t delayMinutes) {
  return Run(session, RequestRestart(delayMinutes), kAckReplyBytes);
}

// ---- Erasures ----

namespace {

// One write of an erasure: a word, or two words (a 32-bit total) from the address on.
struct ResetWrite {
  std::uint16_t address;
  std::uint16_t value;
  bool twoWords;
};

constexpr std::uint16_t kConfigRecordsFirst = 0x1000;  // record n lies at 0x1000 + n
constexpr std::uint16_t kConfigRecordsLast = 0x10FF;

// The order here is the sending order, and both functions that use this table keep one entry per
// write, so a change here moves frames and records together.
std::vector<ResetWrite> ResetWrites(HistoryKind kind) {
  std::vector<ResetWrite> writes;
  switch (kind) {
    case HistoryKind::Events:
      writes.push_back({0x103B, kEventResetValue, false});
      writes.push_back({0x103C, kEventResetValue, false});
      break;
    case HistoryKind::Data:
      writes.push_back({0x107B, kDataResetValue, false});
      writes.push_back({0x107C, kDataResetValue, false});
      break;
    case HistoryKind::Counters:
      for (std::uint16_t a = 0x1040; a <= 0x1045; ++a) writes.push_back({a, 0, false});
      break;
    case HistoryKind::Timers:
      // Each timer total is a 32-bit value in two consecutive words.
      for (std::uint16_t a : {0x2048, 0x204A, 0x204C}) writes.push_back({a, 0, true});
      break;
  }
  return writes;
}

}  // namespace

std::vector<Frame> HistoryResetFrames(HistoryKind kind) {
  std::vector<Frame> frames;
  // A pair gets the same value in both words. That works because the two-word writes in the table
  // are all 0; a non-zero total would need separate low and high words.
  for (const ResetWrite& w : ResetWrites(kind))
    frames.push_back(w.twoWords ? RequestSMPair(w.address, w.value, w.value) : RequestSM(w.address, w.value));
  return frames;
}

std::vector<std::optional<RecordWrite>> HistoryResetRecordWrites(HistoryKind kind) {
  std::vector<std::optional<RecordWrite>> records;
  for (const ResetWrite& w : ResetWrites(kind)) {
    // Only single words inside the record range map to a record, for example 0x1042 to record 66.
    // Other writes still add an empty entry, so index i matches frame i and framesDone tells which
    // records were reset.
    if (!w.twoWords && w.address >= kConfigRecordsFirst && w.address <= kConfigRecordsLast)
      records.push_back(RecordWrite{w.address - kConfigRecordsFirst, w.value});
    else
      records.push_back(std::nullopt);
  }
  return records;
}

const char* HistoryResetQuestion(HistoryKind kind) {
  switch (kind) {
    case HistoryKind::Events: return "Are you sure to reset UPS history event records?";
    case HistoryKind::Data: return "Are you sure to reset UPS history data records?";
    case HistoryKind::Counters: return "Are you sure to reset UPS counters?";
    case HistoryKind::Timers: return "Are you sure to reset UPS timers?";
  }
  return "";
}

const char* TotalResetQuestion() { return "Are you sure to reset all UPS history?"; }

// Nothing is undone: if the third of the six counter frames fails, framesDone is 2, framesTotal is
// 6 and the first two counters stay reset. A stopped erasure keeps result Ok, so callers must look
// at stopped as well as ok().
EraseOutcome EraseDeviceHistory(DeviceSession& session, HistoryKind kind,
                                const EraseProgress& progress, const EraseStop& stop) {
  EraseOutcome out;
  const std::vector<Frame> frames = HistoryResetFrames(kind);
  const int total = static_cast<int>(frames.size());
  out.framesTotal = total;
  for (const Frame& frame : frames) {
    if (out.framesDone > 0 && stop && stop()) {
      out.stopped = true;
      return out;
    }
    DebugLog("\n Prepared message: " + std::string(frame.begin(), frame.end()));
    out.result = Run(session, frame, kAckReplyBytes);
    if (!out.ok()) return out;
    ++out.framesDone;
    if (progress) progress(out.framesDone, total);
  }
  return out;
}

// ---- Device password ----

PasswordCheck PrepareNewDevicePassword(std::string_view text, const LinkSettings& settings,
                                       std::array<std::uint8_t, 6>& encoded) {
  // Longer text is cut without notice: "abcdefgh" is prepared as "abcdef".
  if (text.size() < 6) return PasswordCheck::WrongLength;
  return PrepareLoginPassword(text.substr(0, 6), settings, encoded);
}

std::optional<std::array<std::uint8_t, 6>> DecodePasswordReadBack(const std::uint8_t* reply,
                                                                  std::size_t size) {
  // Six bytes at two characters each make the length 12, at reply[7] to reply[18]. A first pair of
  // '4' and '1' gives 0x41.
  if (size != kPasswordReplyBytes || FrameLengthField(reply, size) != 12) return std::nullopt;
  std::array<std::uint8_t, 6> bytes{};
  for (std::size_t i = 0; i < 6; ++i) {
    const int high = NibbleValue(reply[7 + 2 * i]);
    const int low = NibbleValue(reply[8 + 2 * i]);
    if (high < 0 || high > 15 || low < 0 || low > 15) return std::nullopt;
    bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return bytes;
}

PasswordOutcome SetDevicePassword(DeviceSession& session, const std::array<std::uint8_t, 6>& encoded,
                                  const std::function<void()>& wait) {
  PasswordOutcome out;
  Frame write = RequestSMPassword(encoded.data());
  out.result = Run(session, write, kAckReplyBytes);
  std::fill(write.begin(), write.end(), 0);
  if (!out.ok()) {
    out.mayHaveChanged = PasswordWriteMayHaveHappened(out.result);
    return out;
  }
  // From here on the device has accepted the new password.
  out.mayHaveChanged = true;

  // The read-back must come after the pause. A callback replaces the sleep entirely, so it must
  // itself take as long as the device needs to store the password.
  if (wait)
    wait();
  else
    std::this_thread::sleep_for(std::chrono::seconds(1));

  ExchangeOutcome read = session.Exchange(RequestGM(kPasswordAddress), kPasswordReplyBytes);
  out.result = read.result;
  if (out.ok()) {
    // A reply that arrives but cannot be decoded becomes ReceiveFailed, which keeps mayHaveChanged
    // true. If it decodes to other bytes, result stays Ok and changed stays false, so callers must
    // check both.
    const auto back = DecodePasswordReadBack(read.reply.data(), read.reply.size());
    if (!back)
      out.result = ExchangeResult::ReceiveFailed;
    else
      out.changed = *back == encoded;
  }
  if (out.ok()) out.mayHaveChanged = false;  // the read-back tells
  std::fill(read.reply.begin(), read.reply.end(), 0);
  return out;
}

PasswordOutcome SetDevicePassword(DeviceSession& session, std::string&& text,
                                  const std::function<void()>& wait) {
  PasswordOutcome out;
  std::array<std::uint8_t, 6> encoded{};
  out.check = PrepareNewDevicePassword(text, session.Settings(), encoded);
  Wipe(text);
  // The inner outcome replaces out as a whole; its check keeps the default Ok, the value just
  // tested. A refused text skips the call, so nothing is sent.
  if (out.check == PasswordCheck::Ok) out = SetDevicePassword(session, encoded, wait);
  encoded.fill(0);
  return out;
}

// There is no read-back: Ok means the write was acknowledged. After a failure,
// PasswordWriteMayHaveHappened tells from the result whether the old password may already be gone.
ExchangeResult ResetDevicePassword(DeviceSession& session) {
  const std::uint8_t none[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return Run(session, RequestSMPassword(none), kAckReplyBytes);
}

}  // namespace marvolen
