// Feeds arbitrary bytes to reply validation and the frame scanner as the receive loop would:
// every expected length the tool asks for, and the frame reader over a byte stream.
#include <cstddef>
#include <cstdint>

#include "link/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace marvolen;
  static const std::size_t kExpected[] = {12, 16, 18, 24, 28, 32, 34, 68, 70, 140};
  for (std::size_t expected : kExpected) (void)ValidateReply(data, size, expected);
  std::size_t offset = 0;
  while (offset < size) {
    const FrameScanResult r = ScanFrame(data + offset, size - offset);
    if (r.state == FrameScan::Incomplete) break;
    if (r.state == FrameScan::Complete) {
      (void)FrameData(data + offset, r.length);
      (void)IsRefusal(data + offset, r.length);
      (void)PasswordBytesOfRequest(data + offset, r.length);
    }
    offset += r.length;
  }
  (void)ParseNibbles(std::string_view(reinterpret_cast<const char*>(data), size < 8 ? size : 8));
  return 0;
}
