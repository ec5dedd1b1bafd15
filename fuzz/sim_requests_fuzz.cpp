// The simulator's request parser: any byte stream from a host (junk, broken and complete
// frames, any request code and data) is consumed without fault, and every reply it sends is
// one whole frame or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "link/frames.h"
#include "sim/sim_device.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace marvolen;
  static sim::SimDevice* device = new sim::SimDevice();
  // One device serves every input: its journal of requests is emptied each time, or it holds
  // every request of the run and the fuzzer's memory grows without bound.
  device->ResetInput();
  device->ClearRequests();
  // In pieces, as a line delivers them: the split point comes from the input.
  const std::size_t cut = size > 0 ? data[0] % (size + 1) : 0;
  const Frame a = device->Process(data, cut);
  const Frame b = device->Process(data + cut, size - cut);
  for (const Frame* reply : {&a, &b}) {
    std::size_t offset = 0;
    while (offset < reply->size()) {
      const FrameScanResult r = ScanFrame(reply->data() + offset, reply->size() - offset);
      if (r.state != FrameScan::Complete) std::abort();
      offset += r.length;
    }
  }
  return 0;
}
