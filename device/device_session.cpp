#include "device/device_session.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

#include <sys/stat.h>

#include "base/debug_log.h"
#include "base/local_time.h"
#include "base/secret.h"
#include "base/tool_settings.h"
#include "config/kdx_file.h"
#include "link/port_name.h"
#include "link/port_speeds.h"
#include "link/usb_binding.h"

namespace marvolen {

namespace {

TransferOutcome NotConnected() {
  TransferOutcome out;
  out.status = TransferStatus::ExchangeFailed;
  out.exchange = ExchangeResult::ReceiveFailed;
  return out;
}

}  // namespace

// A device code as a file name part: letters, digits, '-' and '_' kept, other bytes '_', the
// trailing blanks and NULs of the fixed-width field dropped; "device" when nothing is left.
std::string CodeForFileName(std::string_view code) {
  while (!code.empty() && (code.back() == ' ' || code.back() == '\0')) code.remove_suffix(1);
  std::string out;
  for (unsigned char c : code) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    out += keep ? static_cast<char>(c) : '_';
  }
  return out.empty() ? std::string("device") : out;
}

std::string UploadBackupFolder(const std::string& configured) {
  std::string folder = configured;
  if (folder.empty()) {
    if (DataFolder().empty()) InitProcessFolders();
    folder = DataFolder() + "backups";
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string BackupRestoreLine(const std::string& path) {
  std::string line = kMsgBackupRestore;
  line.replace(line.find("%s"), 2, path);
  return line;
}

std::string UploadFailureLine(const std::string& backupPath, bool writingStarted) {
  if (!writingStarted) return std::string();
  return backupPath.empty() ? std::string(kMsgUploadPartial) : BackupRestoreLine(backupPath);
}

bool UploadBackupSetting() {
  IniFile ini;
  if (!ini.Load(ToolSettingsPath())) return true;
  const std::optional<std::string> value = ini.Get("upload", "Backup");
  return !(value && (*value == "false" || *value == "0"));
}

const char* ConnectOutcome::message() const {
  switch (status) {
    case ConnectStatus::Connected: return "";
    case ConnectStatus::UsbOpenFailed: return kMsgCannotOpenUsb;
    case ConnectStatus::SerialOpenFailed: return kMsgCannotOpenSerial;
    case ConnectStatus::IdentifyFailed: return kMsgConnectionFailed;
    case ConnectStatus::PasswordStopped:
    case ConnectStatus::LoginFailed:
    case ConnectStatus::ClockFailed: return "";
  }
  return "";
}

DeviceSession::DeviceSession(DeviceSessionOptions options) : options_(std::move(options)) {}

DeviceSession::~DeviceSession() { Disconnect(); }

std::tm DeviceSession::LocalTime() const {
  return options_.localTime ? options_.localTime() : LocalTimeNow();
}

void DeviceSession::Abandon() {
  if (link_) link_->Close();
  link_.reset();
  connected_ = false;
}

ConnectOutcome DeviceSession::Connect(const PortName& port, const PasswordSource& password) {
  ConnectOutcome out;
  Disconnect();

  // A new link for the port.
  link_ = std::make_unique<SerialPortParameter>(
      options_.timings, options_.settings ? *options_.settings : LinkSettings::Load());
  if (options_.clock) link_->SetClock(options_.clock);
  link_->SetPort(port);
  port_ = port;
  DebugLogF("Local port: %s\n", port.Text().c_str());

  // The port opens: the USB library, or the serial port with its speed probing.
  if (port.kind == PortName::Usb) {
    if (link_->OpenUsb()) {
      out.status = ConnectStatus::UsbOpenFailed;
      out.usbResultCode = link_->UsbResultCode();
      Abandon();
      return out;
    }
    // The connect goes on without an adapter (the library retries the open at every send).
    out.usbResultCode = link_->UsbResultCode();
    out.noUsbAdapter = link_->UsbResultCode() == kUsbAdapterNotConnected;
  } else {
    // The speed that answered at the last connect to this port ("portspeeds" in the data
    // folder) is tried first.
    PortSpeeds speeds(PortSpeeds::DefaultPath());
    if (!OpenSerialLink(*link_, &speeds)) {
      out.status = ConnectStatus::SerialOpenFailed;
      out.openError = link_->LastOpenError() == ETIMEDOUT ? 0 : link_->LastOpenError();
      Abandon();
      return out;
    }
  }

  // The device identifies itself and is tried with the blank password.
  const IdentifyResult identified = IdentifyDevice(*link_, modelSeries_, nominalBatteryVoltage_);
  if (identified == IdentifyFailed) {
    out.status = ConnectStatus::IdentifyFailed;
    Abandon();
    return out;
  }
  out.identified = true;
  out.modelSeries = modelSeries_;
  out.nominalBatteryVoltage = nominalBatteryVoltage_;

  // Passwords are asked for until the device accepts the login.
  if (identified == IdentifyPasswordNeeded) {
    const char* problem = nullptr;
    for (;;) {
      std::optional<std::string> text = password ? password(problem) : std::nullopt;
      if (!text) {
        out.status = ConnectStatus::PasswordStopped;
        out.lastPasswordProblem = problem;
        Abandon();
        return out;
      }
      // Longer texts are accepted: the first six characters are the password.
      std::array<std::uint8_t, 6> encoded{};
      PasswordCheck check = PasswordCheck::WrongLength;
      if (text->size() >= 6) {
        std::string six = text->substr(0, 6);
        check = PrepareLoginPassword(six, link_->Settings(), encoded);
        Wipe(six);
      }
      Wipe(*text);
      if (check != PasswordCheck::Ok) {
        problem = PasswordCheckMessage(check);
        continue;
      }
      const LoginResult login = LoginDevice(*link_, encoded.data());
      encoded.fill(0);
      if (login == LoginFailed) {
        out.status = ConnectStatus::LoginFailed;
        Abandon();
        return out;
      }
      if (login == LoginWrongPassword) {
        problem = kMsgPasswordWrong;
        continue;
      }
      break;
    }
  }

  // The device clock is set when the device asks for it (or the request only noted).
  if (!CheckClockAlarm(*link_, options_.localTime, options_.setClockOnAlarm, &clockAlarm_)) {
    out.status = ConnectStatus::ClockFailed;
    Abandon();
    return out;
  }
  connected_ = true;
  return out;
}

void DeviceSession::Disconnect() {
  downloaded_.reset();
  if (!link_) return;
  if (connected_) LogoutDevice(*link_);
  link_->Close();
  link_.reset();
  connected_ = false;
}

KeepAliveOutcome DeviceSession::KeepAlive() {
  if (!Connected()) return {};
  return KeepAliveTick(*link_, link_->Now());
}

TransferOutcome DeviceSession::Download(ConfigRecordSet& set, ConfigContext& context,
                                        const TransferProgress& progress) {
  if (!Connected()) {
    TransferOutcome out;
    out.status = TransferStatus::ExchangeFailed;
    out.exchange = ExchangeResult::ReceiveFailed;
    return out;
  }
  downloaded_.reset();
  const TransferOutcome out = DownloadConfiguration(*link_, set, context, progress);
  if (out.ok()) downloaded_ = set;
  return out;
}

bool DeviceSession::BackupEnabled() const {
  return options_.uploadBackup ? *options_.uploadBackup : UploadBackupSetting();
}

std::string DeviceSession::WriteBackup(const ConfigRecordSet& backup, std::string& error) const {
  const std::string folder = UploadBackupFolder(options_.backupFolder);
  // The data folder and the backup folder are created for their owner only; an existing
  // folder is left as it is.
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at < folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      error = part + ": " + std::strerror(errno);
      return {};
    }
  }
  const KdxSaveTime time = SaveTimeOf(LocalTime());
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04u%02u%02u-%02u%02u%02u", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  // The backup's rows are not those of the set it came from: its written records hold the
  // device's values from before this upload. Its record sum is the sum of its own rows, as a
  // download of that state would give it.
  ConfigRecordSet file = backup;
  file.RecordSum = RowSumOf(file);
  const std::string base = folder + "/" + CodeForFileName(backup.identity.Code()) + "-" + stamp;
  // Two uploads within one second get their own files; an existing file is never replaced.
  for (int n = 1; n <= 100; ++n) {
    const std::string path = base + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".kdx";
    const KdxWriteOutcome written = WriteKdxFile(path, file, time, KdxWriteMode::NewPrivate);
    if (written.ok()) return path;
    if (written.result != KdxWriteResult::Exists) {
      error = path + (written.detail.empty() ? std::string() : ": " + written.detail);
      return {};
    }
  }
  error = base + ".kdx: no free file name";
  return {};
}

TransferOutcome DeviceSession::Upload(const ConfigRecordSet& set, const UploadOptions& options,
                                      const TransferProgress& progress, const UploadPhaseCallback& phase) {
  lastBackupPath_.clear();
  lastBackupError_.clear();
  lastUploadReadPrevious_ = false;
  if (!Connected()) return NotConnected();

  const std::vector<RecordWrite> writes = PlannedUploadWrites(set, options);
  if (BackupEnabled()) {
    ConfigRecordSet backup = set;
    if (downloaded_ && downloaded_->identity.Code() == set.identity.Code()) {
      // The device still holds what was downloaded: nothing was uploaded since.
      for (const RecordWrite& w : writes) backup[w.record] = (*downloaded_)[w.record];
    } else {
      lastUploadReadPrevious_ = true;
      const std::vector<int> records = RecordsOfWrites(writes);
      if (phase) phase(UploadPhase::ReadingPrevious, static_cast<int>(records.size()));
      const TransferOutcome read = ReadRecords(records, backup, progress);
      if (!read.ok()) return read;
    }
    std::string error;
    lastBackupPath_ = WriteBackup(backup, error);
    if (lastBackupPath_.empty()) {
      DebugLog("Upload backup not written: " + error + "\n");
      lastBackupError_ = error;
      TransferOutcome out;
      out.status = TransferStatus::BackupFailed;
      return out;
    }
    DebugLog("Upload backup: " + lastBackupPath_ + "\n");
  }
  if (phase) phase(UploadPhase::Writing, static_cast<int>(writes.size()));
  // From the first write on, the downloaded values no longer describe the device.
  downloaded_.reset();
  return WriteRecords(*link_, writes, progress);
}

TransferOutcome DeviceSession::ReadRecords(const std::vector<int>& records, ConfigRecordSet& set,
                                           const TransferProgress& progress) {
  if (!Connected()) return NotConnected();
  return ::marvolen::ReadRecords(*link_, records, set, progress);
}

TransferOutcome DeviceSession::ReadIdentity(DeviceIdentity& identity) {
  if (!Connected()) return NotConnected();
  return ::marvolen::ReadIdentity(*link_, identity);
}

ExchangeResult DeviceSession::ReadProductKind(ProductKindValue& productKind) {
  const ExchangeOutcome gi = Exchange(RequestGI(), kIdentityReplyBytes);
  if (!gi.ok()) return gi.result;
  if (gi.reply.size() != kIdentityReplyBytes) return ExchangeResult::ReceiveFailed;
  DeviceIdentity identity;
  DecodeIdentityReply(gi.reply.data(), gi.reply.size(), identity);
  productKind = ProductKindOfIdentity(identity);
  return ExchangeResult::Ok;
}

LinkSettings DeviceSession::Settings() const {
  if (link_) return link_->Settings();
  return options_.settings ? *options_.settings : LinkSettings::Load();
}

ExchangeOutcome DeviceSession::Exchange(const Frame& request, std::size_t expected) {
  if (!Connected()) {
    ExchangeOutcome out;
    out.result = ExchangeResult::ReceiveFailed;
    return out;
  }
  // Any request but a read ("G..") may change records: the downloaded values then no longer
  // stand for the device.
  if (request.size() < 4 || request[3] != 'G') downloaded_.reset();
  return ::marvolen::Exchange(*link_, request, expected);
}

}  // namespace marvolen
