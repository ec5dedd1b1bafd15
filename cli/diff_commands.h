// The preview of an upload, shared by "upload --dry-run" (cli/device_commands.cpp) and kept
// beside "diff" (cli/diff_commands.cpp).
#pragma once

#include <string>

#include "cli/cli_session.h"
#include "config/record_set.h"

namespace marvolen::cli {

// Reads a configuration file for a device command or a comparison: refuses a file that cannot
// be read, is not a .kdx file or is cut short (fewer than its 268 lines). -1 when fine, else
// the exit code after the message.
int LoadConfigurationFile(const std::string& path, ConfigRecordSet& set);

// Connects, reads the device's values of exactly the records an upload of `set` would write
// and prints one line per record that the upload would change; writes nothing.
int PreviewUpload(const DeviceOptions& options, const ConfigRecordSet& set, const UploadOptions& upload);

}  // namespace marvolen::cli
