/*
 * Turns a path into a filled record set: it loads the text, recognises the format and judges
 * completeness, any of which can end the command, and then parses. The caller's set is handed on
 * only in that last step, so a refused file leaves it as it was. The result is either an exit code
 * the command returns at once, or -1 to carry on.
 */
#include "cli/config_file.h"

#include "cli/cli_common.h"
#include "config/record_describe.h"

namespace marvolen::cli {

int LoadConfigurationFile(const std::string& path, FileUse use, ConfigRecordSet& set,
                          KdxCompleteness* report) {
  const std::string shown = PrintableText(path);
  std::string text, error;
  if (path.empty() || !LoadKdxText(path, text, &error)) {
    PrintError("cannot read '" + shown + "': " + (path.empty() ? "empty file name" : error));
    return kExitFileError;
  }
  if (!LooksLikeKdx(text)) {
    PrintError("'" + shown +
               "' is not a configuration file (.kdx): it must begin with a \"Date:\" line "
               "and hold record rows \"[nnn] hhh lll\" from line 12, without binary data");
    return kExitFileError;
  }
  // A cut or damaged file would compare or write zeros for what it lacks, values nobody chose.
  const KdxCompleteness completeness = CheckKdxCompleteness(text);
  // Stored before the refusals below, so a caller gets the report even for a file that is then
  // refused as incomplete.
  if (report) *report = completeness;
  if (!completeness.complete()) {
    const std::string problem = KdxCompletenessProblem(completeness, shown);
    switch (use) {
      case FileUse::Inspect:
        PrintError("warning: " + problem);
        break;
      case FileUse::Compare:
        PrintError(problem + "; refused");
        return kExitFileError;
      case FileUse::Send:
        PrintError(problem + "; nothing was sent");
        return kExitFileError;
    }
  }
  ParseKdx(text, set);
  return -1;
}

}  // namespace marvolen::cli
