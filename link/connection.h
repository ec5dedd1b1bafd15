// Connection, login, keep-alive and logout over the link object, and the one exchange helper
// every feature uses. All of it is free of any user interface: each step returns its result and
// the front end (window or command line) shows the message that goes with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "link/frames.h"
#include "link/serial_link.h"
#include "link/link_settings.h"

namespace marvolen {

// ---- Messages of the connection and of the error convention ----
constexpr const char* kMsgCommunicationError0 = "Communication error: 0";  // purge failed
constexpr const char* kMsgCommunicationError1 = "Communication error: 1";  // send failed
constexpr const char* kMsgCommunicationError2 = "Communication error: 2";  // receive failed
constexpr const char* kMsgLoginTimeout = "Login Timeout! Connect again.";  // device refused
constexpr const char* kMsgConnectionFailed = "Connection failed!";
constexpr const char* kMsgPasswordWrong = "UPS password is wrong";
constexpr const char* kMsgPasswordLength = "UPS password must be 6 character long";
// A password whose encoded form would hold a zero byte cannot be carried to the device.
constexpr const char* kMsgPasswordUnsendable =
    "UPS password contains a character that cannot be sent to the UPS";
constexpr const char* kMsgCannotOpenSerial = "Cannot open serial port";
constexpr const char* kMsgCannotOpenUsb = "Cannot open USB port";
constexpr const char* kMsgConnectProgress = "Please wait ...  connection in progress ...";

// ---- The exchange helper ----

// One request and its reply: purge, send, receive with the expected length, refusal test.
enum class ExchangeResult { Ok, PurgeFailed, SendFailed, ReceiveFailed, Refused };

struct ExchangeOutcome {
  ExchangeResult result = ExchangeResult::Ok;
  Frame reply;  // the bytes received; also after a failed receive, when known

  bool ok() const { return result == ExchangeResult::Ok; }
  // The device answered, with or without a refusal.
  bool answered() const { return result == ExchangeResult::Ok || result == ExchangeResult::Refused; }
  char refusalReason() const { return RefusalReason(reply.data(), reply.size()); }
};

ExchangeOutcome Exchange(SerialPortParameter& link, const Frame& request, std::size_t expected);

// The system's message for an exchange that failed: "Communication error: 0/1/2" or
// "Login Timeout! Connect again."; empty for Ok. Front ends disconnect first, then show it.
const char* ExchangeMessage(ExchangeResult result);

// ---- Connection steps ----

// Opens the port of link.Port() and finds the device's speed: SB at 1200 baud, SB at
// 9600, then GI at 19200. An acknowledged SB moves the link to 9600 baud.
bool OpenSerialLink(SerialPortParameter& link);

enum IdentifyResult : int { IdentifyFailed = 0, IdentifyLoggedIn = 1, IdentifyPasswordNeeded = 2 };
// GI, GN and the blank-password probe. Fills the model series flag (1 when identification data
// character 53 is "1", else 0) and the nominal battery voltage. Closes the link when it fails.
IdentifyResult IdentifyDevice(SerialPortParameter& link, int& modelSeries,
                              std::uint16_t& nominalBatteryVoltage);

enum LoginResult : int { LoginFailed = 0, LoginWrongPassword = 1, LoginOk = 2 };
// SL with the six encoded password bytes. Closes the link when it fails.
LoginResult LoginDevice(SerialPortParameter& link, const std::uint8_t encoded[6]);

// RA; when the device asks for it (bit 3 of the first data byte) ST with the PC's local time,
// unless `setClock` is false. `alarm` (when given) tells whether the device asked. Closes the
// link when it fails.
bool CheckClockAlarm(SerialPortParameter& link,
                     const std::function<std::tm()>& localTime = nullptr, bool setClock = true,
                     bool* alarm = nullptr);

// Purge and the logout request; no reply is read.
bool LogoutDevice(SerialPortParameter& link);

// ---- Identification replies ----

// Model series flag of a GI reply: 1 when reply offset 60 (data character 53) is "1", else 0.
int ModelSeriesFlag(const std::uint8_t* reply, std::size_t size);
// Nominal battery voltage of a GN reply: data characters 10..12 as a 12-bit nibble number;
// 0 when the reply is too short to hold them.
std::uint16_t NominalBatteryVoltageOf(const std::uint8_t* reply, std::size_t size);

// ---- Device password ----

// Each character, upper-cased, becomes (character + base - step * position) modulo 256.
std::vector<std::uint8_t> EncodePassword(std::string_view text, std::uint8_t base, std::uint8_t step);
inline std::vector<std::uint8_t> EncodePassword(std::string_view text, const LinkSettings& settings) {
  return EncodePassword(text, settings.PasswordEncodingBase, settings.PasswordEncodingStep);
}

enum class PasswordCheck {
  Ok,
  WrongLength,  // kMsgPasswordLength
  Unsendable,   // kMsgPasswordUnsendable: an encoded byte would be 0
};
// Checks a typed login password (exactly six characters) and encodes it into `encoded`.
PasswordCheck PrepareLoginPassword(std::string_view text, const LinkSettings& settings,
                                   std::array<std::uint8_t, 6>& encoded);
const char* PasswordCheckMessage(PasswordCheck check);

// ---- Keep-alive ----

// The device drops its login after a while without requests; after more than this many idle
// seconds the tool sends one measurement request.
constexpr int kKeepAliveIdleSeconds = 45;

struct KeepAliveOutcome {
  bool sent = false;                             // a DS went out
  ExchangeResult result = ExchangeResult::Ok;    // Ok also for a refusal
  bool failed() const { return result != ExchangeResult::Ok; }
  // "Communication error: 0/1/2" on failure, empty otherwise.
  const char* message() const { return ExchangeMessage(result); }
};

inline bool KeepAliveDue(std::time_t lastActivity, std::time_t now) {
  return now - lastActivity > kKeepAliveIdleSeconds;
}

// One tick of the keep-alive timer at calendar time `now`. The caller disconnects and shows the
// message when it failed.
KeepAliveOutcome KeepAliveTick(SerialPortParameter& link, std::time_t now);

}  // namespace marvolen
