/*
 * Carries a device session from opening the port to logout, on top of the link object's purge,
 * send and receive. Each request that expects a reply goes through Exchange, which keeps transport
 * failures apart from refusals; the steps then decide whether a refusal counts as an answer. The
 * speed search comes first, then identification, which also tells whether a password login is
 * needed, and after that the clock check and keep-alive. Identification, login and the clock check
 * close the link when they fail, while logout and keep-alive leave it open.
 */
#include "link/connection.h"

#include <cctype>
#include <optional>

#include "base/debug_log.h"
#include "base/local_time.h"
#include "link/port_speeds.h"

namespace marvolen {
namespace {

// The longest reply of the catalogue is the 140-byte event block.
constexpr std::size_t kReplyBufferBytes = 256;

// Needed because a refused SB also counts as answered in ProbeSpeed, yet leaves the speed as it
// was. The size test comes first so that reply[3] exists.
bool IsAcceptedSpeedChange(const Frame& reply) {
  return reply.size() >= 4 && reply[0] == kStx && reply[1] == '1' && reply[2] == '0' &&
         reply[3] != kNak;
}

}  // namespace

// The first failing step ends the exchange and names the result. Purging comes first so that bytes
// left from an earlier exchange are not taken for this reply.
ExchangeOutcome Exchange(SerialPortParameter& link, const Frame& request, std::size_t expected) {
  ExchangeOutcome out;
  if (!link.Purge()) {
    out.result = ExchangeResult::PurgeFailed;
    return out;
  }
  if (!link.Send(request)) {
    out.result = ExchangeResult::SendFailed;
    return out;
  }
  std::uint8_t buffer[kReplyBufferBytes];
  if (expected > sizeof buffer) expected = sizeof buffer;
  std::size_t received = 0;
  const bool ok = link.Receive(buffer, received, expected);
  // Copied before the receive result is tested, so a failed receive still hands over the bytes
  // that came in.
  out.reply.assign(buffer, buffer + received);
  if (!ok) {
    out.result = ExchangeResult::ReceiveFailed;
    return out;
  }
  // The reply stays in the outcome, so refusalReason() can read the reason character behind the
  // NAK.
  if (IsRefusal(buffer, received)) out.result = ExchangeResult::Refused;
  return out;
}

const char* ExchangeMessage(ExchangeResult result) {
  switch (result) {
    case ExchangeResult::Ok: return "";
    case ExchangeResult::PurgeFailed: return kMsgCommunicationError0;
    case ExchangeResult::SendFailed: return kMsgCommunicationError1;
    case ExchangeResult::ReceiveFailed: return kMsgCommunicationError2;
    case ExchangeResult::Refused: return kMsgLoginTimeout;
  }
  return "";
}

namespace {

enum class Probe { Answered, Silent, Failed };

// One step of the speed probing at a speed index: SB at 1200 and 9600 baud, GI at 19200. An
// acknowledged SB moves the device, and the link, to 9600 baud. Failed: the port could not be
// opened, purged or written (nothing more to try); Silent: no answer at this speed (the link is
// closed). `finalIndex` is the speed the link runs at after an answer.
Probe ProbeSpeed(SerialPortParameter& link, int index, int& finalIndex) {
  if (!link.OpenSerial(index)) return Probe::Failed;
  if (index == 2) {
    const ExchangeOutcome gi = Exchange(link, RequestGI(), kIdentityReplyBytes);
    if (gi.answered()) {
      finalIndex = 2;
      return Probe::Answered;
    }
    link.Close();
    return Probe::Silent;
  }
  const ExchangeOutcome sb = Exchange(link, RequestSB(), kAckReplyBytes);
  if (sb.result == ExchangeResult::PurgeFailed || sb.result == ExchangeResult::SendFailed) {
    link.Close();
    return Probe::Failed;
  }
  if (!sb.answered()) {
    link.Close();
    return Probe::Silent;
  }
  // Even a refusal proves that both sides run at this speed, so the index counts as found unless
  // the switch below moves it.
  finalIndex = index;
  if (IsAcceptedSpeedChange(sb.reply)) {
    // The device now listens at 9600 baud.
    link.Close();
    // The port is reopened at index 1 without a second request. An SB acknowledged at 1200 baud
    // thus ends with finalIndex 1, not 0.
    if (!link.OpenSerial(1)) return Probe::Failed;
    finalIndex = 1;
  }
  return Probe::Answered;
}

}  // namespace

bool OpenSerialLink(SerialPortParameter& link) { return OpenSerialLink(link, nullptr); }

// Tries the remembered speed first, then the remaining ones. Only silence moves the search on;
// Probe::Failed ends it at once.
bool OpenSerialLink(SerialPortParameter& link, PortSpeeds* speeds) {
  const std::string device = DevicePathOf(link.Port(), link.Settings());
  // No index equals -1, so without a remembered speed the loop below tries all three.
  int tried = -1;
  int finalIndex = 0;
  if (speeds) {
    if (const std::optional<int> known = speeds->Recall(device)) {
      DebugLogF("Serial speed: %u baud answered last time on %s\n", BaudOfIndex(*known), device.c_str());
      switch (ProbeSpeed(link, *known, finalIndex)) {
        case Probe::Answered: {
          // Stores the speed the link ended at, not the one probed: after an acknowledged SB at
          // 1200 baud the next connection starts at 9600.
          speeds->Remember(device, finalIndex);
          return true;
        }
        case Probe::Failed: return false;
        case Probe::Silent: tried = *known; break;
      }
    }
  }
  // 1200, 9600, then 19200 baud; a speed just tried without an answer is not tried again.
  for (int index = 0; index <= 2; ++index) {
    // With a remembered index 1 that stayed silent, the loop probes 0 and 2.
    if (index == tried) continue;
    switch (ProbeSpeed(link, index, finalIndex)) {
      case Probe::Answered:
        if (speeds) speeds->Remember(device, finalIndex);
        return true;
      case Probe::Failed: return false;
      case Probe::Silent: break;
    }
  }
  return false;
}

int ModelSeriesFlag(const std::uint8_t* reply, std::size_t size) {
  return size > 60 && reply[60] == '1' ? 1 : 0;
}

// Twenty bytes are needed: seven of header and data characters 0 to 12. The characters "0<0" give
// 0 * 256 + 12 * 16 + 0 = 192.
std::uint16_t NominalBatteryVoltageOf(const std::uint8_t* reply, std::size_t size) {
  if (size < 7 + 13) return 0;
  const std::uint8_t* c = reply + 7 + 10;
  return static_cast<std::uint16_t>(((c[0] - 0x30) * 256 + (c[1] - 0x30) * 16 + (c[2] - 0x30)) & 0xFFFF);
}

// A refusal of GI or GN counts as failure, but a refusal of the password probe is a useful answer.
// The outputs are filled one by one, so modelSeries may already be set when GN fails.
IdentifyResult IdentifyDevice(SerialPortParameter& link, int& modelSeries,
                              std::uint16_t& nominalBatteryVoltage) {
  const ExchangeOutcome gi = Exchange(link, RequestGI(), kIdentityReplyBytes);
  if (!gi.ok()) {
    link.Close();
    return IdentifyFailed;
  }
  modelSeries = ModelSeriesFlag(gi.reply.data(), gi.reply.size());

  const ExchangeOutcome gn = Exchange(link, RequestGN(), kNominalReplyBytes);
  if (!gn.ok()) {
    link.Close();
    return IdentifyFailed;
  }
  nominalBatteryVoltage = NominalBatteryVoltageOf(gn.reply.data(), gn.reply.size());

  // Blank-password probe: six spaces, not encoded.
  const std::uint8_t blank[6] = {' ', ' ', ' ', ' ', ' ', ' '};
  const ExchangeOutcome probe = Exchange(link, RequestSL(blank), kAckReplyBytes);
  if (!probe.answered()) {
    link.Close();
    return IdentifyFailed;
  }
  if (probe.ok()) return IdentifyLoggedIn;
  // Reasons '1' and '2' are taken as logged in and '6' asks for a password; in these cases the
  // link stays open for the next step. A reply too short for a reason yields '\0' and ends in the
  // default branch.
  switch (probe.refusalReason()) {
    case '1':
    case '2':
      return IdentifyLoggedIn;
    case '6':
      return IdentifyPasswordNeeded;
    default:
      link.Close();
      return IdentifyFailed;
  }
}

LoginResult LoginDevice(SerialPortParameter& link, const std::uint8_t encoded[6]) {
  const ExchangeOutcome login = Exchange(link, RequestSL(encoded), kAckReplyBytes);
  if (login.ok()) return LoginOk;
  // The link stays open here, so the caller can try another password without connecting again.
  if (login.result == ExchangeResult::Refused && login.refusalReason() == '6') return LoginWrongPassword;
  link.Close();
  return LoginFailed;
}

bool CheckClockAlarm(SerialPortParameter& link, const std::function<std::tm()>& localTime,
                     bool setClock, bool* alarm) {
  if (alarm) *alarm = false;
  const ExchangeOutcome ra = Exchange(link, RequestRA(), kAlarmReplyBytes);
  if (!ra.ok()) {
    link.Close();
    return false;
  }
  // The first data byte; a reply without data asks for nothing.
  const bool clockAlarm = FrameLengthField(ra.reply.data(), ra.reply.size()) > 0 && (ra.reply[7] & 0x08);
  // Reported before the clock is set, so the flag stays true even if the ST exchange then fails.
  if (alarm) *alarm = clockAlarm;
  if (!clockAlarm || !setClock) return true;
  const std::tm now = localTime ? localTime() : LocalTimeNow();
  // The device gets a two-digit year: tm_year 124 is 2024 and becomes 24, and years before 2000
  // become 0. In the call below, tm_mon counts from 0 and needs the + 1.
  const unsigned year = now.tm_year + 1900 >= 2000 ? static_cast<unsigned>(now.tm_year + 1900 - 2000) : 0;
  const Frame st = RequestST(static_cast<unsigned>(now.tm_mday), static_cast<unsigned>(now.tm_mon + 1), year,
                             static_cast<unsigned>(now.tm_hour), static_cast<unsigned>(now.tm_min),
                             static_cast<unsigned>(now.tm_sec));
  const ExchangeOutcome set = Exchange(link, st, kAckReplyBytes);
  if (!set.ok()) {
    link.Close();
    return false;
  }
  return true;
}

// True means only that the request was sent, since the device's reaction is not read.
bool LogoutDevice(SerialPortParameter& link) {
  if (!link.Purge()) return false;
  return link.Send(RequestLogout());
}

// With base 10 and step 3, "ab" becomes 'A' + 10 = 75 and 'B' + 10 - 3 = 73. The arithmetic is
// unsigned, so a result below zero wraps and the cast keeps its low byte.
std::vector<std::uint8_t> EncodePassword(std::string_view text, std::uint8_t base, std::uint8_t step) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned c = static_cast<unsigned char>(text[i]);
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    bytes.push_back(static_cast<std::uint8_t>(c + base - step * i));
  }
  return bytes;
}

// Use `encoded` only after Ok: when a zero byte turns up, the bytes before it have already been
// written. With base 0 and step 13, an 'A' in the last position gives 65 - 65 = 0 and is rejected.
PasswordCheck PrepareLoginPassword(std::string_view text, const LinkSettings& settings,
                                   std::array<std::uint8_t, 6>& encoded) {
  if (text.size() != 6) return PasswordCheck::WrongLength;
  const std::vector<std::uint8_t> bytes = EncodePassword(text, settings);
  for (std::size_t i = 0; i < 6; ++i) {
    if (bytes[i] == 0) return PasswordCheck::Unsendable;
    encoded[i] = bytes[i];
  }
  return PasswordCheck::Ok;
}

const char* PasswordCheckMessage(PasswordCheck check) {
  switch (check) {
    case PasswordCheck::Ok: return "";
    case PasswordCheck::WrongLength: return kMsgPasswordLength;
    case PasswordCheck::Unsendable: return kMsgPasswordUnsendable;
  }
  return "";
}

KeepAliveOutcome KeepAliveTick(SerialPortParameter& link, std::time_t now) {
  KeepAliveOutcome out;
  // Exactly 45 idle seconds are not enough; the request goes out from the 46th. Until then the
  // outcome reads as not sent and not failed.
  if (!KeepAliveDue(link.LastActivity, now)) return out;
  out.sent = true;
  const ExchangeOutcome ds = Exchange(link, FixedRequestFrame(FixedMeasurements), kMeasurementReplyBytes);
  // A refusal still proves the line is alive.
  out.result = ds.result == ExchangeResult::Refused ? ExchangeResult::Ok : ds.result;
  return out;
}

}  // namespace marvolen
