// Battery commands: "monitor" prints the battery measurements once per interval,
// "discharge-test" runs the battery autonomy test unattended with its record file, "charge"
// starts, stops or reads the manual charge. They run the same state machines as the window's
// battery dialogs and need the advanced service access level, as the window's actions do.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "cli/cli_common.h"
#include "cli/cli_session.h"
#include "config/record_describe.h"
#include "device/battery_readings.h"
#include "device/discharge_test.h"
#include "device/manual_charge.h"

namespace marvolen::cli {
namespace {

constexpr int kBatteryAccessLevel = 2;

int RunMonitor(const std::vector<std::string>& args);
int RunDischargeTest(const std::vector<std::string>& args);
int RunChargeAction(const std::vector<std::string>& args);

#define MARVOLEN_BATTERY_ACCESS_HELP \
    "Needs the advanced service access password (as the window's battery actions): from\n" \
    "--access-password-stdin (first line of standard input; a device password read with\n" \
    "--password-stdin then comes on the second line), else MARVOLEN_ACCESS_PASSWORD, else a\n" \
    "prompt without echo.\n\n"

const Command kMonitor = {
    "monitor", "monitor [--interval SECONDS] [--csv FILE] [--count N] [...]",
    "print the battery measurements once per interval",
    "Connects and prints, once per interval (default 1 second), the battery voltages Vbat+ and\n"
    "Vbat- (V), the battery currents Ibat+ and Ibat- (A), the output load (%), the battery\n"
    "capacity and the battery time, until interrupted (Ctrl+C ends cleanly with a logout) or\n"
    "until N samples were taken.\n"
    "\n"
    "  --interval SECONDS  time between two samples, 0.2 to 3600 (default 1)\n"
    "  --csv FILE          also write the samples to FILE as comma-separated values with a\n"
    "                      header line (replaced when it exists); every line is flushed\n"
    "  --count N           stop after N samples\n"
    "  --access-password-stdin  see below\n"
    "\n" MARVOLEN_BATTERY_ACCESS_HELP MARVOLEN_DEVICE_OPTIONS_HELP,
    RunMonitor};

const Command kDischargeTest = {
    "discharge-test", "discharge-test [--minutes N] [--extra-minutes M] [--record FILE] [...]",
    "run the battery autonomy test unattended",
    "Runs the complete battery discharge test: starts the test on the device, polls it once a\n"
    "second and prints the discharge counter with the measurements, stops the test after N\n"
    "minutes of discharge (without --minutes, or with 0, the test runs until the device ends it)\n"
    "and keeps recording for M extra minutes after the stop (default 1; 0 ends at once).\n"
    "The first Ctrl+C stops the test as the window's Stop button does; a second one ends the\n"
    "extra recording at once. The command ends when the recording ends or when the device ends\n"
    "the test by itself.\n"
    "\n"
    "  --minutes N        discharge time in minutes, 0 to 9999\n"
    "  --extra-minutes M  extra recording time in minutes, 0 to 9999\n"
    "  --record FILE      write every sample to FILE, tab-separated, as the window does\n"
    "  --force            replace FILE when it exists\n"
    "  --access-password-stdin  see below\n"
    "\n"
    "Exit code 7 when the device does not run the test within 30 seconds (\"It is not\n"
    "possible to execute the test in this moment!\").\n"
    "\n" MARVOLEN_BATTERY_ACCESS_HELP MARVOLEN_DEVICE_OPTIONS_HELP,
    RunDischargeTest};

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

// ---- Ctrl+C ----

std::atomic<int> g_interrupts{0};
void OnInterrupt(int) { g_interrupts.fetch_add(1); }

class InterruptGuard {
 public:
  InterruptGuard() {
    g_interrupts = 0;
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &oldInt_);
    sigaction(SIGTERM, &sa, &oldTerm_);
  }
  ~InterruptGuard() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
  }

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

using Clock = std::chrono::steady_clock;

// Sleeps until `until` in short steps; false when interrupted (more interrupts than `seen`).
bool SleepUntil(Clock::time_point until, int seen) {
  while (Clock::now() < until) {
    if (g_interrupts.load() > seen) return false;
    const auto left = until - Clock::now();
    std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(50)));
  }
  return g_interrupts.load() <= seen;
}

Exchanger SessionExchanger(CliSession& session) {
  return [&session](const Frame& request, std::size_t expected) {
    return session.Session().Exchange(request, expected);
  };
}

std::vector<OptionSpec> WithAccessOption(std::vector<OptionSpec> table) {
  table.push_back({kAccessPasswordStdinOption});
  return table;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string Stamp(const std::tm& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1,
                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

// ---- monitor ----

int RunMonitor(const std::vector<std::string>& args) {
  DeviceOptions options;
  ParsedArgs parsed;
  if (const int code = ParseDeviceCommand(
          kMonitor, args, WithAccessOption({{"--interval", true}, {"--csv", true}, {"--count", true}}),
          false, options, parsed);
      code >= 0)
    return code;
  double interval = 1.0;
  if (parsed.Has("--interval")) {
    const std::string text = parsed.Value("--interval");
    char* end = nullptr;
    interval = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(interval >= 0.2) || interval > 3600)
      return UsageError(kMonitor, "--interval must be a number of seconds from 0.2 to 3600");
  }
  int count = 0;
  if (parsed.Has("--count") && !ParseInt(parsed.Value("--count"), 1, 100000000, count))
    return UsageError(kMonitor, "--count must be a whole number from 1");
  if (const int code = RequireAccessLevel(kBatteryAccessLevel, parsed.Has(kAccessPasswordStdinOption));
      code >= 0)
    return code;

  RecordFile csv;
  if (parsed.Has("--csv")) {
    const std::string path = parsed.Value("--csv");
    if (!csv.Open(path)) {
      PrintError(PrintableText(path) + ": Cannot open file!");
      return kExitFileError;
    }
    csv.Write("Date,Time,Vbat+,Vbat-,Ibat+,Ibat-,OutLoad,BatCap,BatTime\n");
  }
  StartDiagnostics(options);
  CliSession session(options);
  if (const int code = session.Connect(); code != kExitOk) return code;

  InterruptGuard guard;
  std::printf("%-19s  %6s  %6s  %5s  %5s  %6s  %6s  %7s\n", "Time", "Vbat+", "Vbat-", "Ibat+",
              "Ibat-", "Load", "BatCap", "BatTime");
  std::fflush(stdout);
  auto next = Clock::now();
  for (int taken = 0; count == 0 || taken < count; ++taken) {
    const ExchangeOutcome ds = session.Session().Exchange(RequestDS(), kMeasurementReplyBytes);
    if (!ds.ok()) return session.Fail(ds.result);
    const ExchangeOutcome rs = session.Session().Exchange(RequestRS(), kStatusReplyBytes);
    if (!rs.ok()) return session.Fail(rs.result);
    const BatteryMeasurements b = DecodeMeasurements(ds.reply.data(), ds.reply.size());
    const OutputStatus s = DecodeOutputStatus(rs.reply.data(), rs.reply.size());
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::printf("%-19s  %6.1f  %6.1f  %5.1f  %5.1f  %6.1f  %6d  %7d\n", Stamp(local).c_str(),
                static_cast<double>(b.vbatPlus), static_cast<double>(b.vbatMinus),
                static_cast<double>(b.ibatPlus), static_cast<double>(b.ibatMinus),
                static_cast<double>(s.load), s.capacity, s.batteryTime);
    std::fflush(stdout);
    if (csv.IsOpen()) {
      char line[160];
      std::snprintf(line, sizeof line, "%02d/%02d/%04d,%02d:%02d:%02d,%.1f,%.1f,%.1f,%.1f,%.1f,%d,%d\n",
                    local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, local.tm_hour,
                    local.tm_min, local.tm_sec, static_cast<double>(b.vbatPlus),
                    static_cast<double>(b.vbatMinus), static_cast<double>(b.ibatPlus),
                    static_cast<double>(b.ibatMinus), static_cast<double>(s.load), s.capacity,
                    s.batteryTime);
      if (!csv.Write(line)) {
        session.Disconnect();
        PrintError("cannot write the CSV file");
        return kExitFileError;
      }
    }
    if (count != 0 && taken + 1 >= count) break;
    next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(interval));
    if (!SleepUntil(next, 0)) break;
  }
  csv.Close();
  session.Disconnect();
  return kExitOk;
}

// ---- discharge-test ----

int RunDischargeTest(const std::vector<std::string>& args) {
  DeviceOptions options;
  ParsedArgs parsed;
  if (const int code = ParseDeviceCommand(
          kDischargeTest, args,
          WithAccessOption({{"--minutes", true}, {"--extra-minutes", true}, {"--record", true}, {"--force"}}),
          false, options, parsed);
      code >= 0)
    return code;
  const std::optional<int> minutes = DischargeMinutesOf(parsed.Value("--minutes"));
  if (!minutes) return UsageError(kDischargeTest, kMsgDischargeTimeInvalid);
  const std::optional<int> extraMs = ExtraRecordingMsOf(parsed.Value("--extra-minutes", "1"));
  if (!extraMs) return UsageError(kDischargeTest, kMsgRecTimeInvalid);
  const std::string record = parsed.Value("--record");
  if (parsed.Has("--record")) {
    if (record.empty()) return UsageError(kDischargeTest, "--record needs a file name");
    if (FileExists(record) && !parsed.Has("--force")) {
      PrintError(PrintableText(record) + ": File already exist! Use --force to replace it.");
      return kExitFileError;
    }
  }
  if (const int code = RequireAccessLevel(kBatteryAccessLevel, parsed.Has(kAccessPasswordStdinOption));
      code >= 0)
    return code;
  StartDiagnostics(options);
  CliSession session(options);
  if (const int code = session.Connect(); code != kExitOk) return code;

  DischargeTest test(SessionExchanger(session));
  test.SetSingleSide(session.Session().ModelSeries() != 0);
  test.SetDischargeMinutes(*minutes);
  test.SetExtraRecordingMs(*extraMs);
  test.Show();
  if (!record.empty() && !test.OpenRecord(record)) {
    session.Disconnect();
    PrintError(PrintableText(record) + ": " + kMsgCannotOpenFile);
    return kExitFileError;
  }
  InterruptGuard guard;
  if (const ExchangeResult r = test.Start(); r != ExchangeResult::Ok) return session.Fail(r);
  std::printf("Battery autonomy test started (%s layout)%s\n",
              test.SingleSide() ? "single-side" : "two-side",
              record.empty() ? "" : (", recording to " + PrintableText(record)).c_str());
  std::fflush(stdout);

  int seen = 0;
  auto next = Clock::now();
  std::optional<Clock::time_point> recordingEnds;
  bool warned = false;
  for (;;) {
    // Ctrl+C: stop as the Stop button does (a second one ends the extra recording).
    if (g_interrupts.load() > seen) {
      seen = g_interrupts.load();
      if (test.Status() == DischargeStatus::Recording) {
        test.RecordingTimerElapsed();
      } else if (const ExchangeResult r = test.Stop(); r != ExchangeResult::Ok) {
        return session.Fail(r);
      }
      std::printf("Stopped by the operator: %s\n", DischargeStatusText(test.Status()));
      std::fflush(stdout);
    }
    if (!test.Polling()) break;
    if (test.RecordingTimerRunning() && !recordingEnds)
      recordingEnds = Clock::now() + std::chrono::milliseconds(test.RecordingIntervalMs());
    next += std::chrono::seconds(1);
    const Clock::time_point wake = recordingEnds && *recordingEnds < next ? *recordingEnds : next;
    if (!SleepUntil(wake, seen)) continue;
    if (recordingEnds && Clock::now() >= *recordingEnds) {
      test.RecordingTimerElapsed();
      break;
    }
    const DischargeTickResult r = test.Tick();
    if (r.failure != ExchangeResult::Ok) return session.Fail(r.failure);
    const BatteryMeasurements& b = r.sample.battery;
    std::printf("%s  %-9s  Vbat+ %.1f V  Vbat- %.1f V  Ibat+ %.1f A  Ibat- %.1f A  load %.1f %%\n",
                test.CounterText().c_str(), DischargeStatusText(test.Status()),
                static_cast<double>(b.vbatPlus), static_cast<double>(b.vbatMinus),
                static_cast<double>(r.point.ibatPlus), static_cast<double>(r.point.ibatMinus),
                static_cast<double>(r.sample.output.load));
    std::fflush(stdout);
    if (!test.Warning().empty() && !warned) {
      PrintError(test.Warning());
      warned = true;
    }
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
  session.Disconnect();
  std::printf("Battery autonomy test ended\n");
  return kExitOk;
}

// ---- charge ----

int RunChargeAction(const std::vector<std::string>& args) {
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
  if (start) extra = {{"--voltage", true}, {"--current", true}, {"--hours", true}};
  if (const int code = ParseDeviceCommand(kCharge, rest, WithAccessOption(extra), false, options, parsed);
      code >= 0)
    return code;
  ChargeSettings settings;
  if (start) {
    const ChargeSettingsCheck check = CheckChargeSettings(
        parsed.Value("--voltage"), parsed.Value("--current"), parsed.Value("--hours"), settings);
    if (check != ChargeSettingsCheck::Ok) {
      PrintError(std::string(ChargeSettingsMessage(check)) +
                 " (voltage 260 to 300 V, current 3 to 50 %, hours 1 to 240)");
      return kExitUsage;
    }
  }
  if (const int code = RequireAccessLevel(kBatteryAccessLevel, parsed.Has(kAccessPasswordStdinOption));
      code >= 0)
    return code;
  StartDiagnostics(options);
  CliSession session(options);
  if (const int code = session.Connect(); code != kExitOk) return code;
  ManualCharge charge(SessionExchanger(session));
  charge.Show();
  if (start) {
    if (const ExchangeResult r = charge.Start(settings); r != ExchangeResult::Ok) return session.Fail(r);
    session.Disconnect();
    std::printf("Manual charge started: %d V, %d %%, %d h\n", settings.volts, settings.percent,
                settings.hours);
    return kExitOk;
  }
  if (action == "stop") {
    if (const ExchangeResult r = charge.Stop(); r != ExchangeResult::Ok) return session.Fail(r);
    session.Disconnect();
    std::printf("Manual charge stopped\n");
    return kExitOk;
  }
  const ChargeTickResult r = charge.Tick();
  if (r.failure != ExchangeResult::Ok) return session.Fail(r.failure);
  session.Disconnect();
  std::printf("Counter: %s\n", charge.CounterText().c_str());
  std::printf("Status: %s\n", ChargeStatusText(charge.Status()));
  if (r.measured) {
    std::printf("Vbat+: %.1f V\nIbat+: %.1f A\nVbat-: %.1f V\nIbat-: %.1f A\n",
                static_cast<double>(r.battery.vbatPlus), static_cast<double>(r.battery.ibatPlus),
                static_cast<double>(r.battery.vbatMinus), static_cast<double>(r.battery.ibatMinus));
  }
  return kExitOk;
}

}  // namespace

const std::vector<Command>& BatteryCommands() {
  static const std::vector<Command> commands = {kMonitor, kDischargeTest, kCharge};
  return commands;
}

}  // namespace marvolen::cli
