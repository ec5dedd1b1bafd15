// Configuration file commands: "new" writes a default configuration file, "show" prints one.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_common.h"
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

std::string Shown(const std::string& path) { return PrintableText(path); }

int RunNew(const std::vector<std::string>& args) {
  int series = 1;
  bool force = false;
  std::string file;
  bool haveFile = false;
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
    } else if (options && a == "--force") {
      force = true;
    } else if (options && a == "--series") {
      if (i + 1 >= args.size()) return UsageError(kNew, "--series needs a value");
      if (!ParseInt(args[++i], 0, 2, series))
        return UsageError(kNew, "--series must be 0, 1 or 2");
    } else if (options && a.size() > 1 && a[0] == '-') {
      return UsageError(kNew, "unknown option '" + Shown(a) + "'");
    } else if (!haveFile) {
      file = a;
      haveFile = true;
    } else {
      return UsageError(kNew, "only one file name is taken");
    }
  }
  if (!haveFile) return UsageError(kNew, "missing file name");
  if (file.empty()) {
    PrintError(kMsgSaveEmptyName);
    return kExitFileError;
  }
  ConfigRecordSet set;
  ApplyDefaults(set, series);
  ApplyVariantRecords(set, ProductUps);  // "New" always gives a UPS
  const KdxWriteOutcome out = WriteKdxFile(
      file, set, LocalSaveTime(), force ? KdxWriteMode::Replace : KdxWriteMode::KeepExisting);
  if (out.result == KdxWriteResult::Exists) {
    PrintError(Shown(file) + ": File already exist! Use --force to replace it.");
    return kExitFileError;
  }
  if (!out.ok()) {
    PrintError(std::string(KdxWriteMessage(out.result)) + " (" + Shown(file) +
               (out.detail.empty() ? "" : ": " + out.detail) + ")");
    return kExitFileError;
  }
  std::printf("%s: default configuration written (series %d)\n", Shown(file).c_str(), series);
  return kExitOk;
}

int RunShow(const std::vector<std::string>& args) {
  int series = -1;
  std::string file;
  bool haveFile = false;
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
    } else if (options && a == "--series") {
      if (i + 1 >= args.size()) return UsageError(kShow, "--series needs a value");
      if (!ParseInt(args[++i], 0, 2, series))
        return UsageError(kShow, "--series must be 0, 1 or 2");
    } else if (options && a.size() > 1 && a[0] == '-') {
      return UsageError(kShow, "unknown option '" + Shown(a) + "'");
    } else if (!haveFile) {
      file = a;
      haveFile = true;
    } else {
      return UsageError(kShow, "only one file name is taken");
    }
  }
  if (!haveFile) return UsageError(kShow, "missing file name");

  std::string text, error;
  if (file.empty() || !LoadKdxText(file, text, &error)) {
    PrintError("cannot read '" + Shown(file) + "': " + (file.empty() ? "empty file name" : error));
    return kExitFileError;
  }
  if (!LooksLikeKdx(text)) {
    PrintError("'" + Shown(file) +
               "' is not a configuration file (.kdx): it must begin with a \"Date:\" line "
               "and hold record rows \"[nnn] hhh lll\" from line 12, without binary data");
    return kExitFileError;
  }

  ConfigRecordSet set;
  ParseKdx(text, set);
  ConfigContext ctx;
  ctx.NominalBatteryVoltage = set[BatteryVoltage];
  ctx.ProductKind = ProductKindOfIdentity(set.identity);
  ctx.DataSource = DataSourceFile;
  const uint8_t code = ModelCodeOf(set);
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
  ctx.ModelSubtype = ModelSubtypeFor(set, ctx.ProductKind, ctx.ModelSubtype);

  std::printf("File: %s\n", Shown(file).c_str());
  for (const std::string& line : DescribeIdentity(set)) std::printf("%s\n", line.c_str());
  std::printf("ProductKind: %u (%s)\n", ctx.ProductKind,
              ctx.ProductKind == ProductCps ? "CPS" : "UPS");
  std::printf("ModelSeries: %d\n", ctx.ModelSeries);
  std::printf("NominalBatteryVoltage: %u V\n", ctx.NominalBatteryVoltage);
  std::printf("\nRecords:\n");
  for (const std::string& line : DescribeRecords(set, ctx)) std::printf("%s\n", line.c_str());
  std::printf("\nUninterpreted records:\n");
  for (const std::string& line : DescribeOtherRecords(set)) std::printf("%s\n", line.c_str());
  if (std::fflush(stdout) != 0) {
    PrintError("cannot write the output");
    return kExitFileError;
  }
  return kExitOk;
}

}  // namespace

const std::vector<Command>& FileCommands() {
  static const std::vector<Command> commands = {kNew, kShow};
  return commands;
}

}  // namespace marvolen::cli
