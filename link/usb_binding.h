// The USB side of the link: loads the USB transport library at connect time and carries frames
// through it as a byte channel. Purge and Send of the link always succeed in USB mode; a reply
// is awaited for up to ten seconds.
#pragma once

#include <memory>

#include "link/byte_channel.h"

namespace marvolen {

// Loads and binds the library and opens the adapter. On success `code` is 0 (or the open code of
// the library, with the channel still usable: the library retries the open on every send) and a
// channel is returned; when the library cannot be loaded or bound, `code` is 81 or 82 and no
// channel is returned.
std::unique_ptr<ByteChannel> OpenUsbChannel(int& code);

}  // namespace marvolen
