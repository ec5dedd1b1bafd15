#include "cli/cli_session.h"

#include "base/tool_settings.h"

#include <cstdio>
#include <random>
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

#include "base/debug_log.h"
#include "base/secret.h"
#include "config/record_describe.h"
#include "device/service_commands.h"
#include "link/port_name.h"
#include "link/usb_binding.h"

namespace marvolen::cli {

std::vector<OptionSpec> DeviceOptionTable() {
  return {
      {"--port", true},
      {"--debug"},
      {"--password-stdin"},
      {"--password", false,
       "the device password is never taken as an argument; use --password-stdin or "
       "MARVOLEN_DEVICE_PASSWORD"},
  };
}

int TakeDeviceOptions(const Command& command, const ParsedArgs& parsed, DeviceOptions& options) {
  if (parsed.Has("--port")) {
    const std::optional<PortName> port = ParsePortName(parsed.Value("--port"));
    if (!port)
      return UsageError(command, "--port must be USB, COM1 to COM8 or a device path starting with '/'");
    options.port = *port;
  }
  options.debug = parsed.Has("--debug");
  options.passwordStdin = parsed.Has("--password-stdin");
  return -1;
}

int ParseDeviceCommand(const Command& command, const std::vector<std::string>& args,
                       const std::vector<OptionSpec>& extra, bool takesFile, DeviceOptions& options,
                       ParsedArgs& parsed) {
  std::vector<OptionSpec> table = DeviceOptionTable();
  table.insert(table.end(), extra.begin(), extra.end());
  const std::size_t files = takesFile ? 1 : 0;
  if (const int code = ParseArgs(command, args, table, files, files, parsed); code >= 0) return code;
  if (const int code = TakeDeviceOptions(command, parsed, options); code >= 0) return code;
  if (takesFile && parsed.positional[0].empty()) {
    PrintError("empty file name");
    return kExitFileError;
  }
  return -1;
}

void StartDiagnostics(const DeviceOptions& options) {
  UsbBinding::Instance().SetConsoleTrace(false);
  if (!options.debug) return;
  InitProcessFolders();
  SetDebugConsole(stderr);
  SetDebugMode(true);
}

int ExchangeExitCode(ExchangeResult result) {
  return result == ExchangeResult::Refused ? kExitLoginTimeout : kExitCommunication;
}

int TransferExitCode(const TransferOutcome& outcome) {
  switch (outcome.status) {
    case TransferStatus::Ok: return kExitOk;
    case TransferStatus::Incompatible: return kExitIncompatible;
    case TransferStatus::BackupFailed: return kExitFileError;
    case TransferStatus::Cancelled: return kExitCommunication;
    case TransferStatus::ExchangeFailed: return ExchangeExitCode(outcome.exchange);
  }
  return kExitCommunication;
}

namespace {

// Where the device password comes from: standard input (one try), the environment (one try) or
// a prompt without echo on a terminal (three tries).
class PasswordPrompter {
 public:
  // The line of standard input is taken at once, whether the device asks for a password or
  // not, so that a line after it (a new device password) is always the next one.
  explicit PasswordPrompter(bool fromStdin) : fromStdin_(fromStdin) {
    if (fromStdin_) line_ = ReadStdinLine();
  }
  ~PasswordPrompter() {
    if (line_) Wipe(*line_);
  }

  std::optional<std::string> Next() {
    ++attempts_;
    if (fromStdin_) return attempts_ == 1 ? line_ : std::nullopt;
    if (EnvironmentSecretGiven(kDevicePasswordVariable))
      return attempts_ == 1 ? TakeEnvironmentSecret(kDevicePasswordVariable) : std::nullopt;
    if (!::isatty(STDIN_FILENO) || attempts_ > 3) return std::nullopt;
    return Prompt();
  }
  bool Given() const {
    return fromStdin_ || EnvironmentSecretGiven(kDevicePasswordVariable) || ::isatty(STDIN_FILENO);
  }

 private:
  static std::optional<std::string> Prompt() { return AskHidden("Insert 6 character UPS password: "); }

  bool fromStdin_;
  std::optional<std::string> line_;
  int attempts_ = 0;
};

}  // namespace

CliSession::CliSession(const DeviceOptions& options, DeviceSessionOptions session)
    : options_(options), session_(std::move(session)) {}

CliSession::~CliSession() {
  session_.Disconnect();
  Wipe(password_);
  Wipe(mask_);
}

bool CliSession::Reconnect() {
  session_.Disconnect();
  bool given = false;
  const PasswordSource password = [this, &given](const char*) -> std::optional<std::string> {
    if (given || password_.empty()) return std::nullopt;
    given = true;
    std::string text = password_;
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(text[i] ^ mask_[i]);
    return text;  // the session overwrites its copy after use
  };
  return session_.Connect(options_.port, password).ok();
}

int CliSession::Fail(ExchangeResult result) {
  return Fail(ExchangeMessage(result), ExchangeExitCode(result));
}

int CliSession::Fail(const char* message, int code) {
  session_.Disconnect();
  if (message && *message) PrintError(message);
  return code;
}

int CliSession::Connect() {
  // A settings file that cannot be read (not a regular file, too large, unreadable) is reported
  // instead of connecting on defaults that may name the wrong port or encoding.
  const std::string settings = ToolSettingsPath();
  if (const std::string why = SettingsFileProblem(settings); !why.empty()) {
    PrintError("cannot read the settings file '" + PrintableText(settings) + "': " + why);
    return kExitFileError;
  }
  PasswordPrompter prompter(options_.passwordStdin);
  PasswordSource password = [&prompter](const char* problem) -> std::optional<std::string> {
    if (problem) PrintError(problem);
    return prompter.Next();
  };
  if (keepPassword_) {
    // The text handed to the session is also kept, masked, for Reconnect.
    password = [this, &prompter](const char* problem) -> std::optional<std::string> {
      if (problem) PrintError(problem);
      std::optional<std::string> next = prompter.Next();
      Wipe(password_);
      Wipe(mask_);
      if (next) {
        std::random_device random;
        for (char c : *next) {
          const char m = static_cast<char>(random() | 1);  // never 0: no byte kept in clear
          mask_.push_back(m);
          password_.push_back(static_cast<char>(c ^ m));
        }
      }
      return next;
    };
  }
  const ConnectOutcome outcome = session_.Connect(options_.port, password);
  if (!outcome.ok()) {
    Wipe(password_);
    Wipe(mask_);
  }
  switch (outcome.status) {
    case ConnectStatus::Connected: return kExitOk;
    case ConnectStatus::UsbOpenFailed:
      PrintError(std::string(outcome.message()) +
                 (outcome.usbResultCode == kUsbLibraryMissing
                      ? " (the USB library libhidlink.so is missing or cannot be loaded)"
                      : " (the USB library libhidlink.so is not usable)"));
      return kExitPortOpen;
    case ConnectStatus::SerialOpenFailed: {
      // The window's message, with the port and the reason after it.
      const std::string device = DevicePathOf(options_.port, session_.Settings());
      const std::string name = options_.port.Text();
      PrintError(std::string(outcome.message()) + " " + PrintableText(name) +
                 (device != name ? " (" + PrintableText(device) + ")" : std::string()) + ": " +
                 (outcome.openError != 0 ? PortOpenErrorText(outcome.openError)
                                         : "no device answered at 1200, 9600 or 19200 baud"));
      return outcome.openError != 0 ? kExitPortOpen : kExitConnection;
    }
    case ConnectStatus::IdentifyFailed:
      PrintError(outcome.noUsbAdapter ? std::string(outcome.message()) + " (no USB adapter found)"
                                      : std::string(outcome.message()));
      return kExitConnection;
    case ConnectStatus::PasswordStopped:
      if (outcome.lastPasswordProblem) return kExitWrongPassword;  // already reported
      PrintError(prompter.Given() ? "no UPS password given"
                                  : "the UPS wants a password: give it with --password-stdin or "
                                    "MARVOLEN_DEVICE_PASSWORD");
      return kExitWrongPassword;
    case ConnectStatus::LoginFailed:
    case ConnectStatus::ClockFailed:
      // The window stops silently here; a command line says why it ended.
      PrintError(kMsgConnectionFailed);
      return kExitConnection;
  }
  return kExitConnection;
}

int StopDeviceBatteryTest(CliSession& session) {
  const BatteryTestState state = ReadBatteryTestState(session.Session());
  if (!state.ok()) return session.Fail(state.result);
  if (const ExchangeResult r = StopBatteryTest(session.Session()); r != ExchangeResult::Ok)
    return session.Fail(r);
  session.Disconnect();
  // A test that is about to start does not show as running yet; the request cancels it too.
  std::printf(state.running ? "Battery test stopped\n"
                            : "No battery test was running; the stop request was sent all the same\n");
  return kExitOk;
}

}  // namespace marvolen::cli
