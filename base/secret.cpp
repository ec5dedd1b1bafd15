/*
 * Zeroes memory through a volatile pointer, since plain writes just before a release could be
 * optimised away.
 */
#include "base/secret.h"

namespace marvolen {

void WipeBytes(void* data, std::size_t size) {
  volatile unsigned char* p = static_cast<unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

void Wipe(std::string& secret) {
  // clear alone would leave the bytes in the buffer.
  if (!secret.empty()) WipeBytes(&secret[0], secret.size());
  secret.clear();
}

}  // namespace marvolen
