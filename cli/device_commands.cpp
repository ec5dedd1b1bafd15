// Device commands: "identify" connects and prints the device's identity, "download" reads the
// configuration into a .kdx file, "upload" writes a .kdx file's records to the device.
//
// Every command connects as the desktop program does (speed probing on a serial port, GI, GN,
// blank-password probe, login, clock alarm), runs its exchanges and logs out. On a failed
// exchange it disconnects first and then reports the system's message on standard error.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "base/bounded_file.h"
#include "cli/cli_common.h"
#include "cli/cli_session.h"
#include "cli/config_file.h"
#include "cli/diff_commands.h"
#include "cli/interrupt.h"
#include "cli/json_output.h"
#include "config/kdx_file.h"
#include "config/record_describe.h"
#include "config/record_set.h"
#include "device/transfer.h"
#include "link/connection.h"
#include "link/port_name.h"
#include "link/serial_link.h"

namespace marvolen::cli {
namespace {

// Declared ahead because each Command below stores a pointer to its handler, while the handler
// names that same Command again when it parses its arguments.
int RunIdentify(const std::vector<std::string>& args);
int RunDownload(const std::vector<std::string>& args);
int RunUpload(const std::vector<std::string>& args);

// Describe in cli/completion.cpp parses this synopsis and help. "[--port" followed by "PORT]"
// gives an option with a port value; "[--json]" gives one without, because its token ends in a
// bracket. A help line that starts with two blanks and "--" also adds an option, and its next word
// counts as a value placeholder if it begins with a capital. Descriptions such as "print one JSON
// object" therefore have to start in lower case.
const Command kIdentify = {
    "identify", "identify [--port PORT] [--password-stdin] [--debug] [--json]",
    "connect and print the device's identity",
    "Connects to the device, logs in and prints its identity: code, model, firmware, DSP\n"
    "firmware, I/O configuration, type, battery benches, model series flag and nominal battery\n"
    "voltage.\n"
    "\n"
    "  --json             print one JSON object: port, code, model, firmware, dsp_firmware,\n"
    "                     io_configuration, ups_type, product, battery_benches,\n"
    "                     batteries_per_bench, model_series, nominal_battery_voltage_v\n"
    "                     (docs/json.md, \"identify\")\n"
    MARVOLEN_DEVICE_OPTIONS_HELP,
    RunIdentify};

// Completion offers configuration files for the argument because the synopsis word contains
// ".kdx"; it skips the "[...]" token.
const Command kDownload = {
    "download", "download [--port PORT] [--force] [...] FILE.kdx",
    "read the device's configuration into a file",
    "Connects, reads the identity and the configuration records of the device and writes them\n"
    "to FILE.kdx. Nothing is written when any exchange fails or the device is of an\n"
    "incompatible type.\n"
    "\n"
    "  --force            replace FILE.kdx when it exists (otherwise an existing file is\n"
    "                     refused before connecting)\n" MARVOLEN_DEVICE_OPTIONS_HELP,
    RunDownload};

// --ignore-sum is absent from the synopsis, so its help line alone makes completion offer it.
const Command kUpload = {
    "upload", "upload [--port PORT] [--with-power] [--dry-run] [...] FILE.kdx",
    "write a configuration file's records to the device",
    "Connects and writes the configuration records of FILE.kdx to the device, as they stand in\n"
    "the file. When the file has no first-installation date, today's date is written to the\n"
    "device first.\n"
    "\n"
    "  --with-power       also write the nominal and reduced power records (1, 2, 57, 58 and\n"
    "                     166), when the file's nominal and reduced powers are not zero\n"
    "  --dry-run          read the device's values of exactly the records the upload would\n"
    "                     write (one GM each), print those that would change, write nothing\n"
    "  --ignore-sum       accepted and ignored: the record sum row is never compared with\n"
    "                     the records\n"
    "\n"
    "A file that is cut short, holds an incomplete record row or has no record sum row is\n"
    "refused before connecting: nothing is sent. The record sum row holds the sum of the last\n"
    "download; in a file edited since, it differs from the records, as it should.\n"
    "\n"
    "Before writing, the device's values of the records to be written are saved in a backup\n"
    "file, backups/CODE-YYYYMMDD-HHMMSS.kdx under $XDG_DATA_HOME/Ardentel/ (mode 0600): upload\n"
    "it to put them back. \"[upload] Backup=false\" in the settings file turns this off.\n"
    "\n" MARVOLEN_DEVICE_OPTIONS_HELP,
    RunUpload};

// Copies what it needs out of the session while connected, logs out, and prints only afterwards,
// so a failed exchange leaves no partial identity on standard output.
int RunIdentify(const std::vector<std::string>& args) {
  DeviceOptions options;
  ParsedArgs parsed;
  // A result of 0 or more ends the command with that exit code; a negative one means go on.
  // Connect below follows another convention and returns kExitOk for success, so the two tests
  // can't be exchanged.
  if (const int code = ParseDeviceCommand(kIdentify, args, {{kJsonOption}}, false, options, parsed);
      code >= 0)
    return code;
  // A refusal here comes before the session exists, so no connection is attempted.
  if (const int code = RequireAccessLevel(CommandId::Identify, false); code >= 0) return code;
  StartDiagnostics(options);

  CliSession session(options);
  if (const int code = session.Connect(); code != kExitOk) return code;

  ConfigRecordSet set;
  set.Clear();
  const TransferOutcome read = session.Session().ReadIdentity(set.identity);
  if (!read.ok()) return session.Fail(read.exchange);
  const std::string portName = session.Session().Port().Text();
  const int modelSeries = session.Session().ModelSeries();
  const unsigned batteryVoltage = session.Session().NominalBatteryVoltage();
  session.Disconnect();

  const DeviceIdentity& id = set.identity;
  // The type number is printed as read, while this flag reduces it to two names: a product kind
  // other than ProductCps is shown as UPS.
  const bool cps = ProductKindOfIdentity(id) == ProductCps;
  if (parsed.Has(kJsonOption)) {
    Json out;
    // The keys repeat the list in the command's help text, so a renamed key has to be changed in
    // both places.
    out["port"] = JsonText(portName);
    out["code"] = JsonText(id.Code());
    out["model"] = JsonText(id.Model());
    out["firmware"] = JsonText(id.Firmware());
    out["dsp_firmware"] = JsonText(id.DspFirmware());
    out["io_configuration"] = id.ioConfiguration;
    out["ups_type"] = id.upsType;
    out["product"] = cps ? "CPS" : "UPS";
    out["battery_benches"] = id.batteryBenches;
    out["batteries_per_bench"] = id.batteriesPerBench;
    out["model_series"] = modelSeries;
    out["nominal_battery_voltage_v"] = batteryVoltage;
    PrintJson(out);
    return kExitOk;
  }
  std::printf("Port: %s\n", PrintableText(portName).c_str());
  std::printf("UPS Code: %s\n", PrintableText(id.Code()).c_str());
  std::printf("UPS Model: %s\n", PrintableText(id.Model()).c_str());
  std::printf("Firmware version: %s\n", PrintableText(id.Firmware()).c_str());
  std::printf("Firmware DSP: %s\n", PrintableText(id.DspFirmware()).c_str());
  std::printf("Input/Output configuration: %u\n", id.ioConfiguration);
  std::printf("UPS Type: %u (%s)\n", id.upsType, cps ? "CPS" : "UPS");
  std::printf("Battery Benches: %u\n", id.batteryBenches);
  std::printf("Battery Number for Bench: %u\n", id.batteriesPerBench);
  std::printf("ModelSeries: %d\n", modelSeries);
  std::printf("NominalBatteryVoltage: %u V\n", batteryVoltage);
  return kExitOk;
}

// Goes from local checks to the transfer and then to the file. The records are collected in memory
// and written only after Download reports success, so a failed exchange does not replace an
// existing file, even with --force.
int RunDownload(const std::vector<std::string>& args) {
  DeviceOptions options;
  ParsedArgs parsed;
  if (const int code = ParseDeviceCommand(kDownload, args, {{"--force"}}, true, options, parsed);
      code >= 0)
    return code;
  // Indexed without a size test: this relies on ParseDeviceCommand, called with true here and with
  // false for identify, having ended the command when the file argument is absent.
  const std::string file = parsed.positional[0];
  const bool force = parsed.Has("--force");
  if (!force && KdxFileExists(file)) {
    PrintError(PrintableText(file) + ": File already exist! Use --force to replace it.");
    return kExitFileError;
  }
  // The target is checked before connecting, not after a whole transfer.
  if (const std::string problem = WriteTargetProblem(file); !problem.empty()) {
    // --force skips only the existence test above; a target that can't be written is still refused
    // here.
    PrintError("cannot write '" + PrintableText(file) + "': " + problem);
    return kExitFileError;
  }
  if (const int code = RequireAccessLevel(CommandId::Download, false); code >= 0) return code;
  StartDiagnostics(options);

  CliSession session(options);
  if (const int code = session.Connect(); code != kExitOk) return code;

  ConfigRecordSet set;
  ConfigContext context;
  // Both values come from the live session, so they can be filled in only after Connect has
  // succeeded and must be there before Download uses the context.
  context.NominalBatteryVoltage = session.Session().NominalBatteryVoltage();
  context.ModelSeries = session.Session().ModelSeries();
  const TransferOutcome outcome = session.Session().Download(set, context);
  // Logging out before the outcome is examined gives success and failure one common path, and the
  // device is not kept waiting while the file is written.
  session.Disconnect();
  if (!outcome.ok()) {
    PrintError(outcome.message());
    return TransferExitCode(outcome);
  }

  // The records exist only in this local set, so after a write error the download has to be run
  // again.
  const KdxWriteOutcome written = WriteKdxFile(file, set, LocalSaveTime());
  if (!written.ok()) {
    PrintError(std::string(KdxWriteMessage(written.result)) + " (" + PrintableText(file) +
               (written.detail.empty() ? "" : ": " + written.detail) + ")");
    return kExitFileError;
  }
  std::printf("%s: configuration of %s %s downloaded (%zu exchanges)\n",
              PrintableText(file).c_str(),
              context.ProductKind == ProductCps ? "CPS" : "UPS",
              PrintableText(set.identity.Model()).c_str(), outcome.exchanges);
  return kExitOk;
}

// Checks the file, settles whether power records go along, then either previews or connects and
// writes. The long tail sorts the ending into interrupted, failed or complete, since each leaves
// the device in a different state.
int RunUpload(const std::vector<std::string>& args) {
  DeviceOptions options;
  ParsedArgs parsed;
  if (const int code = ParseDeviceCommand(kUpload, args,
                                         {{"--with-power"}, {"--dry-run"}, {"--ignore-sum"}}, true,
                                         options, parsed);
      code >= 0)
    return code;
  const std::string file = parsed.positional[0];

  // The file is read and checked before anything is sent.
  ConfigRecordSet set;
  if (const int code = LoadConfigurationFile(file, FileUse::Send, set); code >= 0) return code;
  // A file can be complete and still carry a model code that belongs to no known series; it gets
  // its own exit code, apart from the one for file errors.
  if (!SeriesOfModelCode(ModelCodeOf(set))) {
    PrintError(kMsgIncompatibleFile);
    return kExitIncompatible;
  }
  // --with-power is a request, not a guarantee: if the file's nominal or reduced power is zero,
  // the flag stays false and the upload goes on without those records after a warning.
  bool power = false;
  if (parsed.Has("--with-power")) {
    power = HasPowerRecords(set);
    if (!power)
      PrintError("warning: the file's nominal or reduced power is zero; power records are not written");
  }
  if (const int code = RequireAccessLevel(CommandId::Upload, false); code >= 0) return code;
  StartDiagnostics(options);
  // The preview gets the same power flag as the real upload below, so both work from the same
  // choice of records. It returns before the interrupt guard and this function's session are
  // created.
  if (parsed.Has("--dry-run")) return PreviewUpload(options, set, UploadOptions::Today(power));

  // Ctrl+C, SIGTERM or SIGHUP from here on stop the upload after the request in flight.
  InterruptGuard interrupts;
  // Declared after the guard and so destroyed before it: signals are still handled by the guard
  // while the session is being torn down.
  CliSession session(options);
  if (const int code = session.Connect(); code != kExitOk) {
    // A connection can fail because of the signal itself. Only then is the exit code replaced by
    // the interrupt's; otherwise Connect's own code is passed on.
    if (!Interrupted()) return code;
    PrintError(InterruptText() + ": nothing was written");
    return InterruptExitCode();
  }
  // Catches a signal that arrived while Connect was still able to succeed, before the backup
  // reading or a write begins.
  if (Interrupted()) {
    session.Disconnect();
    PrintError(InterruptText() + ": nothing was written");
    return InterruptExitCode();
  }
  // Both are set by the phase callback below. If they keep these values, the Writing phase was
  // never reached, which is what lets the messages state that nothing was written.
  bool writingStarted = false;
  int writesPlanned = 0;
  // The first callback is the stop switch: returning false once a signal has arrived makes the
  // upload end as Cancelled. The second reports which phase begins and how many records it covers.
  const TransferOutcome outcome = session.Session().Upload(
      set, UploadOptions::Today(power), [](int, int) { return !Interrupted(); },
      [&writingStarted, &writesPlanned](UploadPhase phase, int records) {
        // Only the Writing count is kept, because the number of records read for the backup says
        // nothing about how many writes were due.
        writingStarted = phase == UploadPhase::Writing;
        if (writingStarted) writesPlanned = records;
        if (phase == UploadPhase::ReadingPrevious)
          std::fprintf(stderr, "Reading the device's current values of %d records for the backup\n", records);
      });
  // Empty when there is no backup, in which case the messages below leave out the restore line.
  const std::string backup = session.Session().LastBackupPath();
  session.Disconnect();
  // A successful outcome with a signal pending is handled here too, so the command returns the
  // interrupt exit code although all writes went through.
  if (outcome.status == TransferStatus::Cancelled || (outcome.ok() && Interrupted())) {
    // Stopped by a signal: what reached the device, and how to put the old values back.
    if (!writingStarted) {
      PrintError(InterruptText() + " while reading the device's current values: nothing was written");
    } else {
      // A signal during the last write stops nothing: the upload is then complete.
      const bool complete = static_cast<int>(outcome.exchanges) >= writesPlanned;
      // With 40 writes planned, 12 exchanges give "12 of 40 records written" and the warning about
      // a partial configuration; 40 exchanges give "40 of 40" and the note that the upload is
      // complete.
      PrintError(InterruptText() + ": " + std::to_string(outcome.exchanges) + " of " +
                 std::to_string(writesPlanned) + " records written" +
                 (complete ? " (the upload is complete)"
                           : "; the device now holds part of the new configuration"));
      if (!backup.empty()) PrintError(BackupRestoreLine(PrintableText(backup)));
    }
    return InterruptExitCode();
  }
  // An exchange that fails on its own ends here even if a signal also arrived, because its status
  // is not Cancelled; the transfer's message and exit code then take precedence.
  if (!outcome.ok()) {
    PrintError(outcome.message());
    if (outcome.status == TransferStatus::BackupFailed && !session.Session().LastBackupError().empty())
      PrintError("cannot write the backup " + PrintableText(session.Session().LastBackupError()));
    // The advice depends on whether writing had begun, since before that the device still holds
    // its old values. An empty result means there is nothing to add.
    const std::string second = UploadFailureLine(PrintableText(backup), writingStarted);
    if (!second.empty()) PrintError(second);
    return TransferExitCode(outcome);
  }
  std::printf("%s: configuration uploaded (%zu writes)\n", PrintableText(file).c_str(), outcome.exchanges);
  if (!backup.empty()) std::printf("Previous values saved in %s\n", PrintableText(backup).c_str());
  return kExitOk;
}

}  // namespace

// The vector is built on the first call and lives until the program ends, so callers may keep the
// returned reference. A new device command has to be added to this list to be returned here.
const std::vector<Command>& DeviceCommands() {
  static const std::vector<Command> commands = {kIdentify, kDownload, kUpload};
  return commands;
}

}  // namespace marvolen::cli
