/*
 * Collects the contents of a service report from a connected device and from optional files: an
 * earlier configuration to compare with and the record of a discharge test. The gathering function
 * loads the named files first, then reads the clock, the records and the event log over the
 * session, and compares configurations last. Each step works on one local report that is handed
 * out only at the end, so a failure or a cancel yields a status and a detail text instead of a
 * partly filled report. The same file loaders also serve a check that needs no session.
 */
#include "device/service_report.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "base/bounded_file.h"
#include "base/local_time.h"
#include "base/tool_settings.h"
#include "config/kdx_file.h"
#include "config/record_describe.h"
#include "config/record_diff.h"
#include "config/upload_plan.h"
#include "device/battery_readings.h"
#include "device/device_session.h"
#include "device/record_readouts.h"
#include "device/service_commands.h"
#include "device/service_records.h"

namespace marvolen {
namespace {

// A record file of a ten-hour test at one line a second is about 2.5 MB.
constexpr std::size_t kMaxDischargeRecordBytes = 64u * 1024u * 1024u;

// Days since 1970-01-01 of a civil date (proleptic Gregorian), for differences of recorded
// local times that do not depend on the zone.
long long DaysFromCivil(int year, unsigned month, unsigned day) {
  // January and February count as the last months of the previous year, which puts the leap day at
  // the end of the counted year. 1970-01-01 becomes year 1969, era 4, year of era 369 and day of
  // year 306; that adds up to 719468, and the final subtraction gives 0.
  year -= month <= 2 ? 1 : 0;
  // Integer division rounds towards zero, so a negative year is shifted by 399 to land in the era
  // below.
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  // The month is renumbered from March = 0 to February = 11, and 153 days for every five months
  // gives the days before it.
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The fields are taken as plain civil time, with no zone or daylight saving. The result is meant
// for subtracting from another one made the same way.
long long SecondsOf(int year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                    unsigned second) {
  return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// Digits only, exactly `count` of them, as a number.
bool Digits(std::string_view text, std::size_t count, unsigned& value) {
  // The exact length is also what prevents overflow: the longest request here is eight digits, and
  // 99999999 fits in an unsigned. After a failure the value may hold the digits read so far.
  if (text.size() != count) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

// "dd/mm/yyyy" and "hh:mm:ss" as the record line writes them.
bool ParseStamp(std::string_view date, std::string_view time, long long& seconds) {
  unsigned d, m, y, hh, mm, ss;
  if (date.size() != 10 || date[2] != '/' || date[5] != '/') return false;
  if (time.size() != 8 || time[2] != ':' || time[5] != ':') return false;
  // The separators sit at fixed positions, so each field has a known offset and the length checks
  // above keep every substr inside the text.
  if (!Digits(date.substr(0, 2), 2, d) || !Digits(date.substr(3, 2), 2, m) ||
      !Digits(date.substr(6, 4), 4, y) || !Digits(time.substr(0, 2), 2, hh) ||
      !Digits(time.substr(3, 2), 2, mm) || !Digits(time.substr(6, 2), 2, ss))
    return false;
  // Second 60 is accepted for a leap second. The day is not checked against its month, so 31/04
  // counts as the same day as 01/05.
  if (d < 1 || d > 31 || m < 1 || m > 12 || hh > 23 || mm > 59 || ss > 60) return false;
  seconds = SecondsOf(static_cast<int>(y), m, d, hh, mm, ss);
  return true;
}

// A decimal number as the record line writes it: optional sign, digits, and a fraction after
// '.' or ',' (the file is written in the decimal separator of the writer's locale).
bool ParseDecimal(std::string_view text, double& value) {
  std::size_t i = 0;
  bool negative = false;
  // The sign is consumed whichever it is, and only '-' sets the flag.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  double whole = 0;
  int digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
    whole = whole * 10 + (text[i] - '0');
  if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
    ++i;
    double scale = 0.1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits, scale /= 10)
      whole += (text[i] - '0') * scale;
  }
  // There must be at least one digit and nothing left over, so "-", "1.2.3" and "12V" are refused
  // while ".5" and "5," pass. Digits on both sides of the separator count towards the limit of 15,
  // within which a whole number is still exact in a double.
  if (digits == 0 || i != text.size() || digits > 15) return false;
  value = negative ? -whole : whole;
  return true;
}

// The pieces are views into the line and are valid only as long as its text. "a\tb\t" gives a, b
// and an empty piece, and that last one is dropped; an empty field in the middle is kept, so that
// the columns do not shift.
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t from = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', from);
    if (tab == std::string_view::npos) {
      fields.push_back(line.substr(from));
      break;
    }
    fields.push_back(line.substr(from, tab - from));
    from = tab + 1;
  }
  // Every field is followed by a TAB: the last, empty piece is no field.
  if (!fields.empty() && fields.back().empty()) fields.pop_back();
  return fields;
}

std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The unset value has to be caught before decoding, because 0xFFFF would otherwise show as 91
// months and 0 days. For 1000 hours the texts are "1" and "11".
ReportServiceAlarm AlarmOf(std::uint16_t hours) {
  ReportServiceAlarm alarm;
  alarm.hours = hours;
  alarm.enabled = hours != kRecordNotSet;
  if (!alarm.enabled) {
    alarm.monthsText = alarm.daysText = "---";
    return alarm;
  }
  const ServiceInterval interval = DecodeServiceInterval(hours);
  alarm.months = interval.months;
  alarm.days = interval.days;
  alarm.monthsText = std::to_string(interval.months);
  alarm.daysText = std::to_string(interval.days);
  return alarm;
}

// A .kdx to compare with: complete, or the reason why it cannot be used.
bool LoadAsFound(const std::string& path, ConfigRecordSet& set, std::string& problem) {
  // The printable form is for messages only; the file is opened with the path as given.
  const std::string shown = PrintableText(path);
  std::string text, error;
  if (!LoadKdxText(path, text, &error)) {
    problem = "cannot read '" + shown + "': " + error;
    return false;
  }
  if (!LooksLikeKdx(text)) {
    problem = "'" + shown + "' is not a configuration file (.kdx)";
    return false;
  }
  // A cut file would list zeros for what it lacks as changes nobody made.
  const KdxCompleteness completeness = CheckKdxCompleteness(text);
  if (!completeness.complete()) {
    problem = KdxCompletenessProblem(completeness, shown);
    return false;
  }
  // The record set is touched only after all checks have passed, so a refused file leaves the
  // caller's set as it was.
  ParseKdx(text, set);
  return true;
}

bool LoadDischarge(const std::string& path, DischargeRecord& record, std::string& problem) {
  const std::string shown = PrintableText(path);
  std::string text, reason;
  if (ReadBoundedFile(path, kMaxDischargeRecordBytes, text, &reason) != BoundedReadStatus::Ok) {
    problem = "cannot read '" + shown + "': " + reason;
    return false;
  }
  std::string error;
  if (!ParseDischargeRecord(text, record, error)) {
    problem = "'" + shown + "': " + error;
    return false;
  }
  // The path is stored after parsing because ParseDischargeRecord starts by resetting the whole
  // record.
  record.path = path;
  return true;
}

// A fixed-width device text without the blanks and NULs that pad it.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// The exchange result is kept beside its text, so a caller can tell the causes apart. The status
// argument lets the event log report its own kind of failure.
ServiceReportOutcome LinkFailure(ExchangeResult result,
                                 ServiceReportStatus status = ServiceReportStatus::LinkFailed) {
  ServiceReportOutcome out;
  out.status = status;
  out.exchange = result;
  out.detail = ExchangeMessage(result);
  return out;
}

// For stops that are not caused by an exchange; the exchange field keeps its default.
ServiceReportOutcome Stopped(ServiceReportStatus status, std::string detail = {}) {
  ServiceReportOutcome out;
  out.status = status;
  out.detail = std::move(detail);
  return out;
}

}  // namespace

const char* DischargeEndedByText(DischargeEndedBy endedBy) {
  switch (endedBy) {
    case DischargeEndedBy::Device: return "the device";
    case DischargeEndedBy::Technician: return "the technician";
    case DischargeEndedBy::Unknown: break;
  }
  // Reached for Unknown and for a value outside the enumeration.
  return "unknown";
}

// The first pass turns lines into samples, the second finds the run among them and derives its
// figures. A file with a valid header but no current in any line succeeds with runSeen unset, so
// callers must test that flag before using start, end or duration. After an error the record may
// hold the samples read before the bad line.
bool ParseDischargeRecord(std::string_view text, DischargeRecord& record, std::string& error) {
  record = DischargeRecord{};
  const std::string single = WithoutLineEnd(RecordHeader(true));
  const std::string both = WithoutLineEnd(RecordHeader(false));
  bool header = false;
  long long firstSeconds = 0;
  int lineNumber = 0;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    // A last line without a line feed is still read; stepping past the end of the text then ends
    // the loop.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(from, end - from);
    from = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines are skipped but already counted, so the number in an error message matches the
    // line in the file.
    if (line.empty()) continue;
    if (!header) {
      std::string_view h = line;
      while (!h.empty() && h.back() == '\t') h.remove_suffix(1);
      if (h == single) {
        record.singleSide = true;
      } else if (h != both) {
        error = "not a record file of the battery autonomy test: its first line must be the "
                "column header (Date, Time, Vbat+, ...)";
        return false;
      }
      header = true;
      continue;
    }
    const std::vector<std::string_view> fields = SplitTabs(line);
    // Date and time plus five numbers for a single battery side, or seven numbers when the
    // negative side adds its own voltage and current.
    const std::size_t expected = record.singleSide ? 7 : 9;
    auto bad = [&](const std::string& what) {
      error = "line " + std::to_string(lineNumber) + ": " + what;
      return false;
    };
    if (fields.size() != expected)
      return bad("expected " + std::to_string(expected) + " columns, found " +
                 std::to_string(fields.size()));
    DischargeRecordSample s;
    long long seconds = 0;
    if (!ParseStamp(fields[0], fields[1], seconds)) return bad("unreadable date or time");
    s.date = std::string(fields[0]);
    s.time = std::string(fields[1]);
    double v[7] = {};
    const std::size_t numbers = expected - 2;
    for (std::size_t i = 0; i < numbers; ++i)
      if (!ParseDecimal(fields[2 + i], v[i])) return bad("unreadable number in column " + std::to_string(3 + i));
    // The index walks through the numbers in column order, so the order of these statements is the
    // file format. With a single side the two minus columns are skipped and the load is the third
    // number instead of the fifth.
    std::size_t k = 0;
    s.vbatPlus = static_cast<float>(v[k++]);
    if (!record.singleSide) s.vbatMinus = static_cast<float>(v[k++]);
    s.ibatPlus = static_cast<float>(v[k++]);
    if (!record.singleSide) s.ibatMinus = static_cast<float>(v[k++]);
    s.load = static_cast<float>(v[k++]);
    s.capacity = static_cast<int>(v[k++]);
    s.batteryTime = static_cast<int>(v[k++]);
    // Times count from the first sample, whose own value is therefore 0. The date is part of the
    // stamp, so a test that runs past midnight keeps counting upwards.
    if (record.samples.empty()) firstSeconds = seconds;
    s.seconds = static_cast<long>(seconds - firstSeconds);
    // Currents are recorded only while the test runs; the extra recording after a stop holds 0.
    s.running = s.ibatPlus != 0.0f || s.ibatMinus != 0.0f;
    record.samples.push_back(std::move(s));
  }
  if (!header) {
    error = "the file is empty";
    return false;
  }

  // The run: lines are written from the first poll that sees the test running, so the file's
  // first line opens it (its currents still read 0); it lasts to the last line with a current.
  std::size_t last = record.samples.size();
  // Searching from the back finds the last line with a current even if the current drops to 0 for
  // a while in the middle. The decrement inside the condition lets the unsigned index reach 0
  // without wrapping.
  for (std::size_t i = record.samples.size(); i-- > 0;) {
    if (record.samples[i].running) {
      last = i;
      break;
    }
  }
  if (last == record.samples.size()) return true;  // no run in the file
  record.runSeen = true;
  const DischargeRecordSample& first = record.samples.front();
  const DischargeRecordSample& final = record.samples[last];
  record.start = first.date + " " + first.time;
  record.end = final.date + " " + final.time;
  record.durationSeconds = final.seconds - first.seconds;
  record.autonomy = SecondsCounterText(static_cast<int>(record.durationSeconds));
  record.startVbatPlus = first.vbatPlus;
  record.startVbatMinus = first.vbatMinus;
  record.endVbatPlus = final.vbatPlus;
  record.endVbatMinus = final.vbatMinus;
  record.lowestVbatPlus = first.vbatPlus;
  record.lowestVbatMinus = first.vbatMinus;
  // The range ends at the last line of the run, so the extra recording after a stop does not
  // affect the lowest voltages.
  for (std::size_t i = 0; i <= last; ++i) {
    record.lowestVbatPlus = std::min(record.lowestVbatPlus, record.samples[i].vbatPlus);
    record.lowestVbatMinus = std::min(record.lowestVbatMinus, record.samples[i].vbatMinus);
  }
  // A stop by the operator (or at the set discharge time) is followed by the extra recording;
  // when the device ends the test the file is closed at once.
  record.endedBy = last + 1 < record.samples.size() ? DischargeEndedBy::Technician
                                                    : DischargeEndedBy::Device;
  return true;
}

// Values that the caller already supplied win, and the settings fill only the empty ones. Settings
// that cannot be loaded are no error: the texts just stay empty.
void FillReportTextsFromSettings(ServiceReportInputs& inputs, const std::string& settingsPath) {
  if (!inputs.site.empty() && !inputs.technician.empty()) return;
  IniFile ini;
  if (!ini.Load(settingsPath.empty() ? ToolSettingsPath() : settingsPath)) return;
  if (inputs.site.empty()) inputs.site = ini.Get("report", "Site").value_or("");
  if (inputs.technician.empty()) inputs.technician = ini.Get("report", "Technician").value_or("");
}

// The loaded contents are discarded; only the verdict counts, and GatherServiceReport reads the
// files again. Its conditions must stay the same as the ones used there, including that noAsFound
// overrides a given path. The failure argument is written only when the result is false.
bool CheckServiceReportFiles(const ServiceReportInputs& inputs, ServiceReportOutcome& failure) {
  std::string problem;
  if (!inputs.noAsFound && !inputs.asFoundPath.empty()) {
    ConfigRecordSet set;
    if (!LoadAsFound(inputs.asFoundPath, set, problem)) {
      failure = Stopped(ServiceReportStatus::AsFoundUnusable, problem);
      return false;
    }
  }
  if (!inputs.dischargePath.empty()) {
    DischargeRecord record;
    if (!LoadDischarge(inputs.dischargePath, record, problem)) {
      failure = Stopped(ServiceReportStatus::DischargeUnusable, problem);
      return false;
    }
  }
  return true;
}

// The newest backup is chosen by the stamp in its name, not by the file's own time. After the
// prefix a name looks like "20240315-093005.kdx" or "20240315-093005-2.kdx"; anything else is
// passed over. An empty result means that no backup was found or the folder could not be opened.
std::string LatestUploadBackup(const std::string& deviceCode, const std::string& folder) {
  const std::string dir = UploadBackupFolder(folder);
  const std::string prefix = CodeForFileName(deviceCode) + "-";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};
  std::string best;
  std::pair<std::string, unsigned> bestKey;
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name = entry->d_name;
    // The 19 characters are a stamp of 15 and an extension of 4. Checking this first keeps the
    // subtractions below from going under zero.
    if (name.size() < prefix.size() + 19 || name.substr(0, prefix.size()) != prefix) continue;
    if (name.substr(name.size() - 4) != ".kdx") continue;
    // yyyymmdd-hhmmss, then nothing or "-n".
    const std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    // The two stamp numbers serve only to prove that the characters are digits. A name without a
    // suffix keeps n at 1 and so ranks before "-2".
    unsigned a, b, n = 1;
    if (rest.size() < 15 || rest[8] != '-' || !Digits(rest.substr(0, 8), 8, a) ||
        !Digits(rest.substr(9, 6), 6, b))
      continue;
    if (rest.size() > 15) {
      const std::string_view suffix = rest.substr(15);
      if (suffix.size() < 2 || suffix.size() > 4 || suffix[0] != '-' ||
          !Digits(suffix.substr(1), suffix.size() - 1, n))
        continue;
    }
    // The stamp has a fixed width, so comparing it as text follows time order. The suffix is
    // compared as a number, which puts "-10" after "-9"; as text it would come before.
    std::pair<std::string, unsigned> key{std::string(rest.substr(0, 15)), n};
    if (best.empty() || key > bestKey) {
      bestKey = std::move(key);
      // The name is a view into the directory entry, which a later readdir may overwrite, so it is
      // copied here.
      best = dir + "/" + std::string(name);
    }
  }
  ::closedir(d);
  return best;
}

// Every early return drops the local report and hands back a status instead. The order of the
// steps matters: the comparison at the end needs the downloaded records and the completed context,
// and the search for a backup needs the device code.
ServiceReportOutcome GatherServiceReport(DeviceSession& session, const ServiceReportInputs& inputs,
                                         const ServiceReportProgress& progress,
                                         const std::function<std::tm()>& now) {
  ServiceReport r;
  r.site = inputs.site;
  r.technician = inputs.technician;
  // Without a callback the work simply goes on; a callback that returns false asks for a cancel.
  auto tell = [&progress](ServiceReportStep step, int done, int total) {
    return !progress || progress(step, done, total);
  };

  // ---- The files first: a bad file costs no link time ----
  ConfigRecordSet asFound;
  if (!inputs.noAsFound && !inputs.asFoundPath.empty()) {
    std::string problem;
    if (!LoadAsFound(inputs.asFoundPath, asFound, problem))
      return Stopped(ServiceReportStatus::AsFoundUnusable, problem);
    r.hasAsFound = true;
    r.asFoundPath = inputs.asFoundPath;
  }
  if (!inputs.dischargePath.empty()) {
    std::string problem;
    if (!LoadDischarge(inputs.dischargePath, r.discharge, problem))
      return Stopped(ServiceReportStatus::DischargeUnusable, problem);
    r.hasDischarge = true;
  }

  // A session that is not connected is reported as a failed receive, before anything is sent.
  if (!session.Connected()) return LinkFailure(ExchangeResult::ReceiveFailed);
  // The caller's clock comes first, then the one set in the session's options, then the system's.
  // The lambda holds the session by reference and is used only within this call.
  const std::function<std::tm()> pcNow = now ? now : [&session] {
    return session.Options().localTime ? session.LocalTime() : LocalTimeNow();
  };

  // ---- The clock, first, so the drift is not blurred by the download's time ----
  if (!tell(ServiceReportStep::Identity, 0, 0)) return Stopped(ServiceReportStatus::Cancelled);
  const ClockReadOutcome clock = ReadDeviceClock(session);
  if (!clock.ok()) return LinkFailure(clock.result);
  // The PC time is taken right after the reply, so that little more than the exchange itself
  // enters the difference.
  const std::tm pc = pcNow();
  r.deviceClock = FormatDeviceClock(clock.clock);
  r.pcClock = FormatDateTime(pc);
  r.reportDate = r.pcClock;
  // A positive drift means that the device is ahead: 09:30:05 on the device against 09:30:00 on
  // the PC gives 5. Both sides are local civil times, so no zone conversion is involved.
  r.driftSeconds =
      SecondsOf(static_cast<int>(clock.clock.year), clock.clock.month, clock.clock.day,
                clock.clock.hour, clock.clock.minute, clock.clock.second) -
      SecondsOf(pc.tm_year + 1900, static_cast<unsigned>(pc.tm_mon + 1),
                static_cast<unsigned>(pc.tm_mday), static_cast<unsigned>(pc.tm_hour),
                static_cast<unsigned>(pc.tm_min), static_cast<unsigned>(pc.tm_sec));
  r.clockAlarm = session.ClockAlarmAtConnect();

  // ---- Identity and the records: the download (GI, GE, GM each) ----
  ConfigRecordSet set;
  ConfigContext ctx;
  bool cancelled = false;
  const TransferOutcome download =
      session.Download(set, ctx, [&](int done, int total) {
        if (!tell(ServiceReportStep::Records, done, total)) cancelled = true;
        return !cancelled;
      });
  // The flag is tested along with the status, so a cancel takes effect whatever status the
  // download ended with.
  if (download.status == TransferStatus::Cancelled || cancelled)
    return Stopped(ServiceReportStatus::Cancelled);
  if (download.status == TransferStatus::Incompatible)
    return Stopped(ServiceReportStatus::Incompatible, download.message());
  if (!download.ok()) return LinkFailure(download.exchange);

  // The context is completed from the downloaded records here because the record descriptions and
  // the comparison further down both take it.
  ctx.NominalBatteryVoltage = set[BatteryVoltage];
  ctx.ModelSubtype = ModelSubtypeFor(set, ctx.ProductKind, ctx.ModelSubtype);
  // The padding has to go before the code is used, since the backup search builds its file name
  // prefix from it.
  r.deviceCode = Trimmed(set.identity.Code());
  r.model = Trimmed(set.identity.Model());
  r.firmware = Trimmed(set.identity.Firmware());
  r.firmwareDsp = Trimmed(set.identity.DspFirmware());
  r.productKind = ctx.ProductKind;
  r.productWord = ProductWord(ctx.ProductKind);
  r.modelSeries = ctx.ModelSeries;
  r.nominalBatteryVoltage = session.NominalBatteryVoltage();

  const IdentificationReadout id = DescribeIdentification(set);
  // The four texts that come from the device as characters pass through PrintableText before they
  // enter the report.
  r.identification = {
      {"UPS model", PrintableText(id.model)},
      {"UPS code", PrintableText(id.code)},
      {"Firmware version (mC)", PrintableText(id.firmware)},
      {"Firmware version (DSP)", PrintableText(id.firmwareDsp)},
      {"Nominal power (VA)", id.nomPowerVA},
      {"Nominal power (W)", id.nomPowerW},
      {"Nominal battery capacity (Ah)", id.nomBattCap},
      {"Nominal battery voltage (V)", id.nomBattVolt},
      {"UPS type", id.upsType},
      {"I/O configuration", id.ioConf},
      {"Batteries number for bench", id.battNum},
      {"Battery benches", id.battBench},
  };

  const ServiceDateReadout dates = DescribeServiceDates(set);
  r.firstInstallation = dates.firstInst;
  r.lastBatteryChange = dates.lastChange;
  r.upsAlarm = AlarmOf(set[kUpsServiceInterval]);
  r.batteryAlarm = AlarmOf(set[kBatteryServiceInterval]);

  const StatisticsReadout stats = DescribeStatistics(set);
  r.counters = {
      {"Nr. battery working", stats.battWork},
      {"Nr. bypass work", stats.bypassWork},
      {"Locks due to short circuit", stats.lockShort},
      {"Locks due to overload", stats.lockOver},
      {"Locks due to overtemperature", stats.lockTemp},
      {"Other locks", stats.otherLock},
  };
  r.workingTimes = {
      {"Total working time", stats.workTime},
      {"Total time on battery", stats.timeBatt},
      {"Work time with load > 75%", stats.workTime75},
  };

  r.identityLines = DescribeIdentity(set);
  r.configLines = DescribeRecords(set, ctx);
  r.otherRecordLines = DescribeOtherRecords(set);

  // ---- The event log ----
  if (!tell(ServiceReportStep::Events, 0, 0)) return Stopped(ServiceReportStatus::Cancelled);
  // This callback returns nothing, so a cancel is only noted and takes effect once the event
  // download has returned.
  const EventDownloadOutcome events = DownloadEventLog(session, [&](int answers) {
    if (!tell(ServiceReportStep::Events, answers, 0)) cancelled = true;
  });
  if (cancelled) return Stopped(ServiceReportStatus::Cancelled);
  // A bounded or cut log still makes a report, with a note that says so, while a link failure ends
  // the gathering. There is no default case, so a status added later would pass as complete until
  // it is handled here.
  switch (events.status) {
    case EventDownloadStatus::Complete:
      break;
    case EventDownloadStatus::Bounded:
      r.eventsBounded = true;
      r.eventsNote = events.message();
      break;
    case EventDownloadStatus::PageCutOverUsb:
      // A limit of the adapter, not a broken link: the report says what it could not read.
      r.eventsCut = true;
      r.eventsNote = events.message();
      break;
    case EventDownloadStatus::PurgeFailed:
      return LinkFailure(ExchangeResult::PurgeFailed, ServiceReportStatus::EventsFailed);
    case EventDownloadStatus::SendFailed:
      return LinkFailure(ExchangeResult::SendFailed, ServiceReportStatus::EventsFailed);
    case EventDownloadStatus::ReceiveFailed:
      return LinkFailure(ExchangeResult::ReceiveFailed, ServiceReportStatus::EventsFailed);
    case EventDownloadStatus::Refused:
      return LinkFailure(ExchangeResult::Refused, ServiceReportStatus::EventsFailed);
  }
  r.events = EventRows(events.records);

  // ---- As found: the given file, else the backup of the last upload of this device ----
  if (!tell(ServiceReportStep::Files, 0, 0)) return Stopped(ServiceReportStatus::Cancelled);
  // A file named by the caller takes precedence over a backup. A backup that turns out to be
  // unusable only leaves a note, whereas an unusable named file has already stopped the report
  // above.
  if (!inputs.noAsFound && !r.hasAsFound) {
    const std::string backup = LatestUploadBackup(r.deviceCode, inputs.backupFolder);
    if (!backup.empty()) {
      std::string problem;
      if (LoadAsFound(backup, asFound, problem)) {
        r.hasAsFound = true;
        r.asFoundIsBackup = true;
        r.asFoundPath = backup;
      } else {
        r.asFoundNote = problem;
      }
    }
  }
  if (r.hasAsFound) {
    // The device side holds only what a download reads; the other records are not compared.
    std::vector<int> records;
    for (int n = 0; n < kRecordCount; ++n)
      if (IsDownloadedRecord(n)) records.push_back(n);
    DiffScope scope = DiffScope::Records(records);
    // The scope is built from record numbers alone, so the identity has to be added separately.
    scope.identity = true;
    r.changes = DiffConfigurations(asFound, set, ctx, scope);
  }

  ServiceReportOutcome out;
  // The report is moved out, so nothing may read r after this line.
  out.report = std::move(r);
  return out;
}

}  // namespace marvolen
