// "diff": the differences between two configuration files, or between the device and a file,
// decoded as "show" decodes the records. Also the preview of "upload --dry-run".
#include "cli/diff_commands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/config_file.h"
#include "cli/json_output.h"
#include "config/record_diff.h"
#include "device/transfer.h"

namespace marvolen::cli {
namespace {

// Declared ahead because kDiff stores a pointer to RunDiff while RunDiff passes kDiff to the
// argument parser and to UsageError.
int RunDiff(const std::vector<std::string>& args);

const Command kDiff = {
    "diff", "diff [--json] A.kdx B.kdx | diff --device [--port PORT] [--json] [...] FILE.kdx",
    "show how two configurations differ",
    "Prints one line per difference, identity first, then the records decoded as \"show\"\n"
    "decodes them: \"BatteryLowTime (30): 3 min -> 5 min\". Records the tool does not interpret\n"
    "show as numbers; where two values decode to the same text the raw values follow.\n"
    "\n"
    "  A.kdx B.kdx        compare two files: what changes from A to B\n"
    "  --device FILE.kdx  compare the device's identity and the records a download reads (one\n"
    "                     GM each) with the file: what an upload of the file would change;\n"
    "                     nothing is written to the device\n"
    "  --json             print one JSON object: equal and differences, a list of objects with\n"
    "                     kind, name, records, before, after, before_raw, after_raw\n"
    "                     (docs/json.md, \"diff\")\n"
    "\n"
    "Exit codes: 0 equal, 1 different, 2 usage error, 9 a file cannot be read, is not a\n"
    "configuration file or is cut short or damaged; with --device also the device command codes\n"
    "(3 to 8).\n"
    "\n" MARVOLEN_DEVICE_OPTIONS_HELP,
    RunDiff};

// The exit code comes from the same emptiness test as the JSON "equal" field, so the two cannot
// disagree. Equal configurations print nothing as text, but in JSON still give an object with an
// empty list.
int PrintDiff(const std::vector<DiffEntry>& entries, bool json) {
  if (json) {
    Json differences = Json::array();
    for (const DiffEntry& e : entries) {
      Json d;
      d["kind"] = e.identity ? "identity" : "record";
      // An entry without a name gets JSON null, so a reader can tell it from a name that is text.
      d["name"] = e.name.empty() ? Json(nullptr) : Json(e.name);
      d["records"] = e.records;
      d["before"] = e.before;
      d["after"] = e.after;
      d["before_raw"] = e.beforeRaw;
      d["after_raw"] = e.afterRaw;
      differences.push_back(std::move(d));
    }
    Json out;
    out["equal"] = entries.empty();
    out["differences"] = std::move(differences);
    PrintJson(out);
  } else {
    for (const DiffEntry& e : entries) std::printf("%s\n", DiffLine(e).c_str());
  }
  return entries.empty() ? kExitOk : kExitDifferent;
}

int RunDiff(const std::vector<std::string>& args) {
  std::vector<OptionSpec> table = DeviceOptionTable();
  table.push_back({"--device"});
  table.push_back({kJsonOption});
  ParsedArgs parsed;
  // A result of 0 or more ends the command with that exit code, 0 included; only a negative one
  // lets it go on. The session calls below differ: there kExitOk means go on.
  if (const int code = ParseArgs(kDiff, args, table, 1, 2, parsed); code >= 0) return code;
  const bool device = parsed.Has("--device");
  const bool json = parsed.Has(kJsonOption);
  // ParseArgs accepts one or two files because the number depends on --device. The exact count is
  // settled here: one file without --device is a usage error, and so are two files with it.
  if (parsed.positional.size() != (device ? 1u : 2u))
    return UsageError(kDiff, device ? "--device takes one file" : "two files are needed");
  for (const std::string& file : parsed.positional) {
    if (file.empty()) {
      PrintError("empty file name");
      return kExitFileError;
    }
  }

  if (!device) {
    ConfigRecordSet a, b;
    if (const int code = LoadConfigurationFile(parsed.positional[0], FileUse::Compare, a); code >= 0) return code;
    if (const int code = LoadConfigurationFile(parsed.positional[1], FileUse::Compare, b); code >= 0) return code;
    // Both sides are decoded in the context of B, so a raw value that did not change is not read
    // in two different ways.
    return PrintDiff(DiffEntries(a, b, ContextOfSet(b), DiffScope::All()), json);
  }

  DeviceOptions options;
  if (const int code = TakeDeviceOptions(kDiff, parsed, options); code >= 0) return code;
  ConfigRecordSet file;
  // The file is loaded and the access level checked before the session connects, so an unreadable
  // file ends the command without any exchange with the device.
  if (const int code = LoadConfigurationFile(parsed.positional[0], FileUse::Compare, file); code >= 0) return code;
  if (const int code = RequireAccessLevel(CommandId::CompareWithDevice, false); code >= 0) return code;
  StartDiagnostics(options);

  // The device side: its identity and the records a download reads; the others are compared
  // as the file holds them.
  std::vector<int> records;
  for (int n = 0; n < kRecordCount; ++n)
    if (IsDownloadedRecord(n)) records.push_back(n);
  ConfigRecordSet current = file;
  CliSession session(options);
  if (const int code = session.Connect(); code != kExitOk) return code;
  const TransferOutcome identity = session.Session().ReadIdentity(current.identity);
  // Each failure returns before PrintDiff, so a broken read never shows up as a partial list of
  // differences.
  if (!identity.ok()) return session.Fail(identity.exchange);
  const TransferOutcome read = session.Session().ReadRecords(records, current);
  if (!read.ok()) return session.Fail(read.exchange);
  session.Disconnect();

  // The scope names just the records that were requested from the device. Identity is switched on
  // separately because ReadIdentity fetched it outside that list.
  DiffScope scope = DiffScope::Records(records);
  scope.identity = true;
  // The device is the "before" side and the file the "after" side; swapping them would turn the
  // preview of an upload around.
  return PrintDiff(DiffEntries(current, file, ContextOfSet(file), scope), json);
}

}  // namespace

int PreviewUpload(const DeviceOptions& options, const ConfigRecordSet& set, const UploadOptions& upload) {
  // The planned writes decide everything that follows: which records are read, what the "after"
  // side holds and what the closing count is out of.
  const std::vector<RecordWrite> writes = PlannedUploadWrites(set, upload);
  const std::vector<int> records = RecordsOfWrites(writes);
  // Starts as a copy of the set, so records that are not read back hold the same value on both
  // sides.
  ConfigRecordSet current = set;
  CliSession session(options);
  if (const int code = session.Connect(); code != kExitOk) return code;
  const TransferOutcome read = session.Session().ReadRecords(records, current);
  if (!read.ok()) return session.Fail(read.exchange);
  session.Disconnect();

  const std::vector<std::string> lines =
      DiffConfigurations(current, AfterWrites(set, writes), ContextOfSet(set), DiffScope::Records(records));
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  int changed = 0;
  // Counts writes whose raw value differs from the device's, independently of the lines printed
  // above. With 40 planned writes of which 3 differ, the summary says "3 of 40".
  for (const RecordWrite& w : writes) changed += current[w.record] != w.value ? 1 : 0;
  std::printf("Dry run: %d of %zu written records would change; nothing was written.\n", changed,
              writes.size());
  // A preview that finds differences still succeeds, unlike "diff", which returns kExitDifferent
  // for them.
  return kExitOk;
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<Command>& DiffCommands() {
  static const std::vector<Command> commands = {kDiff};
  return commands;
}

}  // namespace marvolen::cli
