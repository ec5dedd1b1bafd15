// Event command: "events" reads the device's event log and prints it as an aligned list (one
// line per row, as the window's event list shows it) or writes it as a CSV file.
//
// The download is the core's page loop, with the event list's own messages; a link error
// stops it and nothing is printed or written. The device's log is read up to 960 records; when
// it holds more, the list is printed and a notice goes to standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/bounded_file.h"
#include "cli/cli_common.h"
#include "cli/cli_session.h"
#include "cli/json_output.h"
#include "config/record_describe.h"
#include "device/event_log.h"

namespace marvolen::cli {
namespace {

int RunEvents(const std::vector<std::string>& args);

const Command kEvents = {
    "events", "events [--port PORT] [--csv FILE [--force] | --json] [...]",
    "read the device's event log and print it (or write it as CSV)",
    "Connects, reads the device's event log page by page and prints one line per event: the\n"
    "record number, date and time (day/month/year as the device keeps them), state (on/off),\n"
    "category (information, warning, alarm, fault, lock), the event label and its description.\n"
    "Empty slots of the log are left out; their numbers are skipped. At most 960 records are\n"
    "read; when the device holds more, a notice says so on standard error.\n"
    "\n"
    "  --csv FILE         write the list to FILE as CSV (columns Nr, Date, Time, Code,\n"
    "                     Description, State, Category) instead of printing it; the file is\n"
    "                     replaced in one step, never left half written\n"
    "  --force            replace FILE when it exists (otherwise an existing file is refused\n"
    "                     before connecting)\n"
    "  --json             print one JSON object: complete and events, a list of objects with\n"
    "                     nr, date, time, state, on, category, code, label, description\n"
    "                     (docs/json.md, \"events\")\n"
    MARVOLEN_DEVICE_OPTIONS_HELP
    "\n"
    "Over USB a type A adapter (0A6D:0005) cannot carry the zero bytes of event records: the\n"
    "command then says so (exit 6) and the serial port reads the log.\n"
    "\n"
    "Exit codes: 0 read (also when cut at 960 records), 6 a link error (\"Error in FreeBuffer\n"
    "serial port\", \"Error in WriteBuffer serial port\" or \"Error in ReadBuffer serial port\", or\n"
    "an event page cut short over USB), 7 the device refused the request, 9 the CSV file cannot\n"
    "be written or exists; the connection codes 3, 4 and 5 as for every device command.\n",
    RunEvents};

// The list as one JSON object; `complete` is false when the log was cut at the store's size.
void PrintRowsJson(const std::vector<EventRow>& rows, bool complete) {
  Json events = Json::array();
  for (const EventRow& r : rows) {
    Json e;
    e["nr"] = r.nr;
    e["date"] = r.date;
    e["time"] = r.time;
    e["state"] = r.StateOn() ? "on" : "off";
    e["on"] = r.StateOn();
    e["category"] = EventCategoryName(r.categoryIcon);
    e["code"] = r.code;
    e["label"] = JsonText(r.label);
    e["description"] = JsonText(r.description);
    events.push_back(std::move(e));
  }
  Json out;
  out["complete"] = complete;
  out["count"] = rows.size();
  out["events"] = std::move(events);
  PrintJson(out);
}

// The list as aligned text, one line per row.
void PrintRows(const std::vector<EventRow>& rows) {
  std::printf("%-4s %-8s %-8s %-5s %-11s %-5s %s\n", "Nr.", "Date", "Time", "State", "Category",
              "Code", "Description");
  for (const EventRow& r : rows) {
    std::printf("%-4d %-8s %-8s %-5s %-11s %-5s %s\n", r.nr, r.date.c_str(), r.time.c_str(),
                r.StateOn() ? "on" : "off", EventCategoryName(r.categoryIcon),
                PrintableText(r.label).c_str(), PrintableText(r.description).c_str());
  }
}

int RunEvents(const std::vector<std::string>& args) {
  DeviceOptions options;
  ParsedArgs parsed;
  if (const int code = ParseDeviceCommand(kEvents, args,
                                          {{"--csv", true}, {"--force"}, {kJsonOption}}, false,
                                          options, parsed);
      code >= 0)
    return code;
  const bool json = parsed.Has(kJsonOption);
  const bool toCsv = parsed.Has("--csv");
  const std::string file = parsed.Value("--csv");
  if (toCsv && file.empty()) return UsageError(kEvents, "--csv needs a file name");
  if (!toCsv && parsed.Has("--force")) return UsageError(kEvents, "--force goes with --csv");
  if (toCsv && json) return UsageError(kEvents, "--csv and --json exclude each other");
  if (toCsv && !parsed.Has("--force") && PathExists(file)) {
    PrintError(PrintableText(file) + ": File already exist! Use --force to replace it.");
    return kExitFileError;
  }
  // A target that cannot be written (a folder, a FIFO, a folder without write access) is
  // refused before connecting, not after the whole download.
  if (toCsv)
    if (const std::string problem = WriteTargetProblem(file); !problem.empty()) {
      PrintError("cannot write '" + PrintableText(file) + "': " + problem);
      return kExitFileError;
    }
  if (const int code = RequireAccessLevel(CommandId::EventDownload, false); code >= 0) return code;
  StartDiagnostics(options);

  CliSession session(options);
  if (const int code = session.Connect(); code != kExitOk) return code;
  const EventDownloadOutcome outcome = DownloadEventLog(session.Session());
  switch (outcome.status) {
    case EventDownloadStatus::Complete:
    case EventDownloadStatus::Bounded:
      break;
    case EventDownloadStatus::Refused:
      return session.Fail(ExchangeResult::Refused);
    default:
      // The event list keeps the connection after its own messages; here the command ends.
      return session.Fail(outcome.message(), kExitCommunication);
  }
  session.Disconnect();

  const std::vector<EventRow> rows = EventRows(outcome.records);
  if (toCsv) {
    const AtomicWriteOutcome written = WriteFileAtomically(file, FormatEventCsv(rows));
    if (!written.ok()) {
      PrintError("cannot write '" + PrintableText(file) + "': " + written.detail);
      return kExitFileError;
    }
    std::printf("%s: %zu events written\n", PrintableText(file).c_str(), rows.size());
  } else if (json) {
    PrintRowsJson(rows, outcome.status == EventDownloadStatus::Complete);
  } else {
    PrintRows(rows);
  }
  if (outcome.status == EventDownloadStatus::Bounded) PrintError(outcome.message());
  return kExitOk;
}

}  // namespace

const std::vector<Command>& EventCommands() {
  static const std::vector<Command> commands = {kEvents};
  return commands;
}

}  // namespace marvolen::cli
