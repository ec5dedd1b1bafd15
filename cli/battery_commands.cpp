// Battery commands: "monitor" prints the battery measurements once per interval,
// "discharge-test" runs the battery autonomy test unattended with its record file, "charge"
// starts, stops or reads the manual charge. They run the same state machines as the window's
// battery dialogs and need the advanced service access level, as the window's actions do.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/bounded_file.h"
#include "base/local_time.h"
#include "cli/cli_common.h"
#include "cli/cli_session.h"
#include "cli/interrupt.h"
#include "cli/json_output.h"
#include "config/record_describe.h"
#include "device/battery_readings.h"
#include "device/discharge_test.h"
#include "device/manual_charge.h"
#include "device/service_commands.h"

namespace marvolen::cli {
namespace {


// Each command checks its arguments, then the access password, and connects after that, so a
// typing mistake never reaches the device. The monitor and the discharge test then loop on a fixed
// time schedule: read, print, check that the output was written, sleep. Signal handlers merely set
// two atomics, which SleepUntil and the loops watch, so stop requests and logouts are sent from
// ordinary code. UnattendedTest gathers the failure exits of the discharge test, since those must
// also stop the test on the device. The charge command sends one request or reads one status and
// leaves.
int RunMonitor(const std::vector<std::string>& args);
int RunDischargeTest(const std::vector<std::string>& args);
int RunChargeAction(const std::vector<std::string>& args);

// A macro and not a constant, because the help texts are put together by joining adjacent string
// literals, which works with literals alone.
#define MARVOLEN_BATTERY_ACCESS_HELP \
    "Needs the advanced service access password (as the window's battery actions): from\n" \
    "--access-password-stdin (first line of standard input; a device password read with\n" \
    "--password-stdin then comes on the second line), else MARVOLEN_ACCESS_PASSWORD, else a\n" \
    "prompt without echo.\n\n"

// The interval's range and default are written here and again in RunMonitor; change them together.
const Command kMonitor = {
    "monitor", "monitor [--interval SECONDS] [--csv FILE [--force]] [--count N] [--json] [...]",
    "print the battery measurements once per interval",
    "Connects and prints, once per interval (default 1 second), the battery voltages Vbat+ and\n"
    "Vbat- (V), the battery currents Ibat+ and Ibat- (A), the output load (%), the battery\n"
    "capacity and the battery time, until interrupted (Ctrl+C, SIGTERM or a hangup end cleanly\n"
    "with a logout) or until N samples were taken.\n"
    "\n"
    "  --interval SECONDS  time between two samples, 0.2 to 3600 (default 1)\n"
    "  --csv FILE          also write the samples to FILE as comma-separated values with a\n"
    "                      header line; every line is written as it is taken. FILE must be a\n"
    "                      regular file; it is created once the device is connected\n"
    "  --force             replace FILE when it exists (otherwise it is refused before\n"
    "                      connecting)\n"
    "  --count N           stop after N samples\n"
    "  --json              print one JSON object per sample, one a line, with no header: time,\n"
    "                      time_iso, vbat_plus_v, vbat_minus_v, ibat_plus_a, ibat_minus_a,\n"
    "                      output_load_percent, battery_capacity, battery_time\n"
    "                      (docs/json.md, \"monitor\")\n"
    "  --access-password-stdin  see below\n"
    "\n"
    "A CSV file or a standard output that cannot be written (a full disk, a file size limit, a\n"
    "closed pipe) ends the command with the file and the system's reason, exit code 9; the\n"
    "file keeps every complete line.\n"
    "\n" MARVOLEN_BATTERY_ACCESS_HELP MARVOLEN_DEVICE_OPTIONS_HELP,
    RunMonitor};

// The defaults named in this text live in RunDischargeTest: "1" for the extra minutes and
// kDefaultStopRetrySeconds for the retry time.
const Command kDischargeTest = {
    "discharge-test",
    "discharge-test [--minutes N] [--extra-minutes M] [--record FILE [--force]] [...] | --stop",
    "run the battery autonomy test unattended (or stop it)",
    "Runs the complete battery discharge test: starts the test on the device, polls it once a\n"
    "second and prints the discharge counter with the measurements, stops the test after N\n"
    "minutes of discharge (without --minutes, or with 0, the test runs until the device ends it)\n"
    "and keeps recording for M extra minutes after the stop (default 1; 0 ends at once).\n"
    "The first Ctrl+C stops the test as the window's Stop button does; a second one ends the\n"
    "extra recording at once. SIGTERM and a hangup of the terminal (SIGHUP) stop the test on\n"
    "the device and end the command at once (exit code 143 or 129). The command ends when the\n"
    "recording ends or when the device ends the test by itself.\n"
    "\n"
    "  --minutes N        discharge time in minutes, 0 to 9999\n"
    "  --extra-minutes M  extra recording time in minutes, 0 to 9999\n"
    "  --record FILE      write every sample to FILE, tab-separated, as the window does; FILE\n"
    "                     must be a regular file; it is created once the device is connected\n"
    "  --force            replace FILE when it exists (otherwise it is refused before\n"
    "                     connecting)\n"
    "  --stop-retry S     after a link failure during the test, keep trying for S seconds to\n"
    "                     reach the device and stop the test (0 to 3600, default 60; one try\n"
    "                     at least)\n"
    "  --stop             stop the battery test the device runs, and nothing else (as after a\n"
    "                     link failure that left it running)\n"
    "  --access-password-stdin  see below\n"
    "\n"
    "The command never leaves the test running without a word: when the record file or the\n"
    "standard output cannot be written (a full disk, a file size limit, a closed pipe), it says\n"
    "so with the file and the system's reason, stops the test on the device and ends with exit\n"
    "code 9; the record file keeps every complete line. When the link fails during the test,\n"
    "it reconnects to send the stop request; if the device cannot be reached it says that the\n"
    "device may still be running the test and how to stop it.\n"
    "\n"
    "Exit code 7 when the device does not run the test within 30 seconds (\"It is not\n"
    "possible to execute the test in this moment!\").\n"
    "\n" MARVOLEN_BATTERY_ACCESS_HELP MARVOLEN_DEVICE_OPTIONS_HELP,
    RunDischargeTest};

// The ranges for voltage, current and hours appear here and in the error message of
// RunChargeAction, while CheckChargeSettings does the checking; the three have to agree.
const Command kCharge = {
    "charge", "charge start --voltage V --current PCT --hours H | stop | status [...]",
    "start, stop or read the manual battery charge",
    "  charge start --voltage V --current PCT --hours H\n"
    "        starts a manual charge: charge voltage 260 to 300 V, current 3 to 50 %, duration\n"
    "        1 to 240 hours; the device runs the charge by itself\n"
    "  charge stop     stops the manual charge\n"
    "  charge status   prints the charge time counter and, while it runs, the voltages and\n"
    "                  currents of the two battery halves\n"
    "\n"
    "  --access-password-stdin  see below\n"
    "\n" MARVOLEN_BATTERY_ACCESS_HELP MARVOLEN_DEVICE_OPTIONS_HELP,
    RunChargeAction};

// ---- Signals ----

std::atomic<int> g_interrupts{0};  // Ctrl+C presses
// Holds the signal's number, 0 while none has come; the number later goes into the exit code.
std::atomic<int> g_endSignal{0};   // SIGTERM or SIGHUP: end at once, leaving the device safe
// The handlers do nothing but an atomic operation, because printing or talking to the device is
// not allowed inside a signal handler. The loops notice the change at their next check.
void OnInterrupt(int) { g_interrupts.fetch_add(1); }
void OnEndSignal(int signal) { g_endSignal.store(signal); }

// While a battery command runs: Ctrl+C is counted, SIGTERM and SIGHUP (a service stop, a
// terminal that hung up) ask for the end, and SIGPIPE is ignored, so that an output whose reader
// went away is a write error the command reports instead of the end of the process with the
// test running on the device.
class BatterySignalGuard {
 public:
  BatterySignalGuard() {
    // Cleared before the handlers go in. The other way round, a signal that arrives between the
    // two steps would be lost.
    g_interrupts = 0;
    g_endSignal = 0;
    // Zero flags mean no SA_RESTART, so a blocking system call may come back with EINTR when one
    // of these signals arrives.
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInt_);
    sa.sa_handler = OnEndSignal;
    sigaction(SIGTERM, &sa, &oldTerm_);
    sigaction(SIGHUP, &sa, &oldHup_);
    sa.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &sa, &oldPipe_);
  }
  ~BatterySignalGuard() {
    // Puts back what was in force before the command, not the system default.
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    sigaction(SIGHUP, &oldHup_, nullptr);
    sigaction(SIGPIPE, &oldPipe_, nullptr);
  }

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
  struct sigaction oldHup_ {};
  struct sigaction oldPipe_ {};
};

const char* SignalName(int signal) {
  return signal == SIGHUP ? "SIGHUP" : signal == SIGTERM ? "SIGTERM" : "a signal";
}

using Clock = std::chrono::steady_clock;

// Sleeps until `until` in short steps; false when interrupted (more Ctrl+C presses than `seen`,
// or an end signal).
bool SleepUntil(Clock::time_point until, int seen) {
  // The caller passes the number of presses it has already dealt with, so an old Ctrl+C does not
  // cut short a new sleep. An end signal has no such count and interrupts every sleep from then
  // on.
  auto interrupted = [seen] { return g_interrupts.load() > seen || g_endSignal.load() != 0; };
  while (Clock::now() < until) {
    if (interrupted()) return false;
    const auto left = until - Clock::now();
    // Steps of at most 50 ms bound the delay before a signal is noticed. The smaller of the two
    // times is taken so that the last step does not run past the deadline: with 20 ms left it
    // sleeps for 20.
    std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(50)));
  }
  // Asked once more, for a signal that came during the last step or when the deadline had already
  // passed and the loop did not run.
  return !interrupted();
}

Exchanger SessionExchanger(CliSession& session) {
  // The session is captured by reference, so the returned function must not outlive it. Callers
  // declare the session first and the object that holds this function after it.
  return [&session](const Frame& request, std::size_t expected) {
    return session.Session().Exchange(request, expected);
  };
}

// Takes the table by value and extends that copy, so that the commands share one spelling of the
// option that they later look up for RequireAccessLevel.
std::vector<OptionSpec> WithAccessOption(std::vector<OptionSpec> table) {
  table.push_back({kAccessPasswordStdinOption});
  return table;
}

std::string Stamp(const std::tm& t) {
  char text[40];
  // tm_mon counts from 0 and tm_year from 1900: day 5, month 4, year 124 at 9:08:07 gives
  // "05/05/2024 09:08:07". These 19 characters are the width of the monitor's time column.
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1,
                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// An output file given on the command line (--csv, --record), checked before connecting: an
// existing file is replaced only with --force, and only a regular file in a folder that takes
// it is written. -1 when it may be created after the connection, else the exit code after the
// message.
int CheckOutputFile(const std::string& path, bool force) {
  if (!force && PathExists(path)) {
    PrintError(PrintableText(path) + ": File already exist! Use --force to replace it.");
    return kExitFileError;
  }
  // Asked with --force too, since that option permits replacing a file but does not make an
  // unsuitable target writable. An empty text means that no problem was found.
  if (const std::string problem = StreamTargetProblem(path); !problem.empty()) {
    PrintError("cannot write '" + PrintableText(path) + "': " + problem);
    return kExitFileError;
  }
  return -1;
}

std::string CannotWrite(const std::string& path, const std::string& why) {
  return "cannot write '" + PrintableText(path) + "': " + why;
}

// Standard output carries the results: false when what was printed since the last call could
// not be written (a full disk, a closed pipe, a terminal that hung up), with the reason.
bool ResultsWritten(std::string& why) {
  // The flush forces buffered text out, so a full disk shows up at this sample and not at exit.
  // ferror also catches a failure from an earlier printf that had to empty the buffer itself.
  // Callers set errno to 0 before printing, so that an old error is not given as the reason.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  why = std::string("standard output: ") + (errno != 0 ? std::strerror(errno) : "write error");
  return false;
}

// ---- monitor ----

// A measurement to the tenth the text shows, as a number.
double Tenths(float value) { return std::round(static_cast<double>(value) * 10.0) / 10.0; }

// One sample of the monitor as its JSON object.
Json SampleJson(const std::tm& local, const MonitorSample& sample) {
  char iso[80];
  // Local time without a zone offset, taken from the same tm as the "time" field, so the two
  // cannot differ.
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  Json out;
  out["time"] = Stamp(local);
  out["time_iso"] = iso;
  // Rounded as a double, because a float widened as it stands would show stray digits in the JSON.
  // For example 273.46 becomes 2734.6, then 2735, then 273.5.
  out["vbat_plus_v"] = Tenths(sample.battery.vbatPlus);
  out["vbat_minus_v"] = Tenths(sample.battery.vbatMinus);
  out["ibat_plus_a"] = Tenths(sample.battery.ibatPlus);
  out["ibat_minus_a"] = Tenths(sample.battery.ibatMinus);
  out["output_load_percent"] = Tenths(sample.status.load);
  out["battery_capacity"] = sample.status.capacity;
  out["battery_time"] = sample.status.batteryTime;
  return out;
}

int RunMonitor(const std::vector<std::string>& args) {
  DeviceOptions options;
  ParsedArgs parsed;
  // As in the other commands, a code of 0 or more ends the command here. An entry with true in the
  // table takes a value; the others are plain switches.
  if (const int code = ParseDeviceCommand(
          kMonitor, args,
          WithAccessOption({{"--interval", true}, {"--csv", true}, {"--count", true}, {"--force"},
                            {kJsonOption}}),
          false, options, parsed);
      code >= 0)
    return code;
  double interval = 1.0;
  if (parsed.Has("--interval")) {
    const std::string text = parsed.Value("--interval");
    char* end = nullptr;
    interval = std::strtod(text.c_str(), &end);
    // The end pointer refuses trailing text such as "1.5s". The lower limit is written as a
    // negated comparison because strtod accepts "nan", for which every ordered comparison is
    // false; a plain "less than 0.2" would let it through.
    if (text.empty() || *end != '\0' || !(interval >= 0.2) || interval > 3600)
      return UsageError(kMonitor, "--interval must be a number of seconds from 0.2 to 3600");
  }
  // Zero stands for no limit. A user cannot ask for it by number, since ParseInt is given 1 as the
  // lowest value.
  int count = 0;
  if (parsed.Has("--count") && !ParseInt(parsed.Value("--count"), 1, 100000000, count))
    return UsageError(kMonitor, "--count must be a whole number from 1");
  const std::string csvPath = parsed.Value("--csv");
  // Past this line an empty csvPath means that --csv was not given, and the code below relies on
  // that.
  if (parsed.Has("--csv") && csvPath.empty()) return UsageError(kMonitor, "--csv needs a file name");
  if (!parsed.Has("--csv") && parsed.Has("--force")) return UsageError(kMonitor, "--force goes with --csv");
  if (!csvPath.empty())
    if (const int code = CheckOutputFile(csvPath, parsed.Has("--force")); code >= 0) return code;
  // Comes after the argument and file checks, so that nobody types a password for a command that
  // is going to be refused anyway.
  if (const int code = RequireAccessLevel(CommandId::Monitor, parsed.Has(kAccessPasswordStdinOption));
      code >= 0)
    return code;

  StartDiagnostics(options);
  CliSession session(options);
  if (const int code = session.Connect(); code != kExitOk) return code;
  // The file is created only now: a port that cannot be reached leaves an old file as it was.
  RecordFile csv;
  // The header is written right after the opening, so a file that opens but takes no data fails
  // here, before the first sample. Either failure leaves its reason in csv.Error().
  if (!csvPath.empty() &&
      (!csv.Open(csvPath) || !csv.Write("Date,Time,Vbat+,Vbat-,Ibat+,Ibat-,OutLoad,BatCap,BatTime\n"))) {
    session.Disconnect();
    PrintError(PrintableText(csvPath) + ": " + kMsgCannotOpenFile + " (" + csv.Error() + ")");
    return kExitFileError;
  }

  // Installed after the connection, with the counters at zero. Until this point the earlier signal
  // handling stays in force.
  BatterySignalGuard guard;
  const bool json = parsed.Has(kJsonOption);
  errno = 0;
  if (!json)
    std::printf("%-19s  %6s  %6s  %5s  %5s  %6s  %6s  %7s\n", "Time", "Vbat+", "Vbat-", "Ibat+",
                "Ibat-", "Load", "BatCap", "BatTime");
  std::string why;
  // For output failures, while the link still works: log out first, then say why. Link failures go
  // through session.Fail instead.
  auto fail = [&session](const std::string& message) {
    session.Disconnect();
    PrintError(message);
    return static_cast<int>(kExitFileError);
  };
  if (!ResultsWritten(why)) return fail(why);
  // The schedule starts here and advances by whole intervals, so the time a reading takes does not
  // add up: with an interval of 1 s and a reading of 0.3 s the sleep is 0.7 s. After a reading
  // longer than the interval the deadline is already past, and samples follow without a pause
  // until the schedule is caught up.
  auto next = Clock::now();
  for (int taken = 0; count == 0 || taken < count; ++taken) {
    const MonitorSample sample = ReadMonitorSample(session.Session());
    if (!sample.ok()) return session.Fail(sample.result);
    const BatteryMeasurements& b = sample.battery;
    const OutputStatus& s = sample.status;
    // Taken once per sample, so that the screen or JSON line and the CSV line carry the same time.
    const std::tm local = LocalTimeNow();
    errno = 0;
    if (json) {
      PrintJson(SampleJson(local, sample));
    } else {
      std::printf("%-19s  %6.1f  %6.1f  %5.1f  %5.1f  %6.1f  %6d  %7d\n", Stamp(local).c_str(),
                  static_cast<double>(b.vbatPlus), static_cast<double>(b.vbatMinus),
                  static_cast<double>(b.ibatPlus), static_cast<double>(b.ibatMinus),
                  static_cast<double>(s.load), s.capacity, s.batteryTime);
    }
    // Checked before the CSV line is written: when standard output fails, this sample does not
    // reach the file.
    if (!ResultsWritten(why)) return fail(why);
    if (csv.IsOpen()) {
      char line[160];
      std::snprintf(line, sizeof line, "%02d/%02d/%04d,%02d:%02d:%02d,%.1f,%.1f,%.1f,%.1f,%.1f,%d,%d\n",
                    local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour,
                    local.tm_min, local.tm_sec, static_cast<double>(b.vbatPlus),
                    static_cast<double>(b.vbatMinus), static_cast<double>(b.ibatPlus),
                    static_cast<double>(b.ibatMinus), static_cast<double>(s.load), s.capacity,
                    s.batteryTime);
      if (!csv.Write(line)) {
        csv.Close();
        return fail(CannotWrite(csvPath, csv.Error()) + "; monitoring stopped");
      }
    }
    // Leaves before the sleep. The loop condition would end the run as well, but only after one
    // more interval; with --count 1 and an interval of 3600 s that would be an hour.
    if (count != 0 && taken + 1 >= count) break;
    next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
    // Zero presses seen, so the first Ctrl+C ends the loop. An interruption takes the normal way
    // out below, with the logout and exit code 0 unless closing the file fails.
    if (!SleepUntil(next, 0)) break;
  }
  session.Disconnect();
  // Closing can still report a write error, so its result decides the exit code even when each
  // line seemed to be written.
  if (!csv.Close()) {
    PrintError(CannotWrite(csvPath, csv.Error()));
    return kExitFileError;
  }
  return kExitOk;
}

// ---- discharge-test ----

constexpr int kDefaultStopRetrySeconds = 60;

// The command's one test on one connection, and how it ends when something goes wrong: the
// device is always left either with its test stopped or with a plain word that it may still
// be running it.
class UnattendedTest {
 public:
  UnattendedTest(CliSession& session, DischargeTest& test, int retrySeconds)
      : session_(session), test_(test), retrySeconds_(retrySeconds) {}

  // A link error: disconnect and its message; when the device may still be running the test,
  // reconnect (for the retry time) and send the stop request. Returns the failure's exit code.
  int LinkFailure(ExchangeResult failure) {
    // The code of the first failure is kept and returned whatever the tries to stop the test
    // bring, so a script sees why the command ended.
    const int code = session_.Fail(failure);
    if (test_.TestMayStillRun()) StopAfterLinkFailure();
    return code;
  }

  // Ends at once for `why` (already said, or said here when not empty): the stop request when
  // the device may run the test, the recording closed, the logout. Returns `code`.
  int EndNow(const std::string& why, int code) {
    if (!why.empty()) PrintError(why);
    // Read before Abort, which may change the state that this answer comes from.
    const bool stopping = test_.TestStarted();
    // When the stop request itself fails, LinkFailure takes over with its reconnection, but the
    // caller's code is still returned: a full disk remains a file error even if the link breaks
    // afterwards.
    if (const ExchangeResult r = test_.Abort(); r != ExchangeResult::Ok) {
      LinkFailure(r);
      return code;
    }
    session_.Disconnect();
    if (stopping) PrintError("the battery test was stopped on the device");
    return code;
  }

 private:
  void StopAfterLinkFailure() {
    PrintError(std::string(kMsgTestMayStillRun) + " Trying to reach it to stop the test (for up to " +
               std::to_string(retrySeconds_) + " s) ...");
    const auto deadline = Clock::now() + std::chrono::seconds(retrySeconds_);
    // Presses made before this point do not count, so the Ctrl+C that was stopping the test does
    // not also cancel the tries; a new one does. The end signals are not looked at here, so after
    // a SIGTERM the tries may go on until the deadline.
    const int seen = g_interrupts.load();
    // The deadline is tested at the bottom, so even a retry time of 0 gives one try.
    for (;;) {
      if (session_.Reconnect()) {
        const ExchangeResult r = StopBatteryTest(session_.Session());
        // Disconnects whether or not the stop request went through, so that the next try starts
        // from a closed link.
        session_.Disconnect();
        if (r == ExchangeResult::Ok) {
          PrintError("the battery test was stopped on the device");
          return;
        }
      }
      // Ctrl+C gives up the tries; a pause between them lets a replugged adapter settle.
      const auto pause = std::min(deadline, Clock::now() + std::chrono::seconds(2));
      // The pause is 2 s or what is left until the deadline, whichever is shorter. With 1 s left
      // it waits that second and then gives up without another try.
      while (Clock::now() < pause && g_interrupts.load() == seen)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (Clock::now() >= deadline || g_interrupts.load() != seen) break;
    }
    PrintError(std::string(kMsgTestMayStillRun) +
               " Stop it with \"marvolen-cli discharge-test --stop\" (and the same --port) once the "
               "device can be reached, or on the device itself.");
  }

  CliSession& session_;
  DischargeTest& test_;
  int retrySeconds_;
};

int RunDischargeTest(const std::vector<std::string>& args) {
  DeviceOptions options;
  ParsedArgs parsed;
  if (const int code = ParseDeviceCommand(
          kDischargeTest, args,
          WithAccessOption({{"--minutes", true}, {"--extra-minutes", true}, {"--record", true},
                            {"--force"}, {"--stop-retry", true}, {"--stop"}}),
          false, options, parsed);
      code >= 0)
    return code;
  // A separate short path: it creates no DischargeTest and no record file, as it has to work when
  // an earlier run of the program left the test going. Options of a normal run are refused, not
  // ignored.
  if (parsed.Has("--stop")) {
    for (const char* other : {"--minutes", "--extra-minutes", "--record", "--force", "--stop-retry"})
      if (parsed.Has(other))
        return UsageError(kDischargeTest, std::string(other) + " does not go with --stop");
    if (const int code =
            RequireAccessLevel(CommandId::DischargeTest, parsed.Has(kAccessPasswordStdinOption));
        code >= 0)
      return code;
    StartDiagnostics(options);
    CliSession session(options);
    if (const int code = session.Connect(); code != kExitOk) return code;
    return StopDeviceBatteryTest(session);
  }
  // An empty optional means an invalid entry. Zero is a valid time and stands for a test without a
  // time limit, so test the optional itself and not its value.
  const std::optional<int> minutes = DischargeMinutesOf(parsed.Value("--minutes"));
  if (!minutes) return UsageError(kDischargeTest, kMsgDischargeTimeInvalid);
  // The second argument is the text used when the option is absent, so the default goes through
  // the same check as typed input. The result is in milliseconds.
  const std::optional<int> extraMs = ExtraRecordingMsOf(parsed.Value("--extra-minutes", "1"));
  if (!extraMs) return UsageError(kDischargeTest, kMsgRecTimeInvalid);
  int retrySeconds = kDefaultStopRetrySeconds;
  if (parsed.Has("--stop-retry") && !ParseInt(parsed.Value("--stop-retry"), 0, 3600, retrySeconds))
    return UsageError(kDischargeTest, "--stop-retry must be a whole number of seconds from 0 to 3600");
  const std::string record = parsed.Value("--record");
  if (parsed.Has("--record")) {
    if (record.empty()) return UsageError(kDischargeTest, "--record needs a file name");
    if (const int code = CheckOutputFile(record, parsed.Has("--force")); code >= 0) return code;
  } else if (parsed.Has("--force")) {
    return UsageError(kDischargeTest, "--force goes with --record");
  }
  if (const int code = RequireAccessLevel(CommandId::DischargeTest, parsed.Has(kAccessPasswordStdinOption));
      code >= 0)
    return code;
  StartDiagnostics(options);
  CliSession session(options);
  session.KeepPasswordForReconnect();  // to stop the test after a link failure
  if (const int code = session.Connect(); code != kExitOk) return code;

  // Holds a reference to the session through its exchanger, so it must be declared after it.
  DischargeTest test(SessionExchanger(session));
  // A series other than 0 selects the single-side layout. This needs the connected session, and is
  // set with the times below before the test starts.
  test.SetSingleSide(session.Session().ModelSeries() != 0);
  test.SetDischargeMinutes(*minutes);
  test.SetExtraRecordingMs(*extraMs);
  test.Show();
  // The record file is created only now: a port that cannot be reached leaves an old file as
  // it was.
  if (!record.empty() && !test.OpenRecord(record)) {
    session.Disconnect();
    PrintError(PrintableText(record) + ": " + kMsgCannotOpenFile + " (" + test.RecordError() + ")");
    return kExitFileError;
  }
  // Must stand before Start: from the first request on, a signal with its default action would end
  // the process and leave the test running on the device.
  BatterySignalGuard guard;
  UnattendedTest unattended(session, test, retrySeconds);
  // A failed exchange does not prove that the device missed the request, as the reply alone may
  // have been lost. LinkFailure therefore asks the test whether it may be running.
  if (const ExchangeResult r = test.Start(); r != ExchangeResult::Ok) return unattended.LinkFailure(r);
  errno = 0;
  std::printf("Battery autonomy test started (%s layout)%s\n",
              test.SingleSide() ? "single-side" : "two-side",
              record.empty() ? "" : (", recording to " + PrintableText(record)).c_str());
  std::string why;
  if (!ResultsWritten(why)) return unattended.EndNow(why, kExitFileError);

  // The number of presses already handled. It is compared with g_interrupts here and in
  // SleepUntil, so one press acts once.
  int seen = 0;
  auto next = Clock::now();
  // Stays empty until the extra recording starts, then holds its fixed end.
  std::optional<Clock::time_point> recordingEnds;
  bool warned = false;
  // The order within a pass matters: end signal, Ctrl+C, end of polling, sleep, end of recording,
  // and then one poll of the device. A signal that breaks the sleep is thus handled before
  // anything more is asked of the device.
  for (;;) {
    // The exit code follows the shell's convention of 128 plus the signal number: 143 for SIGTERM
    // (15) and 129 for SIGHUP (1).
    if (const int signal = g_endSignal.load(); signal != 0)
      return unattended.EndNow(std::string("ended by ") + SignalName(signal), 128 + signal);
    // Ctrl+C: stop as the Stop button does (a second one ends the extra recording). A test that
    // is still about to start is cancelled on the device, since nobody watches it afterwards.
    if (g_interrupts.load() > seen) {
      // Takes over the whole count, so two presses that arrive before this check act as one and do
      // not skip the extra recording.
      seen = g_interrupts.load();
      ExchangeResult r = ExchangeResult::Ok;
      if (test.Status() == DischargeStatus::Recording) {
        // Ends the extra recording early by reporting its timer as elapsed, the same call as when
        // the time really is up. A false result means that the record file could not be written.
        if (!test.RecordingTimerElapsed())
          return unattended.EndNow(CannotWrite(record, test.RecordError()), kExitFileError);
      } else if (test.Status() == DischargeStatus::Waiting) {
        r = test.Abort();
      } else {
        r = test.Stop();
      }
      if (r != ExchangeResult::Ok) return unattended.LinkFailure(r);
      errno = 0;
      std::printf("Stopped by the operator: %s\n", DischargeStatusText(test.Status()));
      if (!ResultsWritten(why)) return unattended.EndNow(why, kExitFileError);
    }
    // Placed after the Ctrl+C handling, so that a press which ends the polling leaves the loop in
    // the same pass, without another sleep or poll.
    if (!test.Polling()) break;
    // The timer may have been started by a press above or by the last Tick; both are noticed here.
    // Because the end is set just once, later passes do not push it back.
    if (test.RecordingTimerRunning() && !recordingEnds)
      recordingEnds = Clock::now() + std::chrono::milliseconds(test.RecordingIntervalMs());
    next += std::chrono::seconds(1);
    // Wakes at the earlier of the two times: with the next poll due at 61.0 s and the recording
    // ending at 60.4 s it wakes at 60.4 s.
    const Clock::time_point wake = recordingEnds && *recordingEnds < next ? *recordingEnds : next;
    // Goes back to the top to handle the signal without polling. The poll time then moves on by
    // another second, so the interrupted poll is left out and not made up for.
    if (!SleepUntil(wake, seen)) continue;
    if (recordingEnds && Clock::now() >= *recordingEnds) {
      if (!test.RecordingTimerElapsed())
        return unattended.EndNow(CannotWrite(record, test.RecordError()), kExitFileError);
      break;
    }
    // One poll: it reads the device, moves the state machine on and writes the record line. The
    // flags in its result are handled below, a link failure first because the sample means nothing
    // after one.
    const DischargeTickResult r = test.Tick();
    if (r.failure != ExchangeResult::Ok) return unattended.LinkFailure(r.failure);
    // The line below takes the voltages and the load from the sample, but the currents from
    // r.point.
    const BatteryMeasurements& b = r.sample.battery;
    errno = 0;
    std::printf("%s  %-9s  Vbat+ %.1f V  Vbat- %.1f V  Ibat+ %.1f A  Ibat- %.1f A  load %.1f %%\n",
                test.CounterText().c_str(), DischargeStatusText(test.Status()),
                static_cast<double>(b.vbatPlus), static_cast<double>(b.vbatMinus),
                static_cast<double>(r.point.ibatPlus), static_cast<double>(r.point.ibatMinus),
                static_cast<double>(r.sample.output.load));
    // Nobody would see the test any more, so a dead output ends it on the device as well.
    if (!ResultsWritten(why)) return unattended.EndNow(why, kExitFileError);
    if (r.recordFailed)
      return unattended.EndNow(CannotWrite(record, test.RecordError()) + "; recording stopped",
                               kExitFileError);
    // The text stays set in the test object; without the flag it would be printed again every
    // second.
    if (!test.Warning().empty() && !warned) {
      PrintError(test.Warning());
      warned = true;
    }
    // The device did not begin the test in time. kExitLoginTimeout is reused as the exit code for
    // this, so changing that constant also affects what the help promises for this case.
    if (r.timedOut) {
      session.Disconnect();
      PrintError(kMsgTestNotPossible);
      return kExitLoginTimeout;
    }
    if (r.deviceEnded) {
      std::printf("The device ended the test\n");
      break;
    }
  }
  // The loop's normal exits meet here: the polling ended, the recording time ran out, or the
  // device ended the test. With the session closed, an output failure below needs no more than its
  // message and exit code.
  session.Disconnect();
  errno = 0;
  std::printf("Battery autonomy test ended\n");
  if (!ResultsWritten(why)) {
    PrintError(why);
    return kExitFileError;
  }
  return kExitOk;
}

// ---- charge ----

int RunChargeAction(const std::vector<std::string>& args) {
  // rfind with position 0 looks at the start of the text alone, so this refuses an option in place
  // of the action: the action has to come first.
  if (args.empty() || args[0].rfind("--", 0) == 0)
    return UsageError(kCharge, "say start, stop or status");
  const std::string action = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  DeviceOptions options;
  ParsedArgs parsed;
  const bool start = action == "start";
  if (!start && action != "stop" && action != "status")
    return UsageError(kCharge, "say start, stop or status");
  std::vector<OptionSpec> extra;
  // These options enter the table for start alone, so stop and status do not know them.
  if (start) extra = {{"--voltage", true}, {"--current", true}, {"--hours", true}};
  if (const int code = ParseDeviceCommand(kCharge, rest, WithAccessOption(extra), false, options, parsed);
      code >= 0)
    return code;
  ChargeSettings settings;
  if (start) {
    // Fills settings from the three texts; they are used only after an Ok result, and a refusal
    // comes before the password and the connection.
    const ChargeSettingsCheck check = CheckChargeSettings(
        parsed.Value("--voltage"), parsed.Value("--current"), parsed.Value("--hours"), settings);
    if (check != ChargeSettingsCheck::Ok) {
      PrintError(std::string(ChargeSettingsMessage(check)) +
                 " (voltage 260 to 300 V, current 3 to 50 %, hours 1 to 240)");
      return kExitUsage;
    }
  }
  if (const int code = RequireAccessLevel(CommandId::ManualCharge, parsed.Has(kAccessPasswordStdinOption));
      code >= 0)
    return code;
  StartDiagnostics(options);
  // Start and stop change the device: a signal meanwhile is answered after the request in
  // flight, with a line that says whether the change was sent.
  std::optional<InterruptGuard> interrupts;
  // Left empty for status, which changes nothing. Unlike the guard of the two long commands, this
  // one is in place before connecting, so a signal during the login is remembered.
  if (action != "status") interrupts.emplace();
  CliSession session(options);
  // With a signal pending, the interruption is reported in place of the connection error, as no
  // change has been sent yet.
  if (const int code = session.Connect(); code != kExitOk)
    return Interrupted() ? InterruptedBeforeSending() : code;
  ManualCharge charge(SessionExchanger(session));
  charge.Show();
  // The last point at which a signal can prevent the change. One that comes later is answered by
  // InterruptedAfterWrite, once the request has been made.
  if (action != "status" && Interrupted()) {
    session.Disconnect();
    return InterruptedBeforeSending();
  }
  if (start) {
    if (const ExchangeResult r = charge.Start(settings); r != ExchangeResult::Ok) return session.Fail(r);
    session.Disconnect();
    std::printf("Manual charge started: %d V, %d %%, %d h\n", settings.volts, settings.percent,
                settings.hours);
    // Puts the result line out before InterruptedAfterWrite can add its own. The code passed to it
    // is the one for a run without a signal.
    std::fflush(stdout);
    return InterruptedAfterWrite(kExitOk);
  }
  if (action == "stop") {
    if (const ExchangeResult r = charge.Stop(); r != ExchangeResult::Ok) return session.Fail(r);
    session.Disconnect();
    std::printf("Manual charge stopped\n");
    std::fflush(stdout);
    return InterruptedAfterWrite(kExitOk);
  }
  // A single reading and no loop. It must come before the counter and status are printed, since
  // those are read from the object it updates.
  const ChargeTickResult r = charge.Tick();
  if (r.failure != ExchangeResult::Ok) return session.Fail(r.failure);
  session.Disconnect();
  std::printf("Counter: %s\n", charge.CounterText().c_str());
  std::printf("Status: %s\n", ChargeStatusText(charge.Status()));
  // The measurements are printed only when this reading took them; otherwise the counter and the
  // status stand alone.
  if (r.measured) {
    std::printf("Vbat+: %.1f V\nIbat+: %.1f A\nVbat-: %.1f V\nIbat-: %.1f A\n",
                static_cast<double>(r.battery.vbatPlus), static_cast<double>(r.battery.ibatPlus),
                static_cast<double>(r.battery.vbatMinus), static_cast<double>(r.battery.ibatMinus));
  }
  return kExitOk;
}

}  // namespace

const std::vector<Command>& BatteryCommands() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<Command> commands = {kMonitor, kDischargeTest, kCharge};
  return commands;
}

}  // namespace marvolen::cli
