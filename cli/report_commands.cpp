// Report command: "report" reads the connected device (reads only: the clock, the
// configuration, the event log) and writes the service report of the visit as one PDF, or as one
// self-contained HTML file, with the changes against the configuration as found and the summary
// and chart of a complete discharge test when their files are given.
//
// Everything that can be checked before the link is checked first (the target, the input
// files, the access level), so a mistake costs no link time. A link error while reading gives
// the usual message and no file: the report is written whole or not at all.
#include <cstdio>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/bounded_file.h"
#include "cli/cli_common.h"
#include "cli/cli_session.h"
#include "config/record_describe.h"
#include "device/service_report.h"
#include "report/service_report_writer.h"

namespace marvolen::cli {
namespace {

// Produces the service report in stages: check the arguments and files, check the access level,
// connect, gather, disconnect, write. What is gathered from the device and the input files is held
// in one outcome object, and the writer works from that object after the link is closed. Each
// stage returns its own exit code on failure, so a later stage can rely on the earlier ones having
// succeeded. The output file is touched only in the last stage.
int RunReport(const std::vector<std::string>& args);

const Command kReport = {
    "report",
    "report [--port PORT] [--as-found FILE.kdx] [--discharge RECORD.txt] [--site TEXT] "
    "[--technician TEXT] [--html] [--force] [...] OUT.pdf",
    "read the device (reads only) and write the service report as PDF or HTML",
    "Connects and reads the device without changing anything (no request that writes; a device\n"
    "clock that the device reports lost is left as found and noted): identity and nominal data,\n"
    "the device clock against this computer's clock, the first installation and last battery\n"
    "change dates, the service alarms, the counters and working times, the whole event log and\n"
    "the configuration as \"show\" prints it. Then it writes the service report to OUT.pdf, in\n"
    "one step: a link error or a failed write leaves no file.\n"
    "\n"
    "  --as-found FILE    the configuration as found at the start of the visit (.kdx); the\n"
    "                     report lists what differs now, as \"diff\" prints it. Default: the\n"
    "                     newest automatic backup an upload left for this device code in the\n"
    "                     data folder's backups, when there is one\n"
    "  --discharge FILE   the record file of a complete discharge test (battery autonomy\n"
    "                     test): the report summarises the run and draws its chart\n"
    "  --site TEXT        the site named in the title block; default \"[report] Site\" of the\n"
    "                     settings file\n"
    "  --technician TEXT  the technician named in the title block; default\n"
    "                     \"[report] Technician\" of the settings file\n"
    "  --html             write one self-contained HTML file instead of a PDF\n"
    "  --force            replace OUT when it exists (otherwise an existing file is refused\n"
    "                     before connecting)\n" MARVOLEN_DEVICE_OPTIONS_HELP
    "\n"
    "No display is needed: the report is laid out off screen.\n"
    "\n"
    "Exit codes: 0 written, 6 a link error (\"Communication error: n\"), 7 the device refused a\n"
    "request, 8 a device of an unknown model, 9 an input file cannot be used or OUT cannot be\n"
    "written or exists; the connection codes 3, 4 and 5 as for every device command.\n",
    RunReport};

int RunReport(const std::vector<std::string>& args) {
  DeviceOptions options;
  ParsedArgs parsed;
  // The true lets the command take a positional argument, the output file, which the commands
  // without one refuse by passing false.
  if (const int code = ParseDeviceCommand(kReport, args,
                                          {{"--as-found", true},
                                           {"--discharge", true},
                                           {"--site", true},
                                           {"--technician", true},
                                           {"--html"},
                                           {"--force"}},
                                          true, options, parsed);
      code >= 0)
    return code;
  // A missing output name becomes an empty text, so it meets the same usage error as an empty
  // argument given on purpose.
  const std::string out = parsed.positional.empty() ? std::string() : parsed.positional[0];
  if (out.empty()) return UsageError(kReport, "an output file is needed");
  // An option given with an empty value is caught here. Further down an empty path means that the
  // option was not given, so the mistake would pass unnoticed.
  for (const char* option : {"--as-found", "--discharge"})
    if (parsed.Has(option) && parsed.Value(option).empty())
      return UsageError(kReport, std::string(option) + " needs a file name");
  // The printable form is for messages; the file functions get the name exactly as typed.
  const std::string shown = PrintableText(out);
  const bool force = parsed.Has("--force");
  // Refuses early to save the link time. The write at the end uses KeepExisting for the same case,
  // so a file that appears while the device is being read is not replaced either.
  if (!force && PathExists(out)) {
    PrintError(shown + ": File already exist! Use --force to replace it.");
    return kExitFileError;
  }
  // Runs with --force too, since permission to replace a file does not mean that the target can be
  // written.
  if (const std::string problem = WriteTargetProblem(out); !problem.empty()) {
    PrintError("cannot write '" + shown + "': " + problem);
    return kExitFileError;
  }

  ServiceReportInputs inputs;
  inputs.asFoundPath = parsed.Value("--as-found");
  inputs.dischargePath = parsed.Value("--discharge");
  inputs.site = parsed.Value("--site");
  inputs.technician = parsed.Value("--technician");
  // Must come after the options are stored: the settings file supplies only the defaults for a
  // site or technician not given on the command line.
  FillReportTextsFromSettings(inputs);
  ServiceReportOutcome failure;
  // The outcome object serves here just to carry the message of a file that cannot be used; the
  // one gathered later is separate.
  if (!CheckServiceReportFiles(inputs, failure)) {
    PrintError(failure.message());
    return kExitFileError;
  }
  // The false tells the check that this command has no --access-password-stdin option.
  if (const int code = RequireAccessLevel(CommandId::ServiceReport, false); code >= 0) return code;
  StartDiagnostics(options);

  DeviceSessionOptions readOnly;
  // Keeps the command free of writes: a device clock reported lost is left as found, so the report
  // can note it.
  readOnly.setClockOnAlarm = false;
  CliSession session(options, readOnly);
  // Connect answers kExitOk for success, unlike the parsing and access checks above, where a
  // negative value means go on. The two tests must not be swapped.
  if (const int code = session.Connect(); code != kExitOk) return code;
  const ServiceReportOutcome gathered = GatherServiceReport(session.Session(), inputs);
  if (!gathered.ok()) {
    // A link error is handled first because its exit code comes from the exchange result. The
    // statuses that remain need a code chosen here.
    if (gathered.linkError()) return session.Fail(gathered.exchange);
    switch (gathered.status) {
      case ServiceReportStatus::Incompatible:
        return session.Fail(gathered.message().c_str(), kExitIncompatible);
      default:
        // The files changed between the check and the gathering.
        return session.Fail(gathered.message().c_str(), kExitFileError);
    }
  }
  // The report is complete in memory by now, so laying it out and writing it does not hold the
  // device's connection.
  session.Disconnect();

  const ServiceReport& report = gathered.report;
  std::string error;
  if (!WriteServiceReport(report, out, parsed.Has("--html") ? ReportFormat::Html : ReportFormat::Pdf,
                          &error, force ? AtomicWriteMode::Replace : AtomicWriteMode::KeepExisting)) {
    PrintError(error);  // names the file and the reason
    return kExitFileError;
  }
  // With 12 events, 3 changes and a discharge record the line ends in "(12 events, 3 changes,
  // discharge test)".
  std::printf("%s: service report of %s written (%zu events, %zu changes%s)\n", shown.c_str(),
              PrintableText(report.deviceCode).c_str(), report.events.size(), report.changes.size(),
              report.hasDischarge ? ", discharge test" : "");
  // Notes tell of something the report could not fully cover. The file has been written, so they
  // leave the exit code at success.
  if (!report.eventsNote.empty()) PrintError(report.eventsNote);
  if (!report.asFoundNote.empty()) PrintError("as found: " + report.asFoundNote);
  return kExitOk;
}

}  // namespace

// Built on the first call and kept until the program ends, because AllCommands holds its address
// while it copies the entries.
const std::vector<Command>& ReportCommands() {
  static const std::vector<Command> commands = {kReport};
  return commands;
}

}  // namespace marvolen::cli
