// Configuration file commands: "new" writes a default configuration file, "show" prints one.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/config_file.h"
#include "config/kdx_file.h"
#include "config/record_describe.h"
#include "config/record_set.h"

namespace marvolen::cli {
namespace {

int RunNew(const std::vector<std::string>& args);
int RunShow(const std::vector<std::string>& args);

const Command kNew = {
    "new", "new [--series 0|1|2] [--force] FILE.kdx", "write a default configuration file",
    "Writes the built-in default configuration to FILE.kdx.\n"
    "\n"
    "  --series N   model series of the defaults: 0 earlier series, 1 and 2 the two power\n"
    "               ranges of the VX1/VX2 series (default 1); only the internal battery\n"
    "               capacity differs\n"
    "  --force      replace FILE.kdx when it exists (otherwise an existing file is refused)\n"
    "\n"
    "The file is written to a temporary file first and then put in place, so a failed write\n"
    "never damages an existing file.",
    RunNew};

const Command kShow = {
    "show", "show [--series 0|1|2] FILE.kdx", "print a configuration file, record by record",
    "Prints the identity of FILE.kdx and every record the tool interprets, one a line, by name\n"
    "with its meaning, then the other records as numbers.\n"
    "\n"
    "  --series N   read the records as model series N instead of the series given by the\n"
    "               file's model code (record 27); needed for files made by \"new\", whose\n"
    "               model code is unset",
    RunShow};

// For messages only: the file functions are given the path as typed, since the printable form may
// name another file.
std::string Shown(const std::string& path) { return PrintableText(path); }

// Shared by both commands; RunNew extends a copy with --force, so "show" does not accept that
// option.
const std::vector<OptionSpec> kSeriesOption = {{"--series", true}};

// The value of --series (0, 1 or 2) when given; -1 when fine, else the exit code.
int SeriesOption(const Command& command, const ParsedArgs& parsed, int& series) {
  // Without --series the caller's preset stays in place: 1 in RunNew, -1 in RunShow. A value such
  // as 3 is outside 0 to 2 and gives a usage error. The -1 returned on success fits the callers'
  // test, where 0 or more ends the command.
  if (parsed.Has("--series") && !ParseInt(parsed.Value("--series"), 0, 2, series))
    return UsageError(command, "--series must be 0, 1 or 2");
  return -1;
}

int RunNew(const std::vector<std::string>& args) {
  int series = 1;
  ParsedArgs parsed;
  std::vector<OptionSpec> table = kSeriesOption;
  table.push_back({"--force"});
  if (const int code = ParseArgs(kNew, args, table, 1, 1, parsed); code >= 0) return code;
  if (const int code = SeriesOption(kNew, parsed, series); code >= 0) return code;
  const bool force = parsed.Has("--force");
  const std::string file = parsed.positional[0];
  if (file.empty()) {
    PrintError(kMsgSaveEmptyName);
    return kExitFileError;
  }
  ConfigRecordSet set;
  // The defaults of the chosen series go in first and the variant step then works on that filled
  // set, so keep this order.
  ApplyDefaults(set, series);
  ApplyVariantRecords(set, ProductUps);  // "New" always gives a UPS
  // Whether the file exists is decided by the write itself through its mode, so no separate test
  // is made beforehand.
  const KdxWriteOutcome out = WriteKdxFile(
      file, set, LocalSaveTime(), force ? KdxWriteMode::Replace : KdxWriteMode::KeepExisting);
  // Handled ahead of the general failure below because this case has a remedy to name, the --force
  // option.
  if (out.result == KdxWriteResult::Exists) {
    PrintError(Shown(file) + ": File already exist! Use --force to replace it.");
    return kExitFileError;
  }
  if (!out.ok()) {
    // The detail is added only when there is one: "message (file: detail)", otherwise "message
    // (file)".
    PrintError(std::string(KdxWriteMessage(out.result)) + " (" + Shown(file) +
               (out.detail.empty() ? "" : ": " + out.detail) + ")");
    return kExitFileError;
  }
  std::printf("%s: default configuration written (series %d)\n", Shown(file).c_str(), series);
  return kExitOk;
}

int RunShow(const std::vector<std::string>& args) {
  // Stands for "not given". It lies outside the accepted range 0 to 2, so the later test for 0 or
  // more cannot mistake it for a choice.
  int series = -1;
  ParsedArgs parsed;
  if (const int code = ParseArgs(kShow, args, kSeriesOption, 1, 1, parsed); code >= 0) return code;
  if (const int code = SeriesOption(kShow, parsed, series); code >= 0) return code;
  const std::string file = parsed.positional[0];

  ConfigRecordSet set;
  KdxCompleteness completeness;
  if (const int code = LoadConfigurationFile(file, FileUse::Inspect, set, &completeness); code >= 0)
    return code;
  ConfigContext ctx;
  ctx.NominalBatteryVoltage = set[BatteryVoltage];
  ctx.ProductKind = ProductKindOfIdentity(set.identity);
  ctx.DataSource = DataSourceFile;
  const uint8_t code = ModelCodeOf(set);
  // The option wins over the file's model code, and series 0 is the last resort. With --series 2
  // an unknown model code is not even warned about; without the option the same file is read as
  // series 0 after a warning, and the command carries on.
  if (series >= 0) {
    ctx.ModelSeries = series;
  } else if (const auto s = SeriesOfModelCode(code)) {
    ctx.ModelSeries = *s;
  } else {
    ctx.ModelSeries = 0;
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "warning: model code 0x%02X (record 27) belongs to no known model; records "
                  "read as the earlier series, use --series to choose",
                  code);
    PrintError(Shown(file) + ": " + buf);
  }
  // Needs ProductKind, so it must follow that assignment. The subtype passed in is still the one
  // the context was created with.
  ctx.ModelSubtype = ModelSubtypeFor(set, ctx.ProductKind, ctx.ModelSubtype);

  std::printf("File: %s\n", Shown(file).c_str());
  for (const std::string& line : DescribeIdentity(set)) std::printf("%s\n", line.c_str());
  // The sum of the last download, kept as it was through later edits and saves.
  if (completeness.complete() && completeness.editedSinceSum())
    std::printf("Record rows sum: %u (the records were edited after the download RecordSum "
                "comes from)\n",
                static_cast<unsigned>(completeness.rowSum));
  // Any kind other than ProductCps is labelled UPS; the number beside it shows the actual value.
  std::printf("ProductKind: %u (%s)\n", ctx.ProductKind,
              ctx.ProductKind == ProductCps ? "CPS" : "UPS");
  std::printf("ModelSeries: %d\n", ctx.ModelSeries);
  std::printf("NominalBatteryVoltage: %u V\n", ctx.NominalBatteryVoltage);
  std::printf("\nRecords:\n");
  for (const std::string& line : DescribeRecords(set, ctx)) std::printf("%s\n", line.c_str());
  std::printf("\nUninterpreted records:\n");
  for (const std::string& line : DescribeOtherRecords(set)) std::printf("%s\n", line.c_str());
  // Printed text may still sit in the buffer, so it is forced out here. A write that fails at this
  // point, on a full disk for example, then ends with kExitFileError instead of success.
  if (std::fflush(stdout) != 0) {
    PrintError("cannot write the output");
    return kExitFileError;
  }
  return kExitOk;
}

}  // namespace

// Holds copies of both commands, made on the first call; a new file command has to be added to
// this list to be returned.
const std::vector<Command>& FileCommands() {
  static const std::vector<Command> commands = {kNew, kShow};
  return commands;
}

}  // namespace marvolen::cli
