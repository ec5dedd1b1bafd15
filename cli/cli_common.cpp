#include "cli/cli_common.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "base/access_passwords.h"
#include "base/secret.h"
#include "base/tool_settings.h"

#include "config/record_describe.h"

namespace marvolen::cli {

void PrintError(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgramName, text.c_str());
}

int UsageError(const Command& command, const std::string& text) {
  PrintError(text);
  std::fprintf(stderr, "usage: %s %s\n", kProgramName, command.synopsis);
  return kExitUsage;
}

int ParseArgs(const Command& command, const std::vector<std::string>& args,
              const std::vector<OptionSpec>& table, std::size_t minPositional,
              std::size_t maxPositional, ParsedArgs& out) {
  OptionWords words = ParseOptionTable(args, table);
  for (auto& [name, value] : words.options) out.options[name] = std::move(value);
  out.positional = std::move(words.arguments);
  const std::string& name = words.problemName;
  switch (words.problem) {
    case OptionProblem::None: break;
    case OptionProblem::Unknown:
      return UsageError(command, "unknown option '" + PrintableText(name) + "'");
    case OptionProblem::Refused: return UsageError(command, words.refusal);
    case OptionProblem::ValueNotTaken: return UsageError(command, name + " takes no value");
    case OptionProblem::ValueMissing: return UsageError(command, name + " needs a value");
  }
  if (out.positional.size() < minPositional) {
    return UsageError(command, maxPositional == 1 && minPositional == 1 ? "missing file name"
                                                                        : "missing argument");
  }
  if (out.positional.size() > maxPositional) {
    return UsageError(command, maxPositional == 0   ? "no arguments are taken"
                               : maxPositional == 1 ? "only one file name is taken"
                                                    : "too many arguments");
  }
  return -1;
}

std::optional<std::string> ReadStdinLine() {
  // One byte at a time straight from the descriptor: no stdio buffer keeps a copy of a secret,
  // and nothing after the line end is taken from the input. The line grows in place and an
  // outgrown buffer is wiped before it is released.
  std::string line;
  line.reserve(128);
  bool any = false;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) break;  // a stop signal: the input ends here
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    if (line.size() == line.capacity()) {
      std::string bigger;
      bigger.reserve(line.capacity() * 2);
      bigger.assign(line);
      Wipe(line);
      line.swap(bigger);
    }
    line.push_back(c);
  }
  if (!any) return std::nullopt;
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

namespace {

// The secrets of the environment, taken at start-up; `taken` once given away.
struct EnvironmentSecret {
  const char* name;
  std::string value;
  bool given = false;
  bool taken = false;
};
EnvironmentSecret g_environmentSecrets[] = {{kDevicePasswordVariable, {}, false, false},
                                            {kAccessPasswordVariable, {}, false, false}};

EnvironmentSecret* FindEnvironmentSecret(const char* name) {
  for (EnvironmentSecret& e : g_environmentSecrets)
    if (std::string(e.name) == name) return &e;
  return nullptr;
}

}  // namespace

void TakeEnvironmentSecrets() {
  for (EnvironmentSecret& e : g_environmentSecrets) {
    char* text = std::getenv(e.name);
    if (!text) continue;
    const std::size_t size = std::strlen(text);
    if (size > 0) {
      e.value.reserve(size + 1);
      e.value.assign(text, size);
      e.given = true;
    }
    // The text in the environment block is overwritten, so neither a core nor another
    // process's view of /proc/PID/environ shows it, and the variable is removed.
    WipeBytes(text, size);
    ::unsetenv(e.name);
  }
}

bool EnvironmentSecretGiven(const char* name) {
  const EnvironmentSecret* e = FindEnvironmentSecret(name);
  return e && e->given;
}

std::optional<std::string> TakeEnvironmentSecret(const char* name) {
  EnvironmentSecret* e = FindEnvironmentSecret(name);
  if (!e || !e->given || e->taken) return std::nullopt;
  e->taken = true;
  std::optional<std::string> out(std::move(e->value));
  Wipe(e->value);
  return out;
}

void WipeEnvironmentSecrets() {
  for (EnvironmentSecret& e : g_environmentSecrets) Wipe(e.value);
}

std::optional<std::string> AskHidden(const char* prompt, const std::function<bool()>& whileWaiting) {
  // Echo goes off before the prompt appears: what is typed after seeing it is never flushed.
  termios old{};
  const bool restore = ::tcgetattr(STDIN_FILENO, &old) == 0;
  if (restore) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  std::fprintf(stderr, "%s", prompt);
  std::fflush(stderr);
  // A terminal hands over one whole line per read: once poll reports input (or its end), the
  // line is there.
  if (whileWaiting) {
    for (;;) {
      pollfd in{STDIN_FILENO, POLLIN, 0};
      const int ready = ::poll(&in, 1, 1000);
      if (ready > 0 || (ready < 0 && errno != EINTR)) break;
      if (!whileWaiting()) {
        if (restore) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &old);
        std::fprintf(stderr, "\n");
        return std::nullopt;
      }
    }
  }
  std::optional<std::string> line = ReadStdinLine();
  if (restore) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &old);
  return line;
}

namespace {
const char* AccessLevelName(AccessLevel level) {
  return level == AccessLevel::AdvancedService ? "advanced service" : "service";
}
}  // namespace

int RequireAccessLevel(CommandId command, bool fromStdin) {
  const AccessLevel level = CatalogueRow(command).level;
  if (level == AccessLevel::User) return -1;
  std::optional<std::string> text;
  if (fromStdin) {
    text = ReadStdinLine();
  } else if (EnvironmentSecretGiven(kAccessPasswordVariable)) {
    text = TakeEnvironmentSecret(kAccessPasswordVariable);
  } else if (::isatty(STDIN_FILENO)) {
    text = AskHidden(level == AccessLevel::AdvancedService ? "Advanced service password: "
                                                           : "Service password: ");
  } else {
    PrintError(std::string("this command needs the ") + AccessLevelName(level) +
               " access password: give it with --access-password-stdin or "
               "MARVOLEN_ACCESS_PASSWORD");
    return kExitAccessDenied;
  }
  const std::string path = ToolSettingsPath();
  if (const std::string why = SettingsFileProblem(path); !why.empty()) {
    if (text) Wipe(*text);
    PrintError("cannot read the settings file '" + PrintableText(path) + "': " + why);
    return kExitFileError;
  }
  bool granted = false;
  if (text) {
    // The service level opens with either password, as in the window, where the advanced level
    // includes everything of the service level.
    granted = CheckAccessPassword(path, AccessPasswordKind::Advanced, *text) ||
              (level == AccessLevel::Service && CheckAccessPassword(path, AccessPasswordKind::Service, *text));
    Wipe(*text);
  }
  if (!granted) {
    PrintError(std::string("wrong ") + AccessLevelName(level) +
               " access password (or none is set: see set-access-password)");
    return kExitAccessDenied;
  }
  return -1;
}

bool IsHelpOption(const std::string& arg) { return arg == "-h" || arg == "--help"; }

bool ParseInt(const std::string& text, int min, int max, int& value) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  if (text.size() > 9) return false;
  const long v = std::strtol(text.c_str(), nullptr, 10);
  if (v < min || v > max) return false;
  value = static_cast<int>(v);
  return true;
}

}  // namespace marvolen::cli
