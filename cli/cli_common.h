// Shared pieces of marvolen-cli: exit codes, the subcommand table entry, argument and output
// helpers. Results go to standard output, diagnostics to standard error.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/option_table.h"
#include "device/command_catalogue.h"

namespace marvolen::cli {

constexpr const char* kProgramName = "marvolen-cli";

// Exit codes, documented in --help.
enum ExitCode : int {
  kExitOk = 0,
  kExitDifferent = 1,          // diff: the configurations differ
  kExitUsage = 2,              // bad command line
  kExitPortOpen = 3,           // the port cannot be opened
  kExitConnection = 4,         // connection failed (no device answered)
  kExitWrongPassword = 5,      // the device refused the password
  kExitCommunication = 6,      // communication error during an exchange
  kExitLoginTimeout = 7,       // the device refused a request (login lapsed)
  kExitIncompatible = 8,       // incompatible device or file
  kExitFileError = 9,          // a file cannot be read or written, or is not a .kdx file
  kExitAccessDenied = 10,      // the command needs an access password that was wrong or not given
  kExitNotDone = 11,           // the device's state or answer did not allow the command
                               // (already powered on, password not changed)
};

// One subcommand. `run` gets the arguments after the command name and returns an exit code.
struct Command {
  const char* name;
  const char* synopsis;  // "new [--series 0|1|2] [--force] FILE.kdx"
  const char* summary;   // one line for the command list
  const char* help;      // full text for "marvolen-cli COMMAND --help" (may be empty)
  int (*run)(const std::vector<std::string>& args);
};

// Subcommand groups; each lives in its own source file and is listed in main.cpp.
const std::vector<Command>& FileCommands();
const std::vector<Command>& DeviceCommands();
const std::vector<Command>& AccessCommands();
const std::vector<Command>& ClockCommands();
const std::vector<Command>& EventCommands();
const std::vector<Command>& ServiceCommands();
const std::vector<Command>& BatteryCommands();
const std::vector<Command>& DiffCommands();
const std::vector<Command>& PortCommands();
const std::vector<Command>& ReportCommands();
const std::vector<Command>& CompletionCommands();
// Every subcommand, in the order --help lists them (main.cpp).
const std::vector<Command>& AllCommands();

// "marvolen-cli: <text>" on standard error, with a line end.
void PrintError(const std::string& text);
// A usage error for a command: the message, then the command's synopsis; returns kExitUsage.
int UsageError(const Command& command, const std::string& text);

// Reads one line of standard input without its line end; nullopt at end of input. Reads the
// descriptor directly, never through a stdio buffer, so no copy of a secret stays behind.
std::optional<std::string> ReadStdinLine();

// ---- Secrets from the environment ----
constexpr const char* kDevicePasswordVariable = "MARVOLEN_DEVICE_PASSWORD";
constexpr const char* kAccessPasswordVariable = "MARVOLEN_ACCESS_PASSWORD";
// Run first by main: takes the password variables into the program, overwrites their text in
// the environment block and removes them.
void TakeEnvironmentSecrets();
// True when the variable was given and not empty.
bool EnvironmentSecretGiven(const char* name);
// The variable's value, once; the program's copy is gone afterwards.
std::optional<std::string> TakeEnvironmentSecret(const char* name);
// Overwrites the copies not taken (at the end of the program).
void WipeEnvironmentSecrets();
// Asks on the terminal (prompt on standard error) with echo turned off. While no line has come,
// `whileWaiting` (when given) is called about once a second; when it returns false the question
// ends without an answer.
std::optional<std::string> AskHidden(const char* prompt,
                                     const std::function<bool()>& whileWaiting = {});

// ---- Access levels ----
// A device command whose catalogue row needs a service level checks the matching access
// password against the hashes of the tool's settings file: the service level takes the service
// or the advanced service password, the advanced service level only the advanced one. The
// password comes from the first line of standard input (`fromStdin`, the option
// --access-password-stdin; a device password read from standard input then comes on the second
// line), else MARVOLEN_ACCESS_PASSWORD, else a prompt without echo on a terminal. A level whose
// password was never set cannot be used. A command of the user level asks for nothing.
// Returns -1 when granted, else kExitAccessDenied (or kExitFileError) after the message.
int RequireAccessLevel(CommandId command, bool fromStdin);
constexpr const char* kAccessPasswordStdinOption = "--access-password-stdin";

// True when the argument asks for help ("-h", "--help").
bool IsHelpOption(const std::string& arg);

// ---- Options ----
// Each command lists its options as OptionSpec rows (base/option_table.h).

// The command line of one command after parsing: the options given (the last value wins) and
// the other arguments in order ("--" ends the options).
struct ParsedArgs {
  std::map<std::string, std::string> options;
  std::vector<std::string> positional;
  bool Has(const std::string& name) const { return options.count(name) != 0; }
  std::string Value(const std::string& name, const std::string& fallback = {}) const {
    const auto it = options.find(name);
    return it == options.end() ? fallback : it->second;
  }
};

// Parses `args` against the command's option table ("--name VALUE" and "--name=VALUE" both
// work) and checks that between minPositional and maxPositional other arguments are there.
// Returns -1 when fine, else the exit code after printing the usage error. An unknown option is
// named without its "=VALUE" part, which may be a secret.
int ParseArgs(const Command& command, const std::vector<std::string>& args,
              const std::vector<OptionSpec>& table, std::size_t minPositional,
              std::size_t maxPositional, ParsedArgs& out);

// Parses a whole decimal number within [min, max]; false for anything else.
bool ParseInt(const std::string& text, int min, int max, int& value);

}  // namespace marvolen::cli
