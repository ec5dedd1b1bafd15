// Device commands: "identify" connects and prints the device's identity, "download" reads the
// configuration into a .kdx file, "upload" writes a .kdx file's records to the device.
//
// Every command connects as the desktop program does (speed probing on a serial port, GI, GN,
// blank-password probe, login, clock alarm), runs its exchanges and logs out. On a failed
// exchange it disconnects first and then reports the system's message on standard error.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "app/debug_log.h"
#include "cli/cli_common.h"
#include "config/kdx_file.h"
#include "config/record_describe.h"
#include "config/record_set.h"
#include "config/transfer.h"
#include "link/connection.h"
#include "link/port_name.h"
#include "link/serial_link.h"
#include "link/usb_binding.h"

namespace marvolen::cli {
namespace {

int RunIdentify(const std::vector<std::string>& args);
int RunDownload(const std::vector<std::string>& args);
int RunUpload(const std::vector<std::string>& args);

#define MARVOLEN_DEVICE_OPTIONS_HELP                                                              \
  "  --port PORT        USB, COM1 to COM8 (device paths from the settings file, defaults\n"      \
  "                     /dev/ttyS0 to /dev/ttyS7) or a device path such as /dev/ttyUSB0 or\n"    \
  "                     /dev/serial/by-id/...; default USB (the USB adapter, through\n"        \
  "                     libhidlink.so beside this program)\n"                                   \
  "  --password-stdin   read the device password from the first line of standard input\n"       \
  "  --debug            write the diagnostic log and byte trace to standard error and to\n"      \
  "                     $XDG_DATA_HOME/Ardentel/debugmarvolenconfig.log (password bytes are\n"  \
  "                     masked)\n"                                                               \
  "\n"                                                                                           \
  "The device password (six characters) comes from --password-stdin, else from the\n"          \
  "environment variable MARVOLEN_DEVICE_PASSWORD, else from a prompt without echo when\n"        \
  "standard input is a terminal. It is asked for only when the device wants one.\n"

const Command kIdentify = {
    "identify", "identify [--port PORT] [--password-stdin] [--debug]",
    "connect and print the device's identity",
    "Connects to the device, logs in and prints its identity: code, model, firmware, DSP\n"
    "firmware, I/O configuration, type, battery benches, model series flag and nominal battery\n"
    "voltage.\n"
    "\n" MARVOLEN_DEVICE_OPTIONS_HELP,
    RunIdentify};

const Command kDownload = {
    "download", "download [--port PORT] [--force] [...] FILE.kdx",
    "read the device's configuration into a file",
    "Connects, reads the identity and the configuration records of the device and writes them\n"
    "to FILE.kdx. Nothing is written when any exchange fails or the device is of an\n"
    "incompatible type.\n"
    "\n"
    "  --force            replace FILE.kdx when it exists (otherwise an existing file is\n"
    "                     refused before connecting)\n" MARVOLEN_DEVICE_OPTIONS_HELP,
    RunDownload};

const Command kUpload = {
    "upload", "upload [--port PORT] [--with-power] [...] FILE.kdx",
    "write a configuration file's records to the device",
    "Connects and writes the configuration records of FILE.kdx to the device, as they stand in\n"
    "the file. When the file has no first-installation date, today's date is written to the\n"
    "device first.\n"
    "\n"
    "  --with-power       also write the nominal and reduced power records (1, 2, 57, 58 and\n"
    "                     166), when the file's nominal and reduced powers are not zero\n" MARVOLEN_DEVICE_OPTIONS_HELP,
    RunUpload};

struct DeviceOptions {
  std::string port = "USB";
  bool debug = false;
  bool passwordStdin = false;
  bool force = false;
  bool withPower = false;
  std::string file;
  bool haveFile = false;
};

// Parses the options of a device command; returns -1 when fine, else the exit code.
int ParseOptions(const Command& command, const std::vector<std::string>& args, bool takesFile,
                 DeviceOptions& options) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!optionsEnded && a == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && a == "--port") {
      if (i + 1 >= args.size()) return UsageError(command, "--port needs a value");
      options.port = args[++i];
      if (!ParsePortName(options.port))
        return UsageError(command, "--port must be USB, COM1 to COM8 or a device path starting with '/'");
    } else if (!optionsEnded && a == "--debug") {
      options.debug = true;
    } else if (!optionsEnded && a == "--password-stdin") {
      options.passwordStdin = true;
    } else if (!optionsEnded && a == "--password") {
      return UsageError(command,
                        "the device password is never taken as an argument; use --password-stdin "
                        "or MARVOLEN_DEVICE_PASSWORD");
    } else if (!optionsEnded && takesFile && command.run == RunDownload && a == "--force") {
      options.force = true;
    } else if (!optionsEnded && takesFile && command.run == RunUpload && a == "--with-power") {
      options.withPower = true;
    } else if (!optionsEnded && a.size() > 1 && a[0] == '-') {
      return UsageError(command, "unknown option '" + PrintableText(a) + "'");
    } else if (takesFile && !options.haveFile) {
      options.file = a;
      options.haveFile = true;
    } else {
      return UsageError(command, takesFile ? "only one file name is taken" : "no arguments are taken");
    }
  }
  if (takesFile && !options.haveFile) return UsageError(command, "missing file name");
  if (takesFile && options.file.empty()) {
    PrintError("empty file name");
    return kExitFileError;
  }
  return -1;
}

// Overwrites a secret before its memory is released.
void Wipe(std::string& secret) {
  volatile char* p = secret.empty() ? nullptr : &secret[0];
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = 0;
  secret.clear();
}

void StripLineEnd(std::string& text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
}

// Where the device password comes from.
class PasswordSource {
 public:
  explicit PasswordSource(bool fromStdin) : fromStdin_(fromStdin) {}

  // The next password to try, or nullopt when there is none.
  std::optional<std::string> Next() {
    ++attempts_;
    if (fromStdin_) return attempts_ == 1 ? ReadLine(stdin) : std::nullopt;
    if (const char* env = std::getenv("MARVOLEN_DEVICE_PASSWORD"); env && *env)
      return attempts_ == 1 ? std::optional<std::string>(env) : std::nullopt;
    if (!::isatty(STDIN_FILENO)) return std::nullopt;
    if (attempts_ > 3) return std::nullopt;
    return Prompt();
  }
  // A wrong password may be typed again only at the prompt.
  bool CanRetry() const {
    return !fromStdin_ && !std::getenv("MARVOLEN_DEVICE_PASSWORD") && ::isatty(STDIN_FILENO) &&
           attempts_ < 3;
  }
  bool Interactive() const { return !fromStdin_ && ::isatty(STDIN_FILENO); }

 private:
  static std::optional<std::string> ReadLine(std::FILE* in) {
    std::string line;
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (line.empty() && c == EOF) return std::nullopt;
    StripLineEnd(line);
    return line;
  }

  static std::optional<std::string> Prompt() {
    std::fprintf(stderr, "Insert 6 character UPS password: ");
    std::fflush(stderr);
    termios old{};
    const bool haveTerm = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (haveTerm) {
      termios quiet = old;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      quiet.c_lflag |= ECHONL;
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::optional<std::string> line = ReadLine(stdin);
    if (haveTerm) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    return line;
  }

  bool fromStdin_;
  int attempts_ = 0;
};

// One connection to the device; logs out and closes when it ends.
class Session {
 public:
  explicit Session(const DeviceOptions& options) : options_(options) {}
  ~Session() { Disconnect(); }

  // Connects and logs in; returns kExitOk or the exit code after printing the message.
  int Connect();
  // Logout and close (the disconnect of a failed exchange runs this before the message).
  void Disconnect() {
    if (!open_) return;
    if (link_.IsOpen() || link_.UsbMode()) LogoutDevice(link_);
    link_.Close();
    open_ = false;
  }
  SerialPortParameter& Link() { return link_; }
  int ModelSeries() const { return modelSeries_; }
  std::uint16_t NominalBatteryVoltage() const { return nominalBatteryVoltage_; }

 private:
  // Disconnects, then reports the message (when there is one).
  int Fail(const char* message, int code) {
    Disconnect();
    link_.Close();
    if (*message) PrintError(message);
    return code;
  }

  const DeviceOptions& options_;
  SerialPortParameter link_;
  bool open_ = false;
  int modelSeries_ = 0;
  std::uint16_t nominalBatteryVoltage_ = 0;
};

int Session::Connect() {
  const std::optional<PortName> port = ParsePortName(options_.port);
  link_.PortName = port->Text();
  DebugLogF("Local port: %s\n", link_.PortName.c_str());

  if (port->kind == PortName::Usb) {
    if (link_.OpenUsb()) {
      const bool missing = link_.UsbResultCode() == kUsbLibraryMissing;
      PrintError(std::string(kMsgCannotOpenUsb) +
                 (missing ? " (the USB library libhidlink.so is missing or cannot be loaded)"
                          : " (the USB library libhidlink.so is not usable)"));
      return kExitPortOpen;
    }
  } else if (!OpenSerialLink(link_)) {
    if (link_.LastOpenError() != 0) {
      const std::string device = DevicePathOf(*port, link_.Settings());
      PrintError(std::string(kMsgCannotOpenSerial) + " " + PrintableText(port->Text()) +
                 (device != port->Text() ? " (" + PrintableText(device) + ")" : std::string()) + ": " +
                 PortOpenErrorText(link_.LastOpenError()));
      return kExitPortOpen;
    }
    PrintError(kMsgConnectionFailed);
    return kExitConnection;
  }
  open_ = true;

  // Over USB the connect goes on without an adapter (the library retries the open at every
  // send); when identification then fails, say that no adapter was found.
  const bool noUsbAdapter = link_.UsbMode() && link_.UsbResultCode() == kUsbAdapterNotConnected;
  const IdentifyResult identified = IdentifyDevice(link_, modelSeries_, nominalBatteryVoltage_);
  if (identified == IdentifyFailed)
    return Fail(noUsbAdapter ? "Connection failed! (no USB adapter found)" : kMsgConnectionFailed,
                kExitConnection);
  if (identified == IdentifyPasswordNeeded) {
    PasswordSource source(options_.passwordStdin);
    for (;;) {
      std::optional<std::string> text = source.Next();
      if (!text) {
        return Fail(source.Interactive() || options_.passwordStdin || std::getenv("MARVOLEN_DEVICE_PASSWORD")
                        ? "no UPS password given"
                        : "the UPS wants a password: give it with --password-stdin or "
                          "MARVOLEN_DEVICE_PASSWORD",
                    kExitWrongPassword);
      }
      std::array<std::uint8_t, 6> encoded{};
      const PasswordCheck check = PrepareLoginPassword(*text, link_.Settings(), encoded);
      Wipe(*text);
      if (check != PasswordCheck::Ok) {
        PrintError(PasswordCheckMessage(check));
        if (source.CanRetry()) continue;
        return Fail("", kExitWrongPassword);
      }
      const LoginResult login = LoginDevice(link_, encoded.data());
      encoded.fill(0);
      if (login == LoginOk) break;
      if (login == LoginFailed) return Fail(kMsgConnectionFailed, kExitConnection);
      PrintError(kMsgPasswordWrong);
      if (!source.CanRetry()) return Fail("", kExitWrongPassword);
    }
  }
  if (!CheckClockAlarm(link_)) return Fail(kMsgConnectionFailed, kExitConnection);
  return kExitOk;
}

// Exit code of a transfer that did not complete.
int TransferExitCode(const TransferOutcome& outcome) {
  switch (outcome.status) {
    case TransferStatus::Ok: return kExitOk;
    case TransferStatus::Incompatible: return kExitIncompatible;
    case TransferStatus::Cancelled: return kExitCommunication;
    case TransferStatus::ExchangeFailed:
      return outcome.exchange == ExchangeResult::Refused ? kExitLoginTimeout : kExitCommunication;
  }
  return kExitCommunication;
}

void StartDiagnostics(const DeviceOptions& options) {
  // The USB library's trace lines stay off standard output, which carries the results.
  UsbBinding::Instance().SetConsoleTrace(false);
  if (!options.debug) return;
  InitProcessFolders();
  SetDebugConsole(stderr);
  SetDebugMode(true);
}

int RunIdentify(const std::vector<std::string>& args) {
  DeviceOptions options;
  if (const int code = ParseOptions(kIdentify, args, false, options); code >= 0) return code;
  StartDiagnostics(options);

  Session session(options);
  if (const int code = session.Connect(); code != kExitOk) return code;

  ConfigRecordSet set;
  set.Clear();
  const ExchangeOutcome gi = Exchange(session.Link(), RequestGI(), kIdentityReplyBytes);
  if (!gi.ok() || gi.reply.size() != kIdentityReplyBytes) {
    session.Disconnect();
    PrintError(gi.ok() ? kMsgCommunicationError2 : ExchangeMessage(gi.result));
    return gi.result == ExchangeResult::Refused ? kExitLoginTimeout : kExitCommunication;
  }
  DecodeIdentityReply(gi.reply.data(), gi.reply.size(), set.identity);
  const ExchangeOutcome ge = Exchange(session.Link(), RequestGE(), kDspFirmwareReplyBytes);
  if (!ge.answered()) {
    session.Disconnect();
    PrintError(ExchangeMessage(ge.result));
    return kExitCommunication;
  }
  DecodeDspFirmware(ge.reply.data(), ge.reply.size(), set.identity);
  session.Disconnect();

  const DeviceIdentity& id = set.identity;
  std::printf("Port: %s\n", PrintableText(session.Link().PortName).c_str());
  std::printf("UPS Code: %s\n", PrintableText(id.Code()).c_str());
  std::printf("UPS Model: %s\n", PrintableText(id.Model()).c_str());
  std::printf("Firmware version: %s\n", PrintableText(id.Firmware()).c_str());
  std::printf("Firmware DSP: %s\n", PrintableText(id.DspFirmware()).c_str());
  std::printf("Input/Output configuration: %u\n", id.ioConfiguration);
  std::printf("UPS Type: %u (%s)\n", id.upsType, ProductKindOfIdentity(id) == ProductCps ? "CPS" : "UPS");
  std::printf("Battery Benches: %u\n", id.batteryBenches);
  std::printf("Battery Number for Bench: %u\n", id.batteriesPerBench);
  std::printf("ModelSeries: %d\n", session.ModelSeries());
  std::printf("NominalBatteryVoltage: %u V\n", session.NominalBatteryVoltage());
  return kExitOk;
}

int RunDownload(const std::vector<std::string>& args) {
  DeviceOptions options;
  if (const int code = ParseOptions(kDownload, args, true, options); code >= 0) return code;
  if (!options.force && KdxFileExists(options.file)) {
    PrintError(PrintableText(options.file) + ": File already exist! Use --force to replace it.");
    return kExitFileError;
  }
  StartDiagnostics(options);

  Session session(options);
  if (const int code = session.Connect(); code != kExitOk) return code;

  ConfigRecordSet set;
  ConfigContext context;
  context.NominalBatteryVoltage = session.NominalBatteryVoltage();
  context.ModelSeries = session.ModelSeries();
  const TransferOutcome outcome = DownloadConfiguration(session.Link(), set, context);
  if (!outcome.ok()) {
    if (outcome.status != TransferStatus::Incompatible) session.Disconnect();
    PrintError(outcome.message());
    return TransferExitCode(outcome);
  }
  session.Disconnect();

  const KdxWriteOutcome written = WriteKdxFile(options.file, set, LocalSaveTime());
  if (!written.ok()) {
    PrintError(std::string(KdxWriteMessage(written.result)) + " (" + PrintableText(options.file) +
               (written.detail.empty() ? "" : ": " + written.detail) + ")");
    return kExitFileError;
  }
  std::printf("%s: configuration of %s %s downloaded (%zu exchanges)\n",
              PrintableText(options.file).c_str(),
              context.ProductKind == ProductCps ? "CPS" : "UPS",
              PrintableText(set.identity.Model()).c_str(), outcome.exchanges);
  return kExitOk;
}

int RunUpload(const std::vector<std::string>& args) {
  DeviceOptions options;
  if (const int code = ParseOptions(kUpload, args, true, options); code >= 0) return code;

  // The file is read and checked before anything is sent.
  std::string text, error;
  if (!LoadKdxText(options.file, text, &error)) {
    PrintError("cannot read '" + PrintableText(options.file) + "': " + error);
    return kExitFileError;
  }
  if (!LooksLikeKdx(text)) {
    PrintError("'" + PrintableText(options.file) + "' is not a configuration file (.kdx)");
    return kExitFileError;
  }
  ConfigRecordSet set;
  ParseKdx(text, set);
  if (!SeriesOfModelCode(ModelCodeOf(set))) {
    PrintError(kMsgIncompatibleFile);
    return kExitIncompatible;
  }
  bool power = false;
  if (options.withPower) {
    power = HasPowerRecords(set);
    if (!power)
      PrintError("warning: the file's nominal or reduced power is zero; power records are not written");
  }
  StartDiagnostics(options);

  Session session(options);
  if (const int code = session.Connect(); code != kExitOk) return code;
  const TransferOutcome outcome = UploadConfiguration(session.Link(), set, UploadOptions::Today(power));
  session.Disconnect();
  if (!outcome.ok()) {
    PrintError(outcome.message());
    return TransferExitCode(outcome);
  }
  std::printf("%s: configuration uploaded (%zu writes)\n", PrintableText(options.file).c_str(), outcome.exchanges);
  return kExitOk;
}

}  // namespace

const std::vector<Command>& DeviceCommands() {
  static const std::vector<Command> commands = {kIdentify, kDownload, kUpload};
  return commands;
}

}  // namespace marvolen::cli
