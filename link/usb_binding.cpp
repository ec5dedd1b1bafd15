#include "link/usb_binding.h"

#include <cerrno>

#include "app/debug_log.h"

namespace marvolen {

// The transport library is not bound yet in this build: every USB connect reports it missing.
std::unique_ptr<ByteChannel> OpenUsbChannel(int& code) {
  DebugLogF("Cannot load USB dll [Error: %u]", static_cast<unsigned>(ENOENT));
  code = 81;
  return nullptr;
}

}  // namespace marvolen
