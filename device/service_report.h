// The service report: what a technician's visit leaves behind, gathered over one connection and
// read-only (no request that writes): identity and nominal data, the device clock against the
// PC clock, the service dates and alarms, the counters and working times, the whole event log,
// the configuration as `show` prints it, optionally what the visit changed against the
// configuration as found, and optionally the summary and the samples of a complete discharge
// test from its record file.
//
// The data are plain texts and numbers, already decoded with the same functions as the
// service dialogs, the event list and `show`/`diff`, so a renderer lays them out and decodes
// nothing itself.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "device/event_log.h"
#include "link/connection.h"

namespace marvolen {

class DeviceSession;

// One label/value row of a table ("Firmware version", "1.23").
struct ReportField {
  std::string label;
  std::string value;
};

// A service alarm (record 180 for the UPS, 181 for the battery): the time left until the
// device raises it, as the service date dialog shows it.
struct ReportServiceAlarm {
  bool enabled = false;      // false when the record is 0xFFFF (no alarm set)
  std::uint16_t hours = 0;   // the record value: hours left (meaningless when not enabled)
  unsigned months = 0;       // hours / 720
  unsigned days = 0;         // (hours / 24) mod 30
  std::string monthsText;    // "%u", or "---" when not enabled
  std::string daysText;      // "%u", or "---" when not enabled
};

// How a complete discharge test ended, as its record file shows it.
enum class DischargeEndedBy {
  Unknown,     // no running sample in the file (the test never ran, or it is not a test record)
  Device,      // the device ended the test itself (at its low limit): the file ends while the
               // test runs, with no extra recording after it
  Technician,  // stopped by the operator or at the set discharge time: samples with no battery
               // current follow the run (the extra recording)
};

// One line of the record file of the autonomy test.
struct DischargeRecordSample {
  std::string date;          // "dd/mm/yyyy" as recorded
  std::string time;          // "hh:mm:ss" as recorded
  long seconds = 0;          // seconds since the file's first sample (the chart's time axis)
  float vbatPlus = 0;        // V
  float vbatMinus = 0;       // V; 0 in single-side layout
  float ibatPlus = 0;        // A; 0 outside the run
  float ibatMinus = 0;       // A; 0 in single-side layout and outside the run
  float load = 0;            // % as recorded (unscaled; the window's chart draws it x 5 in
                             // two-side layout)
  int capacity = 0;          // battery capacity as the device sends it
  int batteryTime = 0;       // battery time as the device sends it
  bool running = false;      // a sample of the run: a battery current was recorded
};

// A discharge test record file, parsed, with its summary.
struct DischargeRecord {
  std::string path;          // the file as given
  bool singleSide = false;   // seven columns (Vbat+, Ibat+ only) instead of nine
  std::vector<DischargeRecordSample> samples;  // every line of the file, in order
  bool runSeen = false;      // at least one sample of the run; the fields below need it
  // The run: from the first to the last sample with a battery current.
  std::string start;         // "dd/mm/yyyy hh:mm:ss" of the first sample of the run
  std::string end;           // "dd/mm/yyyy hh:mm:ss" of the last sample of the run
  long durationSeconds = 0;  // end - start: the autonomy the battery reached
  std::string autonomy;      // durationSeconds as "hh:mm:ss"
  // Battery voltages of the run (the minus half is 0 in single-side layout).
  float startVbatPlus = 0, startVbatMinus = 0;
  float endVbatPlus = 0, endVbatMinus = 0;
  float lowestVbatPlus = 0, lowestVbatMinus = 0;
  DischargeEndedBy endedBy = DischargeEndedBy::Unknown;
};

// "the device", "the technician", "unknown".
const char* DischargeEndedByText(DischargeEndedBy endedBy);

// Parses the text of a record file (header line, then one TAB-separated line per sample, as
// the autonomy test writes them). False with `error` set when the text is not a record file
// (no known header, a line that does not parse); an empty run is not an error.
bool ParseDischargeRecord(std::string_view text, DischargeRecord& record, std::string& error);

// Everything the report shows. Texts are the system's own, as the dialogs and `show` print
// them; device texts are made printable (PrintableText) where `show` does so.
struct ServiceReport {
  // ---- Identity and nominal data (GI, GE, GN and the identification records) ----
  // The GI/GE texts without the trailing blanks of their fixed-width fields.
  std::string deviceCode;        // "UPS Code" of GI
  std::string model;             // "UPS Model" of GI
  int productKind = 1;           // 1 UPS, 2 CPS
  std::string productWord;       // "UPS" or "CPS"
  int modelSeries = 0;           // 0 earlier series, 1/2 the power ranges
  std::string firmware;          // firmware version of GI
  std::string firmwareDsp;       // DSP firmware of GE ("not availab." when the device has none)
  std::uint16_t nominalBatteryVoltage = 0;  // V, from GN
  // The identification as the identification dialog and `identity` show it (label/value:
  // model, code, firmware, DSP firmware, nominal powers, battery capacity and voltage, UPS
  // type, I/O configuration, batteries, benches).
  std::vector<ReportField> identification;

  // ---- Clocks ----
  std::string deviceClock;       // GT as "dd/mm/yyyy hh:mm:ss"
  std::string pcClock;           // the PC's local time when GT answered, same format
  long long driftSeconds = 0;    // device clock - PC clock, in seconds (positive: ahead)
  bool clockAlarm = false;       // the device reported its clock lost at the connect (left as
                                 // found: the report sets nothing)

  // ---- Service dates and alarms (records 169-172, 180, 181) ----
  std::string firstInstallation;  // "dd/mm/yyyy" or "Not initialized"
  std::string lastBatteryChange;  // "dd/mm/yyyy" or "Not initialized"
  ReportServiceAlarm upsAlarm;
  ReportServiceAlarm batteryAlarm;

  // ---- Counters and working times (as the statistics dialog shows them) ----
  std::vector<ReportField> counters;      // battery work, bypass work, locks ...: "%u"
  std::vector<ReportField> workingTimes;  // work time, time on battery, time above 75%: "%uh %um"

  // ---- Event log (all of it, as the event list shows it) ----
  std::vector<EventRow> events;  // in store order; EventCategoryName(row.categoryIcon) names
                                 // the category, row.StateOn() the state
  bool eventsBounded = false;    // the log held more than the 960 records the list can hold
  bool eventsCut = false;        // the log could not be read whole (a page cut over a USB
                                 // adapter of type A): `events` holds the complete pages only
  std::string eventsNote;        // the message that goes with a bounded or cut log; empty
                                 // otherwise

  // ---- Configuration as left (as `show` prints it) ----
  std::vector<std::string> identityLines;  // DescribeIdentity: "UPS Code: ...", ...
  std::vector<std::string> configLines;    // DescribeRecords: "NominalVoltage (7): 230 V", ...
  std::vector<std::string> otherRecordLines;  // DescribeOtherRecords: "Record 0: 65535 (0xFFFF)"

  // ---- Configuration as found (optional) ----
  bool hasAsFound = false;
  std::string asFoundPath;       // the .kdx compared (given, or the last upload's backup)
  bool asFoundIsBackup = false;  // true when it is the automatic backup of the last upload
  std::string asFoundNote;       // why there is no comparison although a backup was found (it
                                 // could not be read); empty otherwise
  std::vector<std::string> changes;  // `diff` lines as found -> as left; empty: no change

  // ---- Complete discharge test (optional) ----
  bool hasDischarge = false;
  DischargeRecord discharge;

  // ---- Title block ----
  std::string site;              // as given or from the settings file; may be empty
  std::string technician;        // as given or from the settings file; may be empty
  std::string reportDate;        // the PC's local date and time of the gathering,
                                 // "dd/mm/yyyy hh:mm:ss"
};

// What the report is made of besides the device.
struct ServiceReportInputs {
  std::string asFoundPath;    // the .kdx as found; empty: the last upload's backup of this
                              // device code in the backup folder, when there is one
  bool noAsFound = false;     // true: no comparison, not even with a backup
  std::string dischargePath;  // the test's record file; empty: no test section
  std::string site;
  std::string technician;
  std::string backupFolder;   // where upload backups lie; empty: "backups" in the data folder
};

// Steps of the gathering, for a progress line.
enum class ServiceReportStep {
  Identity,       // GI, GE, GN-derived values, GT
  Records,        // the 256 records (the download)
  Events,         // the event log pages
  Files,          // the as-found file and the discharge record
};
// Called with the step, the units done in it and its total (0 when unknown); returning false
// stops the gathering (Cancelled).
using ServiceReportProgress = std::function<bool(ServiceReportStep step, int done, int total)>;

enum class ServiceReportStatus {
  Ok,
  LinkFailed,       // an exchange failed or was refused: ExchangeMessage(exchange)
  Incompatible,     // the model code is not one the tool knows
  EventsFailed,     // the event log download failed: its own message
  AsFoundUnusable,  // the as-found file could not be read: detail says why
  DischargeUnusable,  // the record file could not be read or parsed: detail says why
  Cancelled,        // the progress callback asked to stop
};

struct ServiceReportOutcome {
  ServiceReportStatus status = ServiceReportStatus::Ok;
  ExchangeResult exchange = ExchangeResult::Ok;  // LinkFailed, EventsFailed: the exchange
  std::string detail;            // the whole message of a failure (empty for Ok, Cancelled)
  ServiceReport report;          // complete only when ok()

  bool ok() const { return status == ServiceReportStatus::Ok; }
  // True when the failure was a link error: the front end disconnects before the message.
  bool linkError() const {
    return status == ServiceReportStatus::LinkFailed || status == ServiceReportStatus::EventsFailed;
  }
  const std::string& message() const { return detail; }
};

// The site and technician texts a report takes when none is given: "[report] Site" and
// "[report] Technician" of the tool's settings file (`settingsPath`; empty: ToolSettingsPath()).
// Fills only the texts that are empty; a missing or unreadable file fills nothing.
void FillReportTextsFromSettings(ServiceReportInputs& inputs, const std::string& settingsPath = {});

// Reads the files named in `inputs` as the gathering will; false with `failure` set
// (AsFoundUnusable, DischargeUnusable and the message) when one cannot be used. For front ends
// that check them before connecting.
bool CheckServiceReportFiles(const ServiceReportInputs& inputs, ServiceReportOutcome& failure);

// The backup of the last upload of `deviceCode` in `folder` (empty: "backups" in the data
// folder): the newest "CODE-yyyymmdd-hhmmss[-n].kdx"; empty when there is none.
std::string LatestUploadBackup(const std::string& deviceCode, const std::string& folder = {});

// Gathers the report from the connected device (read requests only) and the input files. Files
// named in `inputs` are read first, so a bad file costs no link time; the default as-found
// backup is looked up once GI has named the device. `now` gives the PC's local time (null: the
// session's local-time source).
ServiceReportOutcome GatherServiceReport(DeviceSession& session, const ServiceReportInputs& inputs,
                                         const ServiceReportProgress& progress = {},
                                         const std::function<std::tm()>& now = {});

}  // namespace marvolen
