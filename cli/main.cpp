// marvolen-cli: a headless front end on the Marvolen core. The first argument names a
// subcommand; each group of subcommands lives in its own source file and is listed here.
#include <sys/prctl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "config/record_describe.h"
#include "device/command_catalogue.h"

namespace marvolen::cli {

// Every subcommand, in the order --help lists them. Add a group by appending its table.
const std::vector<Command>& AllCommands() {
  static const std::vector<Command> all = [] {
    std::vector<Command> commands;
    for (const auto* group : {&FileCommands(), &DeviceCommands(), &DiffCommands(),
                               &ServiceCommands(), &ClockCommands(), &EventCommands(),
                               &BatteryCommands(), &AccessCommands(), &PortCommands(),
                               &ReportCommands(), &CompletionCommands()})
      commands.insert(commands.end(), group->begin(), group->end());
    return commands;
  }();
  return all;
}

namespace {

// Runs the command named on the command line; returns the exit code.
int Run(int argc, char** argv);

// A command listed among the device commands: its word starts a row of the command catalogue,
// and it has no form without the device (statistics, identity and diff read files without
// --device, so they stay among the file commands too).
bool OnlyOnTheDevice(const Command& command) {
  bool device = false;
  for (const marvolen::DeviceCommand& row : marvolen::CommandCatalogue()) {
    if (marvolen::CliCommandWord(row) != command.name) continue;
    if (std::string(row.cli) == std::string(command.name) + " --device") return false;
    device = true;
  }
  return device;
}

// What a device command needs beyond a connection, for the listing.
std::string LevelNote(marvolen::AccessLevel level) {
  switch (level) {
    case marvolen::AccessLevel::User: return {};
    case marvolen::AccessLevel::Service: return " (service level)";
    case marvolen::AccessLevel::AdvancedService: return " (advanced service level)";
  }
  return {};
}

// One line of a list: the entry in a column, its summary beside it; an entry too wide for the
// column gets its summary on the next line (so the two never run together).
void PrintEntry(const std::string& entry, const std::string& summary) {
  constexpr int kColumn = 44;
  if (entry.size() > static_cast<std::size_t>(kColumn))
    std::printf("  %s\n  %-*s %s\n", entry.c_str(), kColumn, "", summary.c_str());
  else
    std::printf("  %-*s %s\n", kColumn, entry.c_str(), summary.c_str());
}

void PrintHelp(const std::vector<Command>& commands) {
  std::printf("Usage: %s COMMAND [OPTIONS] [ARGUMENTS]\n", kProgramName);
  std::printf("  or:  %s COMMAND --help\n\n", kProgramName);
  std::printf("Configuration and service tool for UPS and CPS devices.\n\nCommands:\n");
  for (const Command& c : commands)
    if (!OnlyOnTheDevice(c)) PrintEntry(c.synopsis, c.summary);
  // The device commands, one line per operation of the command catalogue.
  std::printf("\nDevice commands (each connects to the device; options: COMMAND --help):\n");
  for (const marvolen::DeviceCommand& row : marvolen::CommandCatalogue()) {
    if (!row.cli) continue;
    PrintEntry(row.cli, row.summary + LevelNote(row.level));
  }
  std::printf("\nOptions:\n");
  std::printf("  %-44s %s\n", "-h, --help", "show this text, or a command's own help");
  std::printf("  %-44s %s\n", "--version", "print the program's version");
  std::printf("  %-44s %s\n", "--json",
              "(identify, clock, statistics, identity, events, monitor, diff,");
  std::printf("  %-44s %s\n", "", "ports, service-alarm) print the result as JSON, one object");
  std::printf("  %-44s %s\n", "", "per line; the objects are described in docs/json.md");
  std::printf("\nExit codes:\n");
  std::printf("  %d  ok\n", kExitOk);
  std::printf("  %d  the configurations differ (diff)\n", kExitDifferent);
  std::printf("  %d  usage error (unknown command, bad option or argument)\n", kExitUsage);
  std::printf("  %d  the port cannot be opened\n", kExitPortOpen);
  std::printf("  %d  connection failed\n", kExitConnection);
  std::printf("  %d  wrong password\n", kExitWrongPassword);
  std::printf("  %d  communication error\n", kExitCommunication);
  std::printf("  %d  login timeout\n", kExitLoginTimeout);
  std::printf("  %d  incompatible device or file\n", kExitIncompatible);
  std::printf("  %d  file error (cannot read or write, or not a configuration file)\n",
              kExitFileError);
  std::printf("  %d  access denied (a service command without its access password)\n", kExitAccessDenied);
  std::printf("  %d  not done: the device's state or answer did not allow it (already powered\n"
              "      on, password not changed)\n", kExitNotDone);
}

}  // namespace
}  // namespace marvolen::cli

int main(int argc, char** argv) {
  using namespace marvolen::cli;
  // The program holds device and access passwords: no core dump and no other process of the
  // user may read its memory, as ssh-agent does.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  TakeEnvironmentSecrets();
  const int code = Run(argc, argv);
  WipeEnvironmentSecrets();
  return code;
}

namespace marvolen::cli {
namespace {

int Run(int argc, char** argv) {
  const std::vector<Command> commands = AllCommands();
  if (argc < 2) {
    PrintHelp(commands);
    return kExitUsage;
  }
  const std::string name = argv[1];
  if (IsHelpOption(name)) {
    PrintHelp(commands);
    return kExitOk;
  }
  if (name == "--version") {
    std::printf("%s %s\n", kProgramName, MARVOLEN_VERSION);
    return kExitOk;
  }
  for (const Command& c : commands) {
    if (name != c.name) continue;
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const std::string& a : args) {
      if (a == "--") break;
      if (IsHelpOption(a)) {
        std::printf("Usage: %s %s\n\n%s\n", kProgramName, c.synopsis,
                    c.help && *c.help ? c.help : c.summary);
        return kExitOk;
      }
    }
    const int code = c.run(args);
    // Standard output carries the results: a command that output never reached (a full disk,
    // a file size limit) did not succeed. A command that failed has said so already.
    errno = 0;
    if (code == kExitOk && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
      PrintError(std::string("standard output: ") +
                 (errno != 0 ? std::strerror(errno) : "write error"));
      return kExitFileError;
    }
    return code;
  }
  // An option given in place of the command ("--password=...") is named without its value,
  // which may be a secret.
  if (name[0] == '-') {
    PrintError("unknown option '" + marvolen::PrintableText(name.substr(0, name.find('='))) +
               "': a command comes first (see --help)");
    return kExitUsage;
  }
  PrintError("unknown command '" + marvolen::PrintableText(name) + "' (see --help)");
  return kExitUsage;
}

}  // namespace
}  // namespace marvolen::cli
