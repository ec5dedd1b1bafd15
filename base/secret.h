// Secrets in memory: typed passwords, their encodings and the texts read for them are
// overwritten before their memory is released, so no copy lingers in freed memory or a core.
#pragma once

#include <cstddef>
#include <string>

namespace marvolen {

// Overwrites `size` bytes at `data` with zeros; the writes are never optimised away.
void WipeBytes(void* data, std::size_t size);
// Overwrites the text of a secret and empties it.
void Wipe(std::string& secret);

}  // namespace marvolen
