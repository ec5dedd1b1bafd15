// Single service commands of the connected device: battery test, panel test, the status read
// before a delayed power-on, the delayed power-on itself (CR), the erasure of the history
// records, counters and timers, and setting, reading back and resetting the device password.
//
// Each command builds its request(s), runs them through the session's one Exchange helper and
// decodes the reply with the pure functions below. Every command after login treats a refusal
// (NAK) as the device's "login has lapsed" answer; front ends disconnect first and then show
// the message that goes with the result (ExchangeMessage, or kMsgSerialPortError for the
// password commands).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/upload_plan.h"
#include "device/device_session.h"
#include "link/connection.h"
#include "link/frames.h"
#include "link/link_settings.h"

namespace marvolen {

// ---- Messages ----
constexpr const char* kMsgAlreadyPoweredOn = "UPS is already powered on!";
constexpr const char* kMsgDelayIncorrect = "Value incorrect";
constexpr const char* kMsgSerialPortError = "Error in serial port communication";
constexpr const char* kMsgErasingTitle = "Timers erasing";
constexpr const char* kMsgErasingStep = "Please wait ...  timers erasing";

// The word of the password messages: "UPS" or "CPS".
const char* ProductWord(ProductKindValue productKind);
// "%s password must be 6 character long", "%s password changed", ... filled with the word.
std::string PasswordLengthMessage(ProductKindValue productKind);
std::string PasswordUnsendableMessage(ProductKindValue productKind);
std::string PasswordChangedMessage(ProductKindValue productKind);
std::string PasswordNotChangedMessage(ProductKindValue productKind);
std::string PasswordResetQuestion(ProductKindValue productKind);
std::string PasswordResettedMessage(ProductKindValue productKind);
std::string NewPasswordPrompt(ProductKindValue productKind);  // "Insert 6 character %s password"
// The line after "Error in serial port communication" when the write may have reached the
// device: the new password (or, after a reset, none) may already be in force.
std::string PasswordMayHaveChangedMessage(ProductKindValue productKind);
std::string PasswordMayHaveResetMessage(ProductKindValue productKind);
// True when a failed password write may still have been stored: its request went out and the
// reply was lost or damaged.
bool PasswordWriteMayHaveHappened(ExchangeResult writeResult);

// ---- Battery test, panel test ----

// TB "005" (a short battery test) and TP; success is silent.
ExchangeResult StartBatteryTest(DeviceSession& session);
ExchangeResult StartPanelTest(DeviceSession& session);

// TC: stops the battery test the device runs, the short one as well as the complete discharge
// test, and cancels one that is about to start. Only an accepted request counts: a refusal
// (the login has lapsed) leaves the test running.
ExchangeResult StopBatteryTest(DeviceSession& session);

struct BatteryTestState {
  ExchangeResult result = ExchangeResult::Ok;
  bool running = false;  // the device reports a battery test running
  bool ok() const { return result == ExchangeResult::Ok; }
};
// DS: the running bit of the test status character.
BatteryTestState ReadBatteryTestState(DeviceSession& session);

// ---- Delayed power-on ----

// Bit 3 (value 8) of the first data character of an RS reply (reply byte 7): the output is on.
// False for a reply without data.
bool StatusSaysPoweredOn(const std::uint8_t* reply, std::size_t size);

struct PowerStateOutcome {
  ExchangeResult result = ExchangeResult::Ok;
  bool poweredOn = false;
  bool ok() const { return result == ExchangeResult::Ok; }
};
// RS, expecting the 70-byte status.
PowerStateOutcome ReadPowerState(DeviceSession& session);

// The delay field: a whole decimal number of minutes, 0 to 65535, blanks around it allowed.
// Anything else (empty, negative, a fraction, letters, too large) is nullopt.
std::optional<std::uint16_t> ParseDelayMinutes(std::string_view text);
// CR data: "0000" and the delay as four nibble characters, most significant first.
std::string RestartData(std::uint16_t delayMinutes);
Frame RequestRestart(std::uint16_t delayMinutes);
// CR; the acknowledgement's content is not examined.
ExchangeResult RequestDelayedPowerOn(DeviceSession& session, std::uint16_t delayMinutes);

// ---- Erasures ----

enum class HistoryKind : int { Events, Data, Counters, Timers };
// The order of the total reset.
constexpr HistoryKind kTotalResetOrder[] = {HistoryKind::Events, HistoryKind::Data,
                                            HistoryKind::Counters, HistoryKind::Timers};

// The write frames of one erasure, in the order they are sent: events 2, data 2, counters 6,
// timers 3.
std::vector<Frame> HistoryResetFrames(HistoryKind kind);
// The configuration record each of those frames sets, in the same order (record n lies at
// 0x1000 + n): events 59 and 60, data 123 and 124, counters 64 to 69; none for the timer totals,
// which lie outside the configuration records.
std::vector<std::optional<RecordWrite>> HistoryResetRecordWrites(HistoryKind kind);
// "Are you sure to reset UPS history event records?" ... (the same word for both products).
const char* HistoryResetQuestion(HistoryKind kind);
const char* TotalResetQuestion();

// Called after each accepted frame with the number done and the total.
using EraseProgress = std::function<void(int done, int total)>;

// Asked before each frame after the first; true stops the erasure there (the user asked to
// stop: the frames already accepted stay written).
using EraseStop = std::function<bool()>;

struct EraseOutcome {
  ExchangeResult result = ExchangeResult::Ok;
  int framesDone = 0;    // frames the device accepted
  int framesTotal = 0;   // frames of the erasure
  bool stopped = false;  // `stop` ended it before the last frame
  bool ok() const { return result == ExchangeResult::Ok; }
  const char* message() const { return ExchangeMessage(result); }
};
// Sends the frames of one erasure and stops at the first that fails or is refused, or when
// `stop` asks for it between two frames.
EraseOutcome EraseDeviceHistory(DeviceSession& session, HistoryKind kind,
                                const EraseProgress& progress = {}, const EraseStop& stop = {});

// ---- Device password ----

// Checks a new device password and encodes its first six characters: fewer than six characters
// is WrongLength; encoded bytes holding a zero (which the device cannot receive) Unsendable.
PasswordCheck PrepareNewDevicePassword(std::string_view text, const LinkSettings& settings,
                                       std::array<std::uint8_t, 6>& encoded);

// The six password bytes of a read-back reply (data characters 0..11, two nibble characters a
// byte, high digit first); nullopt when the reply does not carry them.
std::optional<std::array<std::uint8_t, 6>> DecodePasswordReadBack(const std::uint8_t* reply,
                                                                  std::size_t size);

struct PasswordOutcome {
  // A text refused before anything was sent: fewer than six characters, or a character the
  // device cannot receive (PasswordLengthMessage, PasswordUnsendableMessage).
  PasswordCheck check = PasswordCheck::Ok;
  ExchangeResult result = ExchangeResult::Ok;  // the exchange that failed, if any
  bool changed = false;                        // the read-back equals what was written
  // The write went out and the device may have stored it: its reply was lost or damaged, or
  // the write was accepted and the read-back failed. Only a failed purge or send, or the
  // device's refusal of the write, leave the old password for sure.
  bool mayHaveChanged = false;
  bool ok() const { return check == PasswordCheck::Ok && result == ExchangeResult::Ok; }
  bool textRefused() const { return check != PasswordCheck::Ok; }
};
// Sets the device password from the text typed: its first six characters are encoded with the
// session's link settings (PrepareNewDevicePassword) and written as below. A text that cannot
// be the device's password is refused (check) before anything is sent. The text is overwritten
// as soon as it is encoded, before the exchanges.
PasswordOutcome SetDevicePassword(DeviceSession& session, std::string&& text,
                                  const std::function<void()>& wait = {});
// Writes the six encoded bytes to the password address, waits (one second by default: the
// device stores the password meanwhile), reads them back and compares. A read-back reply
// without the six bytes counts as a failed receive.
PasswordOutcome SetDevicePassword(DeviceSession& session, const std::array<std::uint8_t, 6>& encoded,
                                  const std::function<void()>& wait = {});
// Writes six 0xFF bytes: the device then has no password.
ExchangeResult ResetDevicePassword(DeviceSession& session);

}  // namespace marvolen
