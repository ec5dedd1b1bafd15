// The one reader of configuration files (.kdx) for the commands of marvolen-cli, with one rule
// for what a whole file is (KdxCompleteness: 268 lines, every record row and the record sum row
// complete). What a command does with a file that is not whole depends on its use: a command
// that only prints the file reads it after a warning, one that compares it or sends it to a
// device refuses it.
#pragma once

#include <string>

#include "config/kdx_file.h"
#include "config/record_set.h"

namespace marvolen::cli {

enum class FileUse {
  Inspect,  // show, statistics, identity: read after a warning (missing numbers read as 0)
  Compare,  // diff: refused ("...; refused")
  Send,     // upload: refused ("...; nothing was sent")
};

// Reads `path` into `set` (cleared first). A file that cannot be read or is not a configuration
// file is refused for every use. -1 when read, else the exit code after the message. The
// completeness found is stored in `report` when given.
int LoadConfigurationFile(const std::string& path, FileUse use, ConfigRecordSet& set,
                          KdxCompleteness* report = nullptr);

}  // namespace marvolen::cli
