// Building output reports from a frame and taking data bytes out of input reports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hidlink/adapter_types.h"

namespace marvolen::hidlink {

struct OutputReport {
  std::array<std::uint8_t, kMaxReportLength> bytes{};
  std::size_t length = 0;  // the adapter's output report length
  std::size_t dataBytes = 0;  // frame bytes it carries (1 to 4)
};

// Splits frame[0..length) into the reports that carry it, in sending order: first a leading
// report with the length % 4 first bytes when that is not 0, then one report per group of four.
std::vector<OutputReport> BuildOutputReports(const AdapterType& type, const std::uint8_t* frame,
                                             std::size_t length);

// Copies the data bytes of one input report (report number first) into out, which has room for
// kMaxReportLength bytes, and returns their number. A counted report gives exactly its count of
// bytes, zeros included; in a plain report the data ends early at a zero byte.
std::size_t ParseInputReport(const AdapterType& type, const std::uint8_t* report,
                             std::size_t reportLength, std::uint8_t* out);

}  // namespace marvolen::hidlink
