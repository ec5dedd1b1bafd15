// Access-level password commands: "set-access-password" provisions the password of the main
// window's service or advanced service level. Only a salted hash goes into the settings file.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/access_passwords.h"
#include "base/secret.h"
#include "base/tool_settings.h"
#include "cli/cli_common.h"
#include "config/record_describe.h"

namespace marvolen::cli {
namespace {

// Takes an access level from the arguments and its password from standard input or a hidden
// prompt, checks both, and has StoreAccessPassword write the result. The command entry points to
// RunSetAccessPassword, which in turn needs the entry for its usage errors, hence this declaration
// ahead of both. Nothing is stored before the checks have passed, and the copies of the password
// held here are wiped on success and on failure.
int RunSetAccessPassword(const std::vector<std::string>& args);

const Command kSetAccessPassword = {
    "set-access-password", "set-access-password service|advanced [--password-stdin]",
    "store the password of an access level of Marvolen",
    "Stores the password that unlocks an access level of the Marvolen window: \"service\"\n"
    "(seven lower-case letters a-z) or \"advanced\" (eight lower-case letters a-z).\n"
    "\n"
    "  --password-stdin   read the password from the first line of standard input\n"
    "\n"
    "Without --password-stdin the password is asked for twice on the terminal, without echo;\n"
    "standard input must then be a terminal. Only a salted Argon2id hash is written, to the\n"
    "tool's settings file ($MARVOLEN_SETTINGS, else ~/.config/Ardentel/Marvolen/marvolen.ini);\n"
    "the file's other settings are kept.",
    RunSetAccessPassword};

int RunSetAccessPassword(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  // A code of 0 or more ends the command with it; a negative one means go on. A missing level
  // passes here and is refused below as an empty string.
  if (const int code = ParseArgs(kSetAccessPassword, args, {{"--password-stdin"}}, 0, 1, parsed);
      code >= 0)
    return code;
  const bool fromStdin = parsed.Has("--password-stdin");
  const std::string level = parsed.positional.empty() ? std::string() : parsed.positional[0];
  AccessPasswordKind kind;
  if (level == "service") {
    kind = AccessPasswordKind::Service;
  } else if (level == "advanced") {
    kind = AccessPasswordKind::Advanced;
  } else {
    return UsageError(kSetAccessPassword, "the level must be \"service\" or \"advanced\"");
  }

  std::string password;
  if (fromStdin) {
    std::optional<std::string> line = ReadStdinLine();
    if (line) {
      password = *line;
      // The password now has its own copy, so the one inside the optional must be wiped
      // separately.
      Wipe(*line);
    }
    if (!line) {
      PrintError("no password on standard input");
      return kExitUsage;
    }
  } else {
    if (!isatty(STDIN_FILENO)) {
      return UsageError(kSetAccessPassword,
                        "standard input is not a terminal; use --password-stdin");
    }
    std::string again;
    std::optional<std::string> first = AskHidden("Password: ");
    // The second prompt is skipped when the first gave nothing.
    std::optional<std::string> second = first ? AskHidden("Retype password: ") : std::nullopt;
    if (first) password = *first;
    if (second) again = *second;
    if (first) Wipe(*first);
    if (second) Wipe(*second);
    // Compared before the wipe below, which destroys one side of the comparison.
    const bool same = password == again;
    Wipe(again);
    if (!first || !second) {
      Wipe(password);
      PrintError("no password entered");
      return kExitUsage;
    }
    if (!same) {
      Wipe(password);
      PrintError("the two passwords differ; nothing stored");
      return kExitUsage;
    }
  }
  // Both ways of input meet here, so a piped password obeys the same length and letter rules as a
  // typed one.
  if (!IsValidAccessPassword(kind, password)) {
    Wipe(password);
    PrintError("the " + level + " password must be " +
               std::to_string(AccessPasswordLength(kind)) +
               " lower-case letters (a-z); nothing stored");
    return kExitUsage;
  }
  const std::string path = ToolSettingsPath();
  std::string error;
  const bool stored = StoreAccessPassword(path, kind, password, &error);
  // Wiped before the result is looked at, so that the error return leaves no copy either.
  Wipe(password);
  if (!stored) {
    PrintError(error);
    return kExitFileError;
  }
  std::printf("%s password stored (hashed) in %s\n", level.c_str(), PrintableText(path).c_str());
  return kExitOk;
}

}  // namespace

const std::vector<Command>& AccessCommands() {
  static const std::vector<Command> commands = {kSetAccessPassword};
  return commands;
}

}  // namespace marvolen::cli
