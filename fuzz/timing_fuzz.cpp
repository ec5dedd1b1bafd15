// The USB timing text (HIDLINK_TEST_TIMING, "pause,read[,write]"): any text gives either the
// defaults or values within 0..60000 ms with non-zero time-outs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hidlink/hidlink_core.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace marvolen::hidlink;
  const std::string text(reinterpret_cast<const char*>(data), size);  // a C string ends at NUL
  const Timing t = ParseTiming(text.c_str());
  if (t.pauseMs < 0 || t.pauseMs > 60000 || t.readTimeoutMs <= 0 || t.readTimeoutMs > 60000 ||
      t.writeTimeoutMs <= 0 || t.writeTimeoutMs > 60000)
    std::abort();
  return 0;
}
