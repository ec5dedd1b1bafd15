// Shared pieces of marvolen-cli: exit codes, the subcommand table entry, argument and output
// helpers. Results go to standard output, diagnostics to standard error.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace marvolen::cli {

constexpr const char* kProgramName = "marvolen-cli";

// Exit codes, documented in --help.
enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 2,              // bad command line
  kExitPortOpen = 3,           // the port cannot be opened
  kExitConnection = 4,         // connection failed (no device answered)
  kExitWrongPassword = 5,      // the device refused the password
  kExitCommunication = 6,      // communication error during an exchange
  kExitLoginTimeout = 7,       // the device refused a request (login lapsed)
  kExitIncompatible = 8,       // incompatible device or file
  kExitFileError = 9,          // a file cannot be read or written, or is not a .kdx file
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

// "marvolen-cli: <text>" on standard error, with a line end.
void PrintError(const std::string& text);
// A usage error for a command: the message, then the command's synopsis; returns kExitUsage.
int UsageError(const Command& command, const std::string& text);

// True when the argument asks for help ("-h", "--help").
bool IsHelpOption(const std::string& arg);

// Parses a whole decimal number within [min, max]; false for anything else.
bool ParseInt(const std::string& text, int min, int max, int& value);

}  // namespace marvolen::cli
