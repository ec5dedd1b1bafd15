// The preview of an upload, shared by "upload --dry-run" (cli/device_commands.cpp) and kept
// beside "diff" (cli/diff_commands.cpp).
#pragma once

#include <string>

#include "cli/cli_session.h"
#include "config/record_set.h"

namespace marvolen::cli {

// Connects, reads the device's values of exactly the records an upload of `set` would write
// and prints one line per record that the upload would change; writes nothing.
int PreviewUpload(const DeviceOptions& options, const ConfigRecordSet& set, const UploadOptions& upload);

}  // namespace marvolen::cli
