// Clock and service bookkeeping commands: "clock" reads, sets or synchronises the device clock;
// "service-alarm" reads or sets the UPS or battery service alarm interval; "install-date"
// writes the first-installation or last-battery-change date; "statistics" and "identity" print
// what the window's statistics and identification dialogs show for a configuration file, or,
// with --device, for what the connected device holds.
//
// The service alarms and the dates are commands of the advanced service level in the window;
// here they ask for the advanced service access password first (RequireAccessLevel). Values
// are checked before anything is sent; on a failed exchange the command disconnects first and
// then reports the system's message.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/local_time.h"
#include "cli/cli_common.h"
#include "cli/cli_session.h"
#include "cli/config_file.h"
#include "cli/interrupt.h"
#include "cli/json_output.h"
#include "config/record_describe.h"
#include "config/record_fields.h"
#include "config/record_set.h"
#include "device/device_session.h"
#include "device/record_readouts.h"
#include "device/service_records.h"

namespace marvolen::cli {
namespace {

// Device handlers run in a fixed order: parse the line, check the values, ask for the access
// level, start diagnostics, connect, exchange, disconnect, print the final result. Steps that can
// end a command return -1 to go on and 0 or more as the exit code, so callers test for code >= 0.
// Commands that write hold an InterruptGuard and look for a signal between requests, because the
// right answer depends on whether the device was already changed. The two readout commands fill a
// ConfigRecordSet from a file or from the device and share one printer for both sources.
#define MARVOLEN_ACCESS_OPTION_HELP                                                              \
  "  --access-password-stdin\n"                                                                  \
  "                     read the advanced service access password from the first line of\n"     \
  "                     standard input (a device password from --password-stdin then comes on\n" \
  "                     the second line); otherwise MARVOLEN_ACCESS_PASSWORD, else a prompt\n"   \
  "                     without echo. A wrong or missing access password exits with 10.\n"

// Declared ahead because the table entries below hold the addresses of these functions, while the
// functions name their own table entry when they parse arguments and report usage errors.
int RunClock(const std::vector<std::string>& args);
int RunServiceAlarm(const std::vector<std::string>& args);
int RunInstallDate(const std::vector<std::string>& args);
int RunStatistics(const std::vector<std::string>& args);
int RunIdentity(const std::vector<std::string>& args);

// The members are filled by position: name, synopsis, summary, help, run. The help macro has to
// expand to a plain string literal, since it is joined to the text before it at compile time.
const Command kClock = {
    "clock", "clock [--sync | --set TEXT] [--json] [...]",
    "print, set or synchronise the device clock",
    "Connects and prints the device time as \"Device time: dd/mm/yyyy hh:mm:ss\".\n"
    "\n"
    "  --sync             first set the device clock to the PC's local time\n"
    "  --set TEXT         first set the device clock to TEXT, \"dd/mm/yyyy hh:mm:ss\" in local\n"
    "                     time (a two-digit year counts from 2000; an overflowing day or time\n"
    "                     carries over, so 31/04/2021 is 1 May 2021). An unreadable text gives\n"
    "                     \"Bad date format\" and exit code 2 before connecting.\n"
    "\n"
    "After setting the clock, when the device holds no first-installation date (records 169\n"
    "and 170 both 0xFFFF) today's date of the PC is written as that date, as the window does\n"
    "after a sync with a configuration downloaded from such a device.\n"
    "\n"
    "  --json             print one JSON object: device_time, device_time_iso, year, month,\n"
    "                     day, hour, minute, second, clock_set, first_installation_written\n"
    "                     (docs/json.md, \"clock\")\n"
    MARVOLEN_DEVICE_OPTIONS_HELP,
    RunClock};

// By the units in this text the longest interval is 90 * 720 = 64800 hours, which fits 16 bits and
// stays clear of 0xFFFF, the value kept for a switched-off alarm.
const Command kServiceAlarm = {
    "service-alarm", "service-alarm ups|battery [--months N|--off] [--json] [...]",
    "print or set the UPS or battery service alarm interval (advanced service level)",
    "Connects and prints the service alarm interval of the UPS (record 180) or of the battery\n"
    "(record 181) as \"<months> months <days> days\", or \"off\" when the alarm is not set.\n"
    "\n"
    "  --months N         set the interval to N months (0 to 90; a month is 720 hours).\n"
    "                     An empty value gives \"The field is empty\", anything else that is\n"
    "                     not a whole number 0 to 90 \"Maximum months are 90!\" (exit code 2,\n"
    "                     nothing sent)\n"
    "  --off              switch the alarm off (the record is set to 0xFFFF)\n"
    "  --json             print one JSON object: alarm, record, value, off, months, days\n"
    "                     (docs/json.md, \"service-alarm\")\n"
    MARVOLEN_ACCESS_OPTION_HELP "\n" MARVOLEN_DEVICE_OPTIONS_HELP,
    RunServiceAlarm};

const Command kInstallDate = {
    "install-date", "install-date first|battery DD/MM/YYYY [...]",
    "write the first-installation or last-battery-change date (advanced service level)",
    "Connects and writes the date of the first installation (records 169 and 170) or of the\n"
    "last battery change (records 171 and 172). An overflowing day carries over (31/02/2021 is\n"
    "3 March 2021); an unreadable date, or one outside 2000 to 2038, gives \"Bad date format\"\n"
    "and exit code 2 before connecting.\n"
    "\n" MARVOLEN_ACCESS_OPTION_HELP "\n" MARVOLEN_DEVICE_OPTIONS_HELP,
    RunInstallDate};

const Command kStatistics = {
    "statistics", "statistics FILE.kdx [--json] | statistics --device [--json] [...]",
    "print the event counters and working times of a file",
    "Prints the statistics of a configuration file as the Statistics dialog shows them: the six\n"
    "event counters and the three working-time totals (\"<hours>h <minutes>m\").\n"
    "\n"
    "  --device           read them from the connected device instead (twelve records, one GM\n"
    "                     each); nothing is written to the device\n"
    "  --json             print one JSON object: source, the six counters, the three times in\n"
    "                     minutes (total_work_time_min, ...) and the records' values\n"
    "                     (docs/json.md, \"statistics\")\n"
    "\n" MARVOLEN_DEVICE_OPTIONS_HELP,
    RunStatistics};

const Command kIdentity = {
    "identity", "identity FILE.kdx [--json] | identity --device [--json] [...]",
    "print the identification and nominal data of a file",
    "Prints the identification of a configuration file as the Settings dialog shows it: model,\n"
    "code, firmware versions, nominal power, battery capacity and voltage, UPS type, I/O\n"
    "configuration, batteries per bench and battery benches. A text the file does not know\n"
    "stays empty.\n"
    "\n"
    "  --device           read them from the connected device instead (GI, GE and seven\n"
    "                     records, one GM each); nothing is written to the device\n"
    "  --json             print one JSON object: source, the texts, the nominal data with their\n"
    "                     units (reduced_power_va, battery_voltage_v, ...), the type and\n"
    "                     configuration numbers with their texts, and the records' values\n"
    "                     (docs/json.md, \"identity\")\n"
    "\n" MARVOLEN_DEVICE_OPTIONS_HELP,
    RunIdentity};

// Parses a device command with `positional` arguments and the access option.
int ParseServiceCommand(const Command& command, const std::vector<std::string>& args,
                        std::vector<OptionSpec> extra, std::size_t positional,
                        DeviceOptions& options, ParsedArgs& parsed) {
  // The command's own options are added behind the shared device options, so one parse accepts
  // both. `positional` is passed as minimum and maximum, which makes the number of other arguments
  // exact: 0 for clock, 1 for service-alarm, 2 for install-date.
  std::vector<OptionSpec> table = DeviceOptionTable();
  table.insert(table.end(), extra.begin(), extra.end());
  if (const int code = ParseArgs(command, args, table, positional, positional, parsed); code >= 0)
    return code;
  // `options` is filled only when the parse succeeded. The -1 of this call is handed on as the
  // sign to continue.
  return TakeDeviceOptions(command, parsed, options);
}

// The first-installation rule after a clock write: a device without that date gets today's,
// which is put in `written` ("dd/mm/yyyy").
int WriteFirstInstallIfMissing(CliSession& session, std::string& written) {
  // Each failed exchange in this function leaves through Fail, which disconnects and prints the
  // message. A caller that gets 0 or more must therefore just return the code and not use the
  // session again.
  const RecordReadOutcome first = ReadRecordValue(session.Session(), FirstInstallDate);
  if (!first.ok()) return session.Fail(first.result);
  const RecordReadOutcome day = ReadRecordValue(session.Session(), FirstInstallDateDay);
  if (!day.ok()) return session.Fail(day.result);
  // Both words must be unset before a date is written. A device that holds 0xFFFF in only one of
  // them is left as it is, so an existing value is not overwritten.
  if (first.value != kRecordNotSet || day.value != kRecordNotSet) return -1;
  const std::tm today = LocalTimeNow();
  // When today's date of the PC has no record form, nothing is written and the clock command still
  // goes on as a success, with `written` left empty.
  const std::optional<InstallationDate> value = ServiceDateValue(today);
  if (!value) return -1;
  const ServiceOutcome outcome =
      WriteServiceDate(session.Session(), ServiceDateKind::FirstInstallation, *value);
  if (!outcome.ok()) return session.Fail(outcome.result);
  // Filled only after the write succeeded. The clock command relies on this: an empty string means
  // that no date was written, both for its text line and for the JSON null.
  written = FormatDate(today);
  return -1;
}

// The clock command's object: the device time when it was read (null otherwise), whether the
// clock was set and the first-installation date written after it (null when none was).
Json ClockJson(const DeviceClock* clock, bool set, const std::string& firstInstallation) {
  Json out;
  if (clock) {
    // The widths in the format are minimums, not limits. Six unsigned values of up to 10 digits,
    // five separators and the end mark need 66 bytes, so 80 hold even a nonsensical device answer.
    // A normal result looks like 2021-05-01T09:03:07.
    char iso[80];
    std::snprintf(iso, sizeof iso, "%04u-%02u-%02uT%02u:%02u:%02u", clock->year, clock->month,
                  clock->day, clock->hour, clock->minute, clock->second);
    out["device_time"] = FormatDeviceClock(*clock);
    out["device_time_iso"] = iso;
    out["year"] = clock->year;
    out["month"] = clock->month;
    out["day"] = clock->day;
    out["hour"] = clock->hour;
    out["minute"] = clock->minute;
    out["second"] = clock->second;
  } else {
    // The same eight keys are written as null, so a reader of the JSON finds the same set of keys
    // whether or not the clock was read.
    for (const char* key : {"device_time", "device_time_iso", "year", "month", "day", "hour",
                            "minute", "second"})
      out[key] = nullptr;
  }
  out["clock_set"] = set;
  out["first_installation_written"] =
      firstInstallation.empty() ? Json(nullptr) : Json(firstInstallation);
  return out;
}

int RunClock(const std::vector<std::string>& args) {
  DeviceOptions options;
  ParsedArgs parsed;
  if (const int code = ParseServiceCommand(kClock, args, {{"--sync"}, {"--set", true}, {kJsonOption}},
                                           0, options, parsed);
      code >= 0)
    return code;
  const bool json = parsed.Has(kJsonOption);
  const bool sync = parsed.Has("--sync");
  const bool set = parsed.Has("--set");
  if (sync && set) return UsageError(kClock, "--sync and --set exclude each other");
  // Stays empty for a plain read. Later it also serves as the flag that a clock write was asked
  // for, and its has_value() becomes clock_set in the JSON.
  std::optional<std::tm> newTime;
  if (set) {
    const LocalCalendar calendar = SystemCalendar();
    const std::time_t value = ParseLocalDateTime(parsed.Value("--set"), calendar);
    // A result of zero or less counts as unreadable, which also rules out times up to the start of
    // 1970. The next test looks at newTime before dereferencing it and uses ServiceDateValue only
    // as a range check; its value is dropped.
    if (value > 0) newTime = calendar.toLocal(value);
    // The device keeps a two-digit year of this century.
    if (!newTime || !ServiceDateValue(*newTime)) {
      PrintError(kMsgBadDateFormat);
      return kExitUsage;
    }
  }
  // Comes after the checks of the command line, so a wrong option or date ends the command before
  // any password is asked for. The second argument is false because this command has no option for
  // an access password on standard input.
  if (const int code = RequireAccessLevel(CommandId::SetClock, false); code >= 0) return code;
  StartDiagnostics(options);

  // A signal while the clock is set stops the command after the request in flight.
  std::optional<InterruptGuard> interrupts;
  // For --sync newTime is still empty at this point, hence the second condition. A plain read gets
  // no guard, as it has no change to protect.
  if (newTime || sync) interrupts.emplace();
  CliSession session(options);
  // A signal during the connect takes precedence over the connect's own exit code. No clock
  // request has gone out yet, so the answer can say that nothing was sent.
  if (const int code = session.Connect(); code != kExitOk)
    return Interrupted() ? InterruptedBeforeSending() : code;
  // Taken after the connect, because connecting and a password prompt can last many seconds. A
  // time read before them would set the device clock late by that much.
  if (sync) newTime = LocalTimeNow();
  std::string firstInstallation;
  if (newTime) {
    // The last point at which a signal can end the command with the device unchanged. From the
    // next request on, an interrupted run has to report what was already done.
    if (Interrupted()) {
      session.Disconnect();
      return InterruptedBeforeSending();
    }
    const ServiceOutcome written = SetDeviceClock(session.Session(), *newTime);
    if (!written.ok()) return session.Fail(written.result);
    // The clock is already changed here, so the output must say so although the command was cut
    // short. The JSON has clock_set true and null for the device time, which was not read back,
    // and the installation date is left alone.
    if (Interrupted()) {
      session.Disconnect();
      if (json)
        PrintJson(ClockJson(nullptr, true, std::string()));
      else
        std::printf("Device clock set\n");
      PrintError(InterruptText() + ": the device clock was set; the first installation date "
                 "was not checked");
      return InterruptExitCode();
    }
    // Runs only after a successful clock write, so a plain read does not touch the installation
    // date. On failure the helper has already disconnected and printed its message.
    if (const int code = WriteFirstInstallIfMissing(session, firstInstallation); code >= 0) return code;
    if (!json && !firstInstallation.empty())
      std::printf("First installation date written: %s\n", firstInstallation.c_str());
  }
  // Catches a signal that came during the installation date step. The clock is not read any more,
  // so the JSON carries null times but still tells whether the clock and the date were written.
  if (Interrupted()) {
    session.Disconnect();
    if (json) PrintJson(ClockJson(nullptr, newTime.has_value(), firstInstallation));
    return InterruptedAfterWrite(kExitOk);
  }
  // The time shown is read from the device even after a write, so it is what the device now holds
  // and can be later than the time that was sent.
  const ClockReadOutcome read = ReadDeviceClock(session.Session());
  if (!read.ok()) return session.Fail(read.result);
  session.Disconnect();
  if (json)
    PrintJson(ClockJson(&read.clock, newTime.has_value(), firstInstallation));
  else
    std::printf("Device time: %s\n", FormatDeviceClock(read.clock).c_str());
  return InterruptedAfterWrite(kExitOk);
}

int RunServiceAlarm(const std::vector<std::string>& args) {
  DeviceOptions options;
  ParsedArgs parsed;
  if (const int code = ParseServiceCommand(
          kServiceAlarm, args,
          {{"--months", true}, {"--off"}, {kAccessPasswordStdinOption}, {kJsonOption}}, 1,
          options, parsed);
      code >= 0)
    return code;
  const std::string which = parsed.positional[0];
  // The comparison is exact and in lower case: "UPS" is refused. After this test, anything that is
  // not "ups" can be taken as "battery" in the choices below.
  if (which != "ups" && which != "battery")
    return UsageError(kServiceAlarm, "the alarm must be \"ups\" or \"battery\"");
  const int record = which == "ups" ? kUpsServiceInterval : kBatteryServiceInterval;
  if (parsed.Has("--months") && parsed.Has("--off"))
    return UsageError(kServiceAlarm, "--months and --off exclude each other");
  // Empty means read only. --off and --months both end up here as a record value, so the code
  // below needs a single write path for the two.
  std::optional<std::uint16_t> value;
  if (parsed.Has("--off")) value = kRecordNotSet;
  if (parsed.Has("--months")) {
    const MonthsParse entry = ParseServiceMonths(parsed.Value("--months"));
    if (entry.status != MonthsEntry::Ok) {
      PrintError(entry.status == MonthsEntry::Empty ? kMsgFieldEmpty : kMsgMaximumMonths);
      return kExitUsage;
    }
    value = entry.value;
  }
  // Must come before Connect: with both passwords on standard input, this call takes the first
  // line and the session's prompter takes the next one. In the opposite order each check would get
  // the other's password. The level is asked for even when the interval is only printed.
  if (const int code = RequireAccessLevel(
          which == "ups" ? CommandId::ServiceAlarmUps : CommandId::ServiceAlarmBattery,
          parsed.Has(kAccessPasswordStdinOption));
      code >= 0)
    return code;
  StartDiagnostics(options);

  std::optional<InterruptGuard> interrupts;
  if (value) interrupts.emplace();
  CliSession session(options);
  if (const int code = session.Connect(); code != kExitOk)
    return Interrupted() ? InterruptedBeforeSending() : code;
  if (value) {
    if (Interrupted()) {
      session.Disconnect();
      return InterruptedBeforeSending();
    }
    const ServiceOutcome written = WriteRecordValue(session.Session(), record, *value);
    if (!written.ok()) return session.Fail(written.result);
  }
  // Read in both cases, with or without a write, so the printed interval is the device's own value
  // and not an echo of the argument.
  const RecordReadOutcome read = ReadRecordValue(session.Session(), record);
  if (!read.ok()) return session.Fail(read.result);
  session.Disconnect();
  const char* name = record == kUpsServiceInterval ? "Service UPS alarm" : "Service battery alarm";
  if (parsed.Has(kJsonOption)) {
    Json out;
    out["alarm"] = which;
    out["record"] = record;
    out["value"] = read.value;
    out["off"] = read.value == kRecordNotSet;
    out["months"] = nullptr;
    out["days"] = nullptr;
    // The value 0xFFFF must not reach DecodeServiceInterval, which would treat it as a real
    // interval. months and days then keep the null set above.
    if (read.value != kRecordNotSet) {
      const ServiceInterval interval = DecodeServiceInterval(read.value);
      out["months"] = interval.months;
      out["days"] = interval.days;
    }
    PrintJson(out);
  } else if (read.value == kRecordNotSet) {
    std::printf("%s: off\n", name);
  } else {
    const ServiceInterval interval = DecodeServiceInterval(read.value);
    std::printf("%s: %u months %u days\n", name, interval.months, interval.days);
  }
  return InterruptedAfterWrite(kExitOk);
}

int RunInstallDate(const std::vector<std::string>& args) {
  DeviceOptions options;
  ParsedArgs parsed;
  if (const int code = ParseServiceCommand(kInstallDate, args, {{kAccessPasswordStdinOption}}, 2,
                                           options, parsed);
      code >= 0)
    return code;
  const std::string which = parsed.positional[0];
  if (which != "first" && which != "battery")
    return UsageError(kInstallDate, "the date must be \"first\" or \"battery\"");
  const ServiceDateKind kind =
      which == "first" ? ServiceDateKind::FirstInstallation : ServiceDateKind::LastBatteryChange;
  const LocalCalendar calendar = SystemCalendar();
  // The parser wants a date with a time, so midnight is added. "31/02/2021" becomes "31/02/2021
  // 00:00:00"; February 2021 has 28 days, so the three days left over give 3 March 2021.
  const std::time_t time = ParseLocalDateTime(parsed.positional[1] + " 00:00:00", calendar);
  std::tm date{};
  // `date` is taken from the parsed time, not from the argument, so the day and month are already
  // carried over. The line printed at the end therefore shows 3 March for an entry of 31 February.
  if (time > 0) date = calendar.toLocal(time);
  const std::optional<InstallationDate> value =
      time > 0 ? ServiceDateValue(date) : std::nullopt;
  if (!value) {
    PrintError(kMsgBadDateFormat);
    return kExitUsage;
  }
  if (const int code = RequireAccessLevel(kind == ServiceDateKind::FirstInstallation
                                              ? CommandId::FirstInstallation
                                              : CommandId::LastBatteryChange,
                                          parsed.Has(kAccessPasswordStdinOption));
      code >= 0)
    return code;
  StartDiagnostics(options);

  // The date's two words are written back to back as one change: a signal meanwhile is
  // answered after both, so the device never holds half a date.
  InterruptGuard interrupts;
  CliSession session(options);
  if (const int code = session.Connect(); code != kExitOk)
    return Interrupted() ? InterruptedBeforeSending() : code;
  if (Interrupted()) {
    session.Disconnect();
    return InterruptedBeforeSending();
  }
  // There is no read back here, unlike in the two commands above: the date printed is the one that
  // was sent, and it is printed only when the write succeeded.
  const ServiceOutcome written = WriteServiceDate(session.Session(), kind, *value);
  if (!written.ok()) return session.Fail(written.result);
  session.Disconnect();
  std::printf("%s: %s\n",
              kind == ServiceDateKind::FirstInstallation ? "First installation" : "Last battery change",
              FormatDate(date).c_str());
  return InterruptedAfterWrite(kExitOk);
}

// The values of `records` as an object keyed by record number, in record order.
Json RecordValues(const ConfigRecordSet& set, std::vector<int> records) {
  // Sorts the function's own copy of the list, so the caller's order is not disturbed.
  std::sort(records.begin(), records.end());
  Json out = Json::object();
  for (int n : records) out[std::to_string(n)] = set[n];
  return out;
}

// Keys are built from the name and unit of the field table, so renaming a field there changes the
// JSON that scripts read. Counters come from single fields, while the working times are each
// combined from a pair of records.
void PrintStatisticsJson(const ConfigRecordSet& set, const char* source) {
  Json out;
  out["source"] = source;
  for (const RecordField* f : {&fields::kBatteryWorkCount, &fields::kBypassWorkCount,
                               &fields::kShortCircuitLockCount, &fields::kOverloadLockCount,
                               &fields::kOvertemperatureLockCount, &fields::kOtherLockCount})
    out[JsonKey(f->name, f->unit)] = ShownValue(set, *f);
  for (const RecordPairField* f :
       {&fields::kTotalWorkTime, &fields::kBatteryWorkTime, &fields::kHighLoadWorkTime})
    out[JsonKey(f->name, f->unit)] = PairValue(set, *f);
  out["records"] = RecordValues(set, StatisticsRecords());
  PrintJson(out);
}

void PrintIdentificationJson(const ConfigRecordSet& set, const char* source) {
  const DeviceIdentity& id = set.identity;
  Json out;
  out["source"] = source;
  out["model"] = JsonText(id.Model());
  out["code"] = JsonText(id.Code());
  out["firmware"] = JsonText(id.Firmware());
  out["dsp_firmware"] = JsonText(id.DspFirmware());
  for (const RecordPairField* f : {&fields::kReducedPowerVa, &fields::kReducedPowerW})
    out[JsonKey(f->name, f->unit)] = PairValue(set, *f);
  // The capacity is kept in two records, and the JSON gives the sum as well as both parts. With 7
  // Ah internal and 9 Ah external, battery_capacity_ah is 16.
  const unsigned internal = ShownValue(set, fields::kInternalCapacity);
  const unsigned external = ShownValue(set, fields::kExternalCapacity);
  out["battery_capacity_ah"] = internal + external;
  out[JsonKey(fields::kInternalCapacity.name, fields::kInternalCapacity.unit)] = internal;
  out[JsonKey(fields::kExternalCapacity.name, fields::kExternalCapacity.unit)] = external;
  out[JsonKey(fields::kBatteryVoltage.name, fields::kBatteryVoltage.unit)] =
      ShownValue(set, fields::kBatteryVoltage);
  out["ups_type"] = id.upsType;
  out["ups_type_text"] = UpsTypeText(id.upsType);
  out["io_configuration"] = id.ioConfiguration;
  out["io_configuration_text"] = IoConfigurationText(id.ioConfiguration);
  out["batteries_per_bench"] = BatteriesPerBench(set);
  out["battery_benches"] = id.batteryBenches;
  out["records"] = RecordValues(set, IdentificationRecords());
  PrintJson(out);
}

void PrintStatistics(const ConfigRecordSet& set, const char* source, bool json) {
  if (json) return PrintStatisticsJson(set, source);
  const StatisticsReadout r = DescribeStatistics(set);
  std::printf("Nr. battery working: %s\n", r.battWork.c_str());
  std::printf("Nr. bypass work: %s\n", r.bypassWork.c_str());
  std::printf("Locks due to short circuit: %s\n", r.lockShort.c_str());
  std::printf("Locks due to overload: %s\n", r.lockOver.c_str());
  std::printf("Locks due to overtemperature: %s\n", r.lockTemp.c_str());
  std::printf("Other locks: %s\n", r.otherLock.c_str());
  std::printf("Total working time: %s\n", r.workTime.c_str());
  std::printf("Total time on battery: %s\n", r.timeBatt.c_str());
  std::printf("Work time with load > 75%%: %s\n", r.workTime75.c_str());
}

// The first four texts come from the device or the file as they are, so they pass through
// PrintableText before they reach a terminal. `source` appears only in the JSON form.
void PrintIdentification(const ConfigRecordSet& set, const char* source, bool json) {
  if (json) return PrintIdentificationJson(set, source);
  const IdentificationReadout r = DescribeIdentification(set);
  std::printf("UPS model: %s\n", PrintableText(r.model).c_str());
  std::printf("UPS code: %s\n", PrintableText(r.code).c_str());
  std::printf("Firmware version (mC): %s\n", PrintableText(r.firmware).c_str());
  std::printf("Firmware version (DSP): %s\n", PrintableText(r.firmwareDsp).c_str());
  std::printf("Nominal power (VA): %s\n", r.nomPowerVA.c_str());
  std::printf("Nominal power (W): %s\n", r.nomPowerW.c_str());
  std::printf("Nominal battery capacity (Ah): %s\n", r.nomBattCap.c_str());
  std::printf("Nominal battery voltage (V): %s\n", r.nomBattVolt.c_str());
  std::printf("UPS type: %s\n", r.upsType.c_str());
  std::printf("I/O configuration: %s\n", r.ioConf.c_str());
  std::printf("Batteries number for bench: %s\n", r.battNum.c_str());
  std::printf("Battery benches: %s\n", r.battBench.c_str());
}

// Looks at the raw arguments before any parsing, because the two forms accept different options
// and a different number of arguments. The search stops at "--", so "statistics -- --device" reads
// a file with the name --device.
bool AsksForTheDevice(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--device") return true;
  }
  return false;
}

// A readout of the connected device: connects, reads what it shows, logs out and prints it
// as the file form does.
int RunReadoutOfDevice(const Command& command, CommandId id, const std::vector<std::string>& args,
                       TransferOutcome (*read)(DeviceSession&, ConfigRecordSet&),
                       void (*print)(const ConfigRecordSet&, const char*, bool)) {
  DeviceOptions options;
  ParsedArgs parsed;
  if (const int code =
          ParseDeviceCommand(command, args, {{"--device"}, {kJsonOption}}, false, options, parsed);
      code >= 0)
    return code;
  // Neither readout offers an access password on standard input, hence false. No interrupt guard
  // follows, since these commands only read from the device.
  if (const int code = RequireAccessLevel(id, false); code >= 0) return code;
  StartDiagnostics(options);
  CliSession session(options);
  if (const int code = session.Connect(); code != kExitOk) return code;
  ConfigRecordSet set;
  // Must be done before the read, which fetches only the records of its readout; filling
  // afterwards would wipe out the values just read.
  set.FillFF();
  const TransferOutcome outcome = read(session.Session(), set);
  if (!outcome.ok()) return session.Fail(outcome.exchange);
  session.Disconnect();
  // The set is a local copy of everything needed, so printing works after the session is closed.
  print(set, "device", parsed.Has(kJsonOption));
  return kExitOk;
}

int RunStatistics(const std::vector<std::string>& args) {
  if (AsksForTheDevice(args))
    return RunReadoutOfDevice(kStatistics, CommandId::StatisticsFromDevice, args, ReadStatistics,
                              PrintStatistics);
  ParsedArgs parsed;
  // The file form knows only --json and needs exactly one name. Device options such as --port are
  // not in its table and end as a usage error.
  if (const int code = ParseArgs(kStatistics, args, {{kJsonOption}}, 1, 1, parsed); code >= 0) return code;
  ConfigRecordSet set;
  if (const int code = LoadConfigurationFile(parsed.positional[0], FileUse::Inspect, set); code >= 0)
    return code;
  PrintStatistics(set, "file", parsed.Has(kJsonOption));
  return kExitOk;
}

int RunIdentity(const std::vector<std::string>& args) {
  if (AsksForTheDevice(args))
    return RunReadoutOfDevice(kIdentity, CommandId::IdentityFromDevice, args, ReadIdentification,
                              PrintIdentification);
  ParsedArgs parsed;
  if (const int code = ParseArgs(kIdentity, args, {{kJsonOption}}, 1, 1, parsed); code >= 0) return code;
  ConfigRecordSet set;
  if (const int code = LoadConfigurationFile(parsed.positional[0], FileUse::Inspect, set); code >= 0)
    return code;
  PrintIdentification(set, "file", parsed.Has(kJsonOption));
  return kExitOk;
}

}  // namespace

const std::vector<Command>& ClockCommands() {
  // Built at the first call and kept until the program ends, so the returned reference stays
  // valid. The order here is the order of these commands within their group.
  static const std::vector<Command> commands = {kClock, kServiceAlarm, kInstallDate, kStatistics,
                                                kIdentity};
  return commands;
}

}  // namespace marvolen::cli
