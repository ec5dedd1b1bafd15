#include "device/device_session.h"

#include <array>
#include <cerrno>
#include <utility>

#include "base/debug_log.h"
#include "link/port_name.h"
#include "link/usb_binding.h"

namespace marvolen {

namespace {

// Overwrites a secret before its memory is released.
void Wipe(std::string& secret) {
  volatile char* p = secret.empty() ? nullptr : &secret[0];
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

std::tm SystemLocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace

const char* ConnectOutcome::message() const {
  switch (status) {
    case ConnectStatus::Connected: return "";
    case ConnectStatus::BadPort: return kMsgCannotOpenSerial;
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
  return options_.localTime ? options_.localTime() : SystemLocalTime();
}

void DeviceSession::Abandon() {
  if (link_) link_->Close();
  link_.reset();
  connected_ = false;
}

ConnectOutcome DeviceSession::Connect(const std::string& port, const PasswordSource& password) {
  ConnectOutcome out;
  Disconnect();

  // 1. A new link for the port.
  const std::optional<::marvolen::PortName> parsed = ParsePortName(port);
  if (!parsed) {
    out.status = ConnectStatus::BadPort;
    return out;
  }
  link_ = std::make_unique<SerialPortParameter>(
      options_.timings, options_.settings ? *options_.settings : LinkSettings::Load());
  if (options_.clock) link_->SetClock(options_.clock);
  link_->PortName = parsed->Text();
  portName_ = link_->PortName;
  DebugLogF("Local port: %s\n", link_->PortName.c_str());

  // 2. Open the port: the USB library, or the serial port with its speed probing.
  if (parsed->kind == ::marvolen::PortName::Usb) {
    if (link_->OpenUsb()) {
      out.status = ConnectStatus::UsbOpenFailed;
      out.usbResultCode = link_->UsbResultCode();
      Abandon();
      return out;
    }
    // The connect goes on without an adapter (the library retries the open at every send).
    out.usbResultCode = link_->UsbResultCode();
    out.noUsbAdapter = link_->UsbResultCode() == kUsbAdapterNotConnected;
  } else if (!OpenSerialLink(*link_)) {
    out.status = ConnectStatus::SerialOpenFailed;
    out.openError = link_->LastOpenError() == ETIMEDOUT ? 0 : link_->LastOpenError();
    Abandon();
    return out;
  }

  // 3. Identification and the blank-password probe.
  const IdentifyResult identified = IdentifyDevice(*link_, modelSeries_, nominalBatteryVoltage_);
  if (identified == IdentifyFailed) {
    out.status = ConnectStatus::IdentifyFailed;
    Abandon();
    return out;
  }
  out.identified = true;
  out.modelSeries = modelSeries_;
  out.nominalBatteryVoltage = nominalBatteryVoltage_;

  // 4. The password loop, until the device accepts the login.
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

  // 5. The device clock, when the device asks for it.
  if (!CheckClockAlarm(*link_, options_.localTime)) {
    out.status = ConnectStatus::ClockFailed;
    Abandon();
    return out;
  }
  connected_ = true;
  return out;
}

void DeviceSession::Disconnect() {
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
  return DownloadConfiguration(*link_, set, context, progress);
}

TransferOutcome DeviceSession::Upload(const ConfigRecordSet& set, const UploadOptions& options,
                                      const TransferProgress& progress) {
  if (!Connected()) {
    TransferOutcome out;
    out.status = TransferStatus::ExchangeFailed;
    out.exchange = ExchangeResult::ReceiveFailed;
    return out;
  }
  return UploadConfiguration(*link_, set, options, progress);
}

ExchangeOutcome DeviceSession::Exchange(const Frame& request, std::size_t expected) {
  if (!Connected()) {
    ExchangeOutcome out;
    out.result = ExchangeResult::ReceiveFailed;
    return out;
  }
  return ::marvolen::Exchange(*link_, request, expected);
}

}  // namespace marvolen
