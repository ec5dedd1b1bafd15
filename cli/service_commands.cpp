// Service commands: "battery-test", "panel-test", "power-on", "reset" and "device-password",
// the Commands menu of the window on the command line. Same core calls, same messages; the
// commands the window allows only at a service level ask for the matching access password
// first (power-on: service level; the erasures and the password commands: advanced service
// level).
//
// Standard input lines, when several secrets come from it, are read in this order: the access
// password (--access-password-stdin), the device password of the login (--password-stdin),
// the new device password (--new-password-stdin).
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/secret.h"
#include "cli/cli_common.h"
#include "cli/cli_session.h"
#include "cli/interrupt.h"
#include "config/record_set.h"
#include "device/service_commands.h"
#include "link/connection.h"

namespace marvolen::cli {
namespace {

// Runs the commands that make the device act: tests, delayed power-on, erasures and password
// changes. The handlers share one path: parse, check the access level, connect, send, disconnect,
// then print the confirmation, so a success line appears only after the device has answered.
// Mistakes in the arguments are found before a password is asked for or the link is opened.
// Erasures and password changes also watch for signals, and their messages tell whether nothing, a
// part or the whole was done.
int RunBatteryTest(const std::vector<std::string>& args);
int RunPanelTest(const std::vector<std::string>& args);
int RunPowerOn(const std::vector<std::string>& args);
int RunReset(const std::vector<std::string>& args);
int RunDevicePassword(const std::vector<std::string>& args);

// The level is joined to its neighbours as adjacent string literals, so the argument must itself
// be a literal; a variable would not compile.
#define MARVOLEN_ACCESS_HELP(level)                                                         \
  "The command needs the " level " access password of Marvolen (set with\n"                 \
  "set-access-password): from the first line of standard input with\n"                      \
  "--access-password-stdin, else from MARVOLEN_ACCESS_PASSWORD, else asked for without\n"   \
  "echo when standard input is a terminal. Wrong or missing: exit code 10, nothing sent.\n" \
  "With --password-stdin as well, the device password is the next line.\n"

const Command kBatteryTest = {
    "battery-test", "battery-test [--stop] [--port PORT] [--password-stdin] [--debug]",
    "start (or stop) the device's short battery test",
    "Connects and starts the device's short battery test (TB \"005\"). Nothing is printed but\n"
    "the confirmation; the test runs in the device.\n"
    "\n"
    "  --stop             stop the battery test the device runs instead (TC): the short test\n"
    "                     or the complete discharge test, also one that is about to start\n"
    "\n" MARVOLEN_DEVICE_OPTIONS_HELP,
    RunBatteryTest};

const Command kPanelTest = {
    "panel-test", "panel-test [--port PORT] [--password-stdin] [--debug]",
    "start the device's front panel test",
    "Connects and starts the test of the device's front panel (TP).\n"
    "\n" MARVOLEN_DEVICE_OPTIONS_HELP,
    RunPanelTest};

const Command kPowerOn = {
    "power-on", "power-on --delay MINUTES [...]",
    "power the device's output on after a delay (service level)",
    "Reads the device's status; when its output is already on, says \"UPS is already powered\n"
    "on!\" and ends with exit code 11. Otherwise it asks the device to power its output on\n"
    "after MINUTES minutes (a whole number, 0 to 65535; anything else is refused with \"Value\n"
    "incorrect\" before connecting).\n"
    "\n"
    "  --delay MINUTES    the delay in minutes\n"
    "  --access-password-stdin\n"
    "                     read the access password from the first line of standard input\n"
    "\n" MARVOLEN_ACCESS_HELP("service (or advanced service)") "\n" MARVOLEN_DEVICE_OPTIONS_HELP,
    RunPowerOn};

const Command kReset = {
    "reset", "reset events|data|counters|timers|all [--yes] [...]",
    "erase the device's histories, counters or timers (advanced level)",
    "Erases in the device: \"events\" the history event records, \"data\" the history data\n"
    "records, \"counters\" the six counters, \"timers\" the three timer totals, \"all\" all of\n"
    "them in that order (stopping at the first erasure that fails).\n"
    "\n"
    "The question of the window (\"Are you sure to reset UPS counters?\" ...) is asked on the\n"
    "terminal; only \"y\" or \"yes\" goes on. Without a terminal on standard input the command\n"
    "needs --yes, or it refuses (exit code 2) before anything is sent.\n"
    "\n"
    "  --yes              do not ask\n"
    "  --access-password-stdin\n"
    "                     read the access password from the first line of standard input\n"
    "\n" MARVOLEN_ACCESS_HELP("advanced service") "\n" MARVOLEN_DEVICE_OPTIONS_HELP,
    RunReset};

const Command kDevicePassword = {
    "device-password", "device-password set|reset [...]",
    "set or reset the device's own password (advanced level)",
    "\"set\" writes a new six-character device password (a longer entry gives its first six\n"
    "characters), reads it back and compares: \"UPS password changed\", or \"UPS password not\n"
    "changed\" with exit code 11. \"reset\" removes the device's password after the question\n"
    "\"Are you sure to reset UPS password?\" (CPS for a CPS). A failed exchange says \"Error in\n"
    "serial port communication\" (exit code 6, or 7 when the device refused).\n"
    "\n"
    "The new password is never taken as an argument: it is asked for twice without echo on the\n"
    "terminal once the device is connected (\"Insert 6 character CPS password\" for a CPS; the\n"
    "login is kept alive meanwhile), or read from standard input with --new-password-stdin\n"
    "(after the access and the login password lines, when those come from standard input\n"
    "too). A password shorter than six characters, or one with a character the device cannot\n"
    "receive, is refused before it is sent.\n"
    "\n"
    "  --new-password-stdin\n"
    "                     read the new device password from standard input\n"
    "  --yes              reset without asking (needed without a terminal)\n"
    "  --access-password-stdin\n"
    "                     read the access password from the first line of standard input\n"
    "\n" MARVOLEN_ACCESS_HELP("advanced service") "\n" MARVOLEN_DEVICE_OPTIONS_HELP,
    RunDevicePassword};

constexpr const char* kYes = "--yes";
constexpr const char* kNewPasswordStdin = "--new-password-stdin";

// Decides whether a question can be asked at all. The handlers test it before connecting, so a
// script without a terminal fails at once instead of waiting for an answer.
bool StdinIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }

// The window's question on the terminal; true for "y" or "yes".
bool Confirm(const std::string& question) {
  // The question goes to standard error, so that redirected standard output holds results alone.
  // It ends without a newline, hence the flush before the read blocks.
  std::fprintf(stderr, "%s [y/N] ", question.c_str());
  std::fflush(stderr);
  const std::optional<std::string> line = ReadStdinLine();
  // End of input counts as no, and so does any other spelling: "YES" is not accepted.
  return line && (*line == "y" || *line == "Y" || *line == "yes" || *line == "Yes");
}

// Connects after the options are taken; prints the message and returns its exit code on failure.
int ConnectFor(CliSession& session, const DeviceOptions& options) {
  StartDiagnostics(options);
  // Success is kExitOk here, so callers compare with that and not with the "negative means go on"
  // rule of the parsing helpers.
  return session.Connect();
}

// The device's product kind from its identification, for the messages.
int ReadProductKind(CliSession& session, ProductKindValue& kind) {
  const ExchangeResult result = session.Session().ReadProductKind(kind);
  if (result != ExchangeResult::Ok) return session.Fail(result);
  // Negative means go on, as with ParseArgs; a failure returns an exit code of zero or more, and
  // the caller must then not use the kind.
  return -1;
}

// The shared body for a test that has no options of its own and needs a single request. The caller
// supplies the request as a function, such as StartPanelTest, and the text to print once the
// device has accepted it.
int RunSimpleTest(const Command& command, CommandId id, const std::vector<std::string>& args,
                  ExchangeResult (*start)(DeviceSession&), const char* done) {
  DeviceOptions options;
  ParsedArgs parsed;
  if (const int code = ParseDeviceCommand(command, args, {}, false, options, parsed); code >= 0)
    return code;
  // Comes before the session is created, so a refused access level costs no link time.
  if (const int code = RequireAccessLevel(id, false); code >= 0) return code;
  CliSession session(options);
  if (const int code = ConnectFor(session, options); code != kExitOk) return code;
  const ExchangeResult result = start(session.Session());
  if (result != ExchangeResult::Ok) return session.Fail(result);
  session.Disconnect();
  std::printf("%s\n", done);
  return kExitOk;
}

// Has its own body because of --stop: both forms use the same parsing, access check and
// connection, and part only once the session is open.
int RunBatteryTest(const std::vector<std::string>& args) {
  DeviceOptions options;
  ParsedArgs parsed;
  if (const int code = ParseDeviceCommand(kBatteryTest, args, {{"--stop"}}, false, options, parsed);
      code >= 0)
    return code;
  if (const int code = RequireAccessLevel(CommandId::BatteryTest, false); code >= 0) return code;
  CliSession session(options);
  if (const int code = ConnectFor(session, options); code != kExitOk) return code;
  // From here the stop helper owns the rest of the run: its result is returned unchanged as the
  // exit code, and none of the lines below are reached.
  if (parsed.Has("--stop")) return StopDeviceBatteryTest(session);
  const ExchangeResult result = StartBatteryTest(session.Session());
  if (result != ExchangeResult::Ok) return session.Fail(result);
  session.Disconnect();
  std::printf("battery test started\n");
  return kExitOk;
}

int RunPanelTest(const std::vector<std::string>& args) {
  return RunSimpleTest(kPanelTest, CommandId::PanelTest, args, StartPanelTest, "panel test started");
}

// The delay is checked before the access password is asked for, so a typing mistake is reported
// without making the user enter a secret first.
int RunPowerOn(const std::vector<std::string>& args) {
  DeviceOptions options;
  ParsedArgs parsed;
  if (const int code = ParseDeviceCommand(kPowerOn, args,
                                          {{"--delay", true}, {kAccessPasswordStdinOption}},
                                          false, options, parsed);
      code >= 0)
    return code;
  if (!parsed.Has("--delay")) return UsageError(kPowerOn, "--delay MINUTES is needed");
  // An empty result marks a text that is not a valid delay. The test below looks at whether a
  // value is present and not at the value, so "0" passes as a delay of zero minutes, while "70000"
  // does not fit the range and is refused.
  const std::optional<std::uint16_t> delay = ParseDelayMinutes(parsed.Value("--delay"));
  if (!delay) return UsageError(kPowerOn, kMsgDelayIncorrect);
  if (const int code =
          RequireAccessLevel(CommandId::DelayedPowerOn, parsed.Has(kAccessPasswordStdinOption));
      code >= 0)
    return code;

  CliSession session(options);
  if (const int code = ConnectFor(session, options); code != kExitOk) return code;
  // The state is read in the same session just before the request. If the output is already on,
  // the command ends with the "not done" code and no power-on request is sent.
  const PowerStateOutcome state = ReadPowerState(session.Session());
  if (!state.ok()) return session.Fail(state.result);
  if (state.poweredOn) return session.Fail(kMsgAlreadyPoweredOn, kExitNotDone);
  const ExchangeResult result = RequestDelayedPowerOn(session.Session(), *delay);
  if (result != ExchangeResult::Ok) return session.Fail(result);
  session.Disconnect();
  std::printf("power-on requested in %u minutes\n", static_cast<unsigned>(*delay));
  return kExitOk;
}

// One word that "reset" accepts, with what it erases and which access check it needs.
struct ResetTarget {
  const char* name;
  bool all;
  // Has no meaning when "all" is set; that row holds Events just to fill the field, so code must
  // test "all" before using it.
  HistoryKind kind;
  const char* erased;
  CommandId command;
};
// A new row also needs its word in the synopsis, the help text and the usage error of RunReset,
// which list the words by hand.
constexpr ResetTarget kResetTargets[] = {
    {"events", false, HistoryKind::Events, "history event records erased", CommandId::ResetEvents},
    {"data", false, HistoryKind::Data, "history data records erased", CommandId::ResetData},
    {"counters", false, HistoryKind::Counters, "counters erased", CommandId::ResetCounters},
    {"timers", false, HistoryKind::Timers, "timers erased", CommandId::ResetTimers},
    {"all", true, HistoryKind::Events, "all history erased", CommandId::ResetAll},
};

// The "all" row is skipped because its filler kind is Events too. Without that test the text found
// for Events would depend on the order of the rows.
const char* ErasedText(HistoryKind kind) {
  for (const ResetTarget& t : kResetTargets)
    if (!t.all && t.kind == kind) return t.erased;
  return "";
}

// Takes one word, settles access and confirmation while still offline, then erases one kind after
// another in a single session. Each finished kind is reported as it completes, so the output shows
// how far a run that stopped early had come.
int RunReset(const std::vector<std::string>& args) {
  DeviceOptions options;
  ParsedArgs parsed;
  std::vector<OptionSpec> table = DeviceOptionTable();
  table.push_back({kYes});
  table.push_back({kAccessPasswordStdinOption});
  // The pair 1, 1 asks for exactly one word, which is what makes reading the first positional
  // argument below valid.
  if (const int code = ParseArgs(kReset, args, table, 1, 1, parsed); code >= 0) return code;
  if (const int code = TakeDeviceOptions(kReset, parsed, options); code >= 0) return code;
  // Stays null when no row matches, which gives the usage error. Otherwise it points into the
  // constant table and remains valid for the whole run.
  const ResetTarget* target = nullptr;
  for (const ResetTarget& t : kResetTargets)
    if (parsed.positional[0] == t.name) target = &t;
  if (!target) return UsageError(kReset, "what to reset: events, data, counters, timers or all");
  const bool yes = parsed.Has(kYes);
  // The question needs a terminal; without one only --yes confirms.
  if (!yes && !StdinIsTerminal())
    return UsageError(kReset, "standard input is not a terminal: confirm with --yes");
  // Runs before the question because both may read standard input: with --access-password-stdin
  // the first line is the password, and the answer to the question comes after it.
  if (const int code = RequireAccessLevel(target->command, parsed.Has(kAccessPasswordStdinOption));
      code >= 0)
    return code;
  const char* question = target->all ? TotalResetQuestion() : HistoryResetQuestion(target->kind);
  // Asked before connecting, so a refusal leaves the device alone and a slow answer does not hold
  // the link.
  if (!yes && !Confirm(question)) {
    PrintError("not confirmed: nothing was erased");
    return kExitOk;
  }

  // Ctrl+C, SIGTERM or SIGHUP from here on stop after the frame in flight.
  InterruptGuard interrupts;
  CliSession session(options);
  // A signal during the connection may itself make it fail. The interrupt is then reported in
  // place of a connection error that would mislead the user.
  if (const int code = ConnectFor(session, options); code != kExitOk)
    return Interrupted() ? InterruptedBeforeSending() : code;
  // One kind and "all" go through the same loop: a single word gives a list of one, "all" a copy
  // of the fixed order.
  std::vector<HistoryKind> kinds;
  if (target->all)
    kinds.assign(std::begin(kTotalResetOrder), std::end(kTotalResetOrder));
  else
    kinds.push_back(target->kind);
  for (HistoryKind kind : kinds) {
    // Catches a signal that arrived between two erasures. If the kind about to start is the first
    // in the list, nothing has been erased. If the signal came after "data" in a run of "all", the
    // next kind is the counters, and the message says that the earlier erasures are done.
    if (Interrupted()) {
      session.Disconnect();
      PrintError(InterruptText() + ": " + (kind == kinds.front() ? "nothing was erased"
                                                                 : "the erasures above are done, "
                                                                   "the others were not started"));
      return InterruptExitCode();
    }
    // The signal test is passed in as a function, so the erasure itself can stop between frames.
    // An outcome can therefore be free of link errors and still be incomplete.
    const EraseOutcome outcome = EraseDeviceHistory(session.Session(), kind, {}, Interrupted);
    // A failed erasure closes the connection: the later ones are not attempted.
    if (!outcome.ok()) return session.Fail(outcome.result);
    // Must be tested before the success line below, or a part erasure would be reported as
    // finished. With 12 of 40 frames sent, the message names both numbers and asks for another
    // run.
    if (outcome.stopped) {
      session.Disconnect();
      PrintError(InterruptText() + ": " + ErasedText(kind) + " only in part (" +
                 std::to_string(outcome.framesDone) + " of " +
                 std::to_string(outcome.framesTotal) + " frames sent); run the command again "
                 "to finish the erasure");
      return InterruptExitCode();
    }
    std::printf("%s\n", ErasedText(kind));
    // When standard output is a file or a pipe it is buffered, so the flush makes each finished
    // erasure visible before the next one starts.
    std::fflush(stdout);
  }
  session.Disconnect();
  // Reached when the signal came during the last frame, too late to stop anything. The erasures
  // are complete, but the exit code still reports the interrupt.
  if (Interrupted()) {
    PrintError(InterruptText() + " after the last frame: the erasure is complete");
    return InterruptExitCode();
  }
  return kExitOk;
}

// The new password from the terminal, twice without echo, asked once the device is connected
// and its product known ("Insert 6 character CPS password"). While the user types, the login is
// kept alive as the window's keep-alive timer keeps it; `linkFailure` tells a failed keep-alive.
std::optional<std::string> AskNewPassword(ProductKindValue kind, DeviceSession& session,
                                          ExchangeResult& linkFailure) {
  // An empty return has three causes: a signal, a failed keep-alive, or the user giving up or
  // mistyping. Resetting this first lets the caller tell the second from the others.
  linkFailure = ExchangeResult::Ok;
  // Returning false ends the hidden question. A signal leaves linkFailure at Ok, so it is not
  // mistaken for a link error. The captures are references, so the function must not be kept
  // beyond this call.
  const auto keepAlive = [&session, &linkFailure] {
    if (Interrupted()) return false;  // Ctrl+C ends the question: nothing is sent
    const KeepAliveOutcome outcome = session.KeepAlive();
    if (outcome.failed()) linkFailure = outcome.result;
    return !outcome.failed();
  };
  const std::string prompt = NewPasswordPrompt(kind) + ": ";
  std::optional<std::string> first = AskHidden(prompt.c_str(), keepAlive);
  if (!first) return std::nullopt;
  std::optional<std::string> second = AskHidden("Retype password: ", keepAlive);
  // Compared before anything is wiped. The presence test comes first, since the second entry may
  // have been broken off and must not be read then.
  const bool same = second && *first == *second;
  if (second) Wipe(*second);
  if (!same) {
    // The first entry is wiped on the failing path as well; on success it goes to the caller, who
    // wipes it.
    Wipe(*first);
    // Said only when two entries really differ. A question that was broken off is explained by the
    // caller.
    if (second) PrintError("The password are not equal!");
    return std::nullopt;
  }
  return first;
}

// Both actions share the checks and the connection, then part: "reset" needs a confirmation, "set"
// needs a new password from standard input or the terminal. Once a write has been attempted, a
// failure does not prove that the old password still holds, so the messages separate "nothing
// sent" from "may have changed".
int RunDevicePassword(const std::vector<std::string>& args) {
  DeviceOptions options;
  ParsedArgs parsed;
  std::vector<OptionSpec> table = DeviceOptionTable();
  table.push_back({kYes});
  table.push_back({kNewPasswordStdin});
  table.push_back({kAccessPasswordStdinOption});
  // Listed so that someone who tries it gets this explanation, and not the message for an unknown
  // option.
  table.push_back({"--new-password", false,
                   "the new device password is never taken as an argument; use "
                   "--new-password-stdin or the prompt"});
  if (const int code = ParseArgs(kDevicePassword, args, table, 1, 1, parsed); code >= 0) return code;
  if (const int code = TakeDeviceOptions(kDevicePassword, parsed, options); code >= 0) return code;
  const std::string action = parsed.positional[0];
  if (action != "set" && action != "reset")
    return UsageError(kDevicePassword, "the action must be \"set\" or \"reset\"");
  const bool setting = action == "set";
  const bool newFromStdin = parsed.Has(kNewPasswordStdin);
  // Needed for "set" alone, and tested before connecting, because the password is asked for only
  // after the device is open.
  if (setting && !newFromStdin && !StdinIsTerminal())
    return UsageError(kDevicePassword, "standard input is not a terminal: use --new-password-stdin");
  if (!setting && !parsed.Has(kYes) && !StdinIsTerminal())
    return UsageError(kDevicePassword, "standard input is not a terminal: confirm with --yes");
  if (const int code = RequireAccessLevel(setting ? CommandId::SetPassword : CommandId::ResetPassword,
                                          parsed.Has(kAccessPasswordStdinOption));
      code >= 0)
    return code;

  // Declared before the session and so destroyed after it: signals stay under the guard's control
  // until the session is gone.
  InterruptGuard interrupts;
  CliSession session(options);
  if (const int code = ConnectFor(session, options); code != kExitOk)
    return Interrupted() ? InterruptedBeforeSending() : code;
  ProductKindValue kind = ProductUps;
  // The kind selects the UPS or CPS wording of the questions and messages below, so it must be
  // read before any of them is built.
  if (const int code = ReadProductKind(session, kind); code >= 0) return code;

  // Reading the kind changes nothing in the device, so a signal up to here can still be answered
  // with "nothing sent".
  if (Interrupted()) {
    session.Disconnect();
    return InterruptedBeforeSending();
  }
  if (!setting) {
    // With --yes the question is skipped altogether. Otherwise a signal at the prompt also looks
    // like a refusal, which is why Interrupted is tested before "not confirmed" is printed.
    if (!parsed.Has(kYes) && !Confirm(PasswordResetQuestion(kind))) {
      session.Disconnect();
      if (Interrupted()) return InterruptedBeforeSending();
      PrintError("not confirmed: nothing was sent");
      return kExitOk;
    }
    const ExchangeResult result = ResetDevicePassword(session.Session());
    if (result != ExchangeResult::Ok) {
      const int code = session.Fail(kMsgSerialPortError, ExchangeExitCode(result));
      // The request may have reached the device although its answer was lost. The extra line then
      // warns that the password may already be gone.
      if (PasswordWriteMayHaveHappened(result)) PrintError(PasswordMayHaveResetMessage(kind));
      return code;
    }
    session.Disconnect();
    std::printf("%s\n", PasswordResettedMessage(kind).c_str());
    return InterruptedAfterWrite(kExitOk);
  }

  std::string password;
  if (newFromStdin) {
    // A missing line ends the command here, but an empty line is still a line: it goes on to the
    // password check and is refused there for its length.
    std::optional<std::string> line = ReadStdinLine();
    if (!line) {
      session.Disconnect();
      PrintError("no new password on standard input: nothing was sent");
      return kExitUsage;
    }
    // The assignment makes a second copy, so the original is wiped at once and one copy remains to
    // hand on.
    password = *line;
    Wipe(*line);
  } else {
    ExchangeResult linkFailure = ExchangeResult::Ok;
    std::optional<std::string> typed = AskNewPassword(kind, session.Session(), linkFailure);
    if (!typed) {
      // The order of the three tests matters. The signal comes first, then a failed link, whose
      // exit code comes from the exchange; what is left is a user who entered no usable password.
      if (Interrupted()) {
        session.Disconnect();
        return InterruptedBeforeSending();
      }
      if (linkFailure != ExchangeResult::Ok) return session.Fail(linkFailure);
      session.Disconnect();
      PrintError("no new password entered: nothing was sent");
      return kExitUsage;
    }
    password = *typed;
    Wipe(*typed);
  }
  // The write, the wait and the read-back are one step: a signal meanwhile is answered after
  // the read-back, which tells whether the new password is in force. A text that cannot be the
  // device's password is refused before anything is sent.
  const PasswordOutcome outcome = SetDevicePassword(session.Session(), std::move(password));
  // The tests run from least to most done: text refused with nothing sent, exchange failed with
  // the result perhaps unknown, exchange complete but password unchanged.
  if (outcome.textRefused()) {
    session.Disconnect();
    PrintError(outcome.check == PasswordCheck::WrongLength ? PasswordLengthMessage(kind)
                                                           : PasswordUnsendableMessage(kind));
    return kExitUsage;
  }
  if (!outcome.ok()) {
    const int code = session.Fail(kMsgSerialPortError, ExchangeExitCode(outcome.result));
    // Printed after the link error and only when the new password may have arrived, so the user
    // knows to try both at the next login.
    if (outcome.mayHaveChanged) PrintError(PasswordMayHaveChangedMessage(kind));
    return code;
  }
  session.Disconnect();
  // The exchange went well, but the read-back did not show the new password. That is no link
  // error, so it has its own exit code.
  if (!outcome.changed) {
    PrintError(PasswordNotChangedMessage(kind));
    return InterruptedAfterWrite(kExitNotDone);
  }
  std::printf("%s\n", PasswordChangedMessage(kind).c_str());
  return InterruptedAfterWrite(kExitOk);
}

}  // namespace

// Returns a lasting table by reference, as AllCommands takes its address before copying the
// entries.
const std::vector<Command>& ServiceCommands() {
  static const std::vector<Command> commands = {kBatteryTest, kPanelTest, kPowerOn, kReset,
                                                kDevicePassword};
  return commands;
}

}  // namespace marvolen::cli
