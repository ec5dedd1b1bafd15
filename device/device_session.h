// DeviceSession: one connection to the device, shared by the window and marvolen-cli.
//
// It owns the link object of the open connection and offers one call per user action: connect
// (port, speed probing, identification, the blank-password probe, the password loop, login, the
// device clock), the keep-alive tick, download, upload, disconnect with logout, and the device
// operations of the service features. Each call returns an outcome that carries the system's
// message, built in one place; the front ends map widgets or options to the call and the outcome
// back to messages, exit codes and enabled actions.
//
// Error convention: when an operation after login fails, the front end disconnects first
// (Disconnect(): logout, then close) and then shows the outcome's message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/record_set.h"
#include "device/transfer.h"
#include "link/byte_channel.h"
#include "link/connection.h"
#include "link/link_settings.h"
#include "link/port_name.h"
#include "link/serial_link.h"

namespace marvolen {

// How a connect ended.
enum class ConnectStatus {
  Connected,
  UsbOpenFailed,     // "Cannot open USB port": libhidlink.so missing or not usable
  SerialOpenFailed,  // "Cannot open serial port": refused by the system, or no speed answered
  IdentifyFailed,    // "Connection failed!": GI, GN or the blank-password probe failed
  PasswordStopped,   // no password given (dialog cancelled, none at hand): no message
  LoginFailed,       // the login exchange failed or an unexpected refusal: no message
  ClockFailed,       // RA or ST failed: no message
};

struct ConnectOutcome {
  ConnectStatus status = ConnectStatus::Connected;
  int openError = 0;          // system error of a refused serial open (0: no speed answered)
  int usbResultCode = 0;      // the USB library's result of the open (81 missing, 82 unusable)
  bool noUsbAdapter = false;  // over USB: no adapter was found when the library opened
  bool identified = false;    // GI and GN answered: modelSeries and batteryVoltage are set
  int modelSeries = 0;
  std::uint16_t nominalBatteryVoltage = 0;
  // The last password problem shown before the password loop stopped (nullptr when none):
  // kMsgPasswordLength, kMsgPasswordUnsendable or kMsgPasswordWrong.
  const char* lastPasswordProblem = nullptr;

  bool ok() const { return status == ConnectStatus::Connected; }
  // The system's message; empty for the stops that show none.
  const char* message() const;
};

// Asked for the device password each time the device wants one. `problem` is the message of the
// previous attempt (nullptr on the first), which the front end shows before asking again. The
// answer is the text typed, or nullopt to stop. The session takes the first six characters and
// overwrites the text after use.
using PasswordSource = std::function<std::optional<std::string>(const char* problem)>;

struct DeviceSessionOptions {
  // Waits of the serial link; the device's real time-outs by default.
  ChannelTimings timings;
  // Link settings (COM mapping, password encoding); null: read from the tool's settings file.
  std::optional<LinkSettings> settings;
  // Calendar clock of the link (LastActivity and the keep-alive); null: the system clock.
  std::function<std::time_t()> clock;
  // Local time sent to a device that asks for its clock; null: the PC's local time.
  std::function<std::tm()> localTime;
  // Backup of the values an upload replaces. Null: the "[upload] Backup" entry of the tool's
  // settings file decides (on unless it reads "false" or "0").
  std::optional<bool> uploadBackup;
  // Folder of the backups; empty: "backups" under the data folder.
  std::string backupFolder;
  // Whether the connect sets the device clock when the device reports its clock lost (RA).
  // Off for the read-only commands (the service report), which must send nothing that writes:
  // the alarm is then only noted (ClockAlarmAtConnect()).
  bool setClockOnAlarm = true;
};

// The device code as a part of a backup's file name: letters, digits, '-' and '_' kept, other
// bytes '_', the trailing blanks and NULs of the fixed-width field dropped; "device" when
// nothing is left. Backups are named CODE-yyyymmdd-hhmmss[-n].kdx.
std::string CodeForFileName(std::string_view code);
// The backup folder: `configured`, or "backups" under the data folder when it is empty; no
// trailing '/'.
std::string UploadBackupFolder(const std::string& configured);

// The second line of a failed upload's message when a backup was written.
constexpr const char* kMsgBackupRestore = "The previous values are saved in %s; open it and upload to restore.";
std::string BackupRestoreLine(const std::string& path);
// The second line after an upload that failed: where the previous values are saved (when a
// backup was made), else, once writing had begun, that the device may hold part of the new
// configuration; empty when nothing was written.
std::string UploadFailureLine(const std::string& backupPath, bool writingStarted);

// Phases of an upload, for the front end's progress line.
enum class UploadPhase {
  ReadingPrevious,  // reading the device's current values of the records to be written (GM each)
  Writing,          // writing the records (SM each)
};
using UploadPhaseCallback = std::function<void(UploadPhase phase, int total)>;
constexpr const char* kTitleReadingPrevious = "Reading the device's current values";
constexpr const char* kLabelReadingPrevious = "Please wait ...  current values reading";

// Whether uploads leave a backup: "[upload] Backup" of the tool's settings file, on by default.
bool UploadBackupSetting();

class DeviceSession {
 public:
  explicit DeviceSession(DeviceSessionOptions options = {});
  ~DeviceSession();
  DeviceSession(const DeviceSession&) = delete;
  DeviceSession& operator=(const DeviceSession&) = delete;

  // The connect sequence on `port` (USB, COM1..COM8 or a device path, as the front end parsed
  // it). A failed connect closes the link without a logout and leaves the session disconnected.
  ConnectOutcome Connect(const PortName& port, const PasswordSource& password);
  bool Connected() const { return link_ != nullptr && connected_; }
  // Logout, close and release the link; nothing when not connected.
  void Disconnect();
  // Closes and releases the link without a logout (a front end going away without its close).
  void Abandon();

  // The keep-alive timer's tick: one measurement request after more than 45 idle seconds.
  KeepAliveOutcome KeepAlive();

  // Configuration download into `set`/`context` (replaced only on complete success) and upload.
  TransferOutcome Download(ConfigRecordSet& set, ConfigContext& context,
                           const TransferProgress& progress = {});
  //
  // Before writing, an upload saves a backup: a complete .kdx equal to `set` except that every
  // record the upload writes holds the device's value from before it. Those values come from
  // the download of this connection when `set` has the downloaded identity code and nothing
  // was uploaded since (no request); otherwise they are read first (one GM each, `phase` told),
  // and a failure while reading ends the upload before anything is written. A backup that
  // cannot be written ends it too (BackupFailed). LastBackupPath() names the file afterwards.
  TransferOutcome Upload(const ConfigRecordSet& set, const UploadOptions& options,
                         const TransferProgress& progress = {}, const UploadPhaseCallback& phase = {});
  // The backup file of the last upload; empty when none was written (backups off, or the
  // upload stopped before).
  const std::string& LastBackupPath() const { return lastBackupPath_; }
  // Why the backup of the last upload could not be written: the path and the system's reason
  // ("/home/u/.local/share/Ardentel/backups: Permission denied"); empty otherwise.
  const std::string& LastBackupError() const { return lastBackupError_; }
  // True when the last upload read the previous values from the device.
  bool LastUploadReadPrevious() const { return lastUploadReadPrevious_; }

  // Reads the listed records (GM each) into `set`; other records stay as they were.
  TransferOutcome ReadRecords(const std::vector<int>& records, ConfigRecordSet& set,
                              const TransferProgress& progress = {});
  // Reads the identity (GI) and the DSP firmware (GE).
  TransferOutcome ReadIdentity(DeviceIdentity& identity);
  // Reads the identity (GI alone) for the product kind of the messages (1 UPS, 2 CPS).
  ExchangeResult ReadProductKind(ProductKindValue& productKind);

  // One exchange on the open link (purge, send, receive, refusal test); ReceiveFailed when not
  // connected.
  ExchangeOutcome Exchange(const Frame& request, std::size_t expected);

  // The link of the open connection, or null.
  SerialPortParameter* Link() { return link_.get(); }
  // The link settings of this session (COM mapping, password encoding): the open link's, else
  // those of the options, else the tool's settings file.
  LinkSettings Settings() const;
  // The port of the last connect.
  const PortName& Port() const { return port_; }
  int ModelSeries() const { return modelSeries_; }
  // The device reported its clock lost at the last connect (whether or not it was then set).
  bool ClockAlarmAtConnect() const { return clockAlarm_; }
  std::uint16_t NominalBatteryVoltage() const { return nominalBatteryVoltage_; }
  const DeviceSessionOptions& Options() const { return options_; }
  // Today's date (local calendar) from the session's local-time source.
  std::tm LocalTime() const;

 private:
  bool BackupEnabled() const;
  std::string WriteBackup(const ConfigRecordSet& backup, std::string& error) const;

  DeviceSessionOptions options_;
  std::unique_ptr<SerialPortParameter> link_;
  bool connected_ = false;
  PortName port_;
  int modelSeries_ = 0;
  bool clockAlarm_ = false;
  std::uint16_t nominalBatteryVoltage_ = 0;
  // The set as downloaded in this connection, kept until the next upload or disconnect: the
  // device's values of an upload's records without asking again.
  std::optional<ConfigRecordSet> downloaded_;
  std::string lastBackupPath_;
  std::string lastBackupError_;
  bool lastUploadReadPrevious_ = false;
};

}  // namespace marvolen
