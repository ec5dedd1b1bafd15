// The device side of marvolen-cli: the options every device command takes, the password sources
// (standard input, environment, a prompt without echo) and one connection to the device through
// the core's DeviceSession, with the system's messages and the documented exit codes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "device/transfer.h"
#include "device/device_session.h"
#include "link/port_name.h"

namespace marvolen::cli {

// Help text of the options every device command takes (a string literal, so that a command's
// help can end with it).
#define MARVOLEN_DEVICE_OPTIONS_HELP \
    "  --port PORT        USB, COM1 to COM8 (device paths from the settings file, defaults\n" \
    "                     /dev/ttyS0 to /dev/ttyS7) or a device path such as /dev/ttyUSB0 or\n" \
    "                     /dev/serial/by-id/... (\"marvolen-cli ports\" lists them); default\n" \
    "                     USB (the USB adapter, through libhidlink.so beside this program or\n" \
    "                     in its private library folder, /usr/lib/x86_64-linux-gnu/marvolen\n" \
    "                     in the package)\n" \
    "  --password-stdin   read the device password from the first line of standard input\n" \
    "  --debug            write the diagnostic log and byte trace to standard error and to\n" \
    "                     $XDG_DATA_HOME/Ardentel/debugmarvolenconfig.log (password bytes are\n" \
    "                     masked)\n" \
    "\n" \
    "The device password (six characters; a longer entry gives its first six) comes from\n" \
    "--password-stdin, else from the environment variable MARVOLEN_DEVICE_PASSWORD, else from\n" \
    "a prompt without echo when standard input is a terminal. It is asked for only when the\n" \
    "device wants one.\n"

// The options every device command takes; a command appends its own.
std::vector<OptionSpec> DeviceOptionTable();

struct DeviceOptions {
  PortName port;  // parsed once from --port; USB by default
  bool debug = false;
  bool passwordStdin = false;
};

// Reads the device options out of a parsed command line; -1 when fine, else the exit code.
int TakeDeviceOptions(const Command& command, const ParsedArgs& parsed, DeviceOptions& options);

// Parses a device command's line: the device options, `extra` options of the command, and one
// file name when `takesFile`. -1 when fine, else the exit code.
int ParseDeviceCommand(const Command& command, const std::vector<std::string>& args,
                       const std::vector<OptionSpec>& extra, bool takesFile, DeviceOptions& options,
                       ParsedArgs& parsed);

// Turns on the diagnostic log when --debug was given, and keeps the USB library's console trace
// off standard output, which carries the results.
void StartDiagnostics(const DeviceOptions& options);


// Exit code of an exchange that failed: login timeout for a refusal, else communication error.
int ExchangeExitCode(ExchangeResult result);
// Exit code of a transfer that did not complete.
int TransferExitCode(const TransferOutcome& outcome);

// One connection to the device for one command; logs out and closes when it ends.
class CliSession {
 public:
  // `session` sets the core session's options (a read-only command leaves a lost device clock
  // as found: setClockOnAlarm false).
  explicit CliSession(const DeviceOptions& options, DeviceSessionOptions session = {});
  ~CliSession();

  // Connects and logs in; returns kExitOk, or the exit code after printing the message.
  int Connect();
  // For a command that must reach the device again after a link failure (to stop a battery
  // test): the device password that the device takes is kept, masked, until the end. Off by
  // default, so that no other command keeps a password after its login. Call before Connect().
  void KeepPasswordForReconnect() { keepPassword_ = true; }
  // Connects again after a link failure, with the device password of the first connection
  // (nobody is asked again); no message. True when connected.
  bool Reconnect();
  // Logout and close.
  void Disconnect() { session_.Disconnect(); }
  // The error convention: disconnect, then the message; returns the exit code of the failure.
  int Fail(ExchangeResult result);
  int Fail(const char* message, int code);

  DeviceSession& Session() { return session_; }

 private:
  const DeviceOptions& options_;
  DeviceSession session_;
  // The device password that the device took, kept for Reconnect when asked for: masked with
  // random bytes, so that its text is nowhere in memory; wiped at the end.
  bool keepPassword_ = false;
  std::string password_;
  std::string mask_;
};

// Stops the battery test the device runs (the short test or the complete discharge test) on an
// open session: reads whether one runs, sends the stop request, disconnects and says what was
// done; returns the exit code.
int StopDeviceBatteryTest(CliSession& session);

}  // namespace marvolen::cli
