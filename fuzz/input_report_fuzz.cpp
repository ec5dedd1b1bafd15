// USB input reports as the adapter sends them: any bytes, any length, for both adapter types.
// The data taken out never exceeds the room of the caller's buffer; a plain report's data ends
// at its first zero byte, a counted report's data is exactly the bytes after the count, zeros
// included.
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
    if (type->layout == ReportLayout::kCounted) {
      if (n > 0 && (size < 2 + n || std::memcmp(out, data + 2, n) != 0)) std::abort();
    } else {
      for (std::size_t i = 0; i < n; ++i)
        if (out[i] == 0) std::abort();  // data ends at a zero byte
    }
  }
  return 0;
}
