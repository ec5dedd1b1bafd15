// USB input reports as the adapter sends them: any bytes, any length, for both adapter types.
// The data taken out never exceeds the room of the caller's buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hidlink/adapter_types.h"
#include "hidlink/reports.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace marvolen::hidlink;
  for (const AdapterType* type : kAdapterTypes) {
    std::uint8_t out[kMaxReportLength];
    std::memset(out, 0, sizeof out);
    const std::size_t n = ParseInputReport(*type, data, size, out);
    if (n > kMaxReportLength) std::abort();
    for (std::size_t i = 0; i < n; ++i)
      if (out[i] == 0) std::abort();  // data ends at a zero byte
  }
  return 0;
}
