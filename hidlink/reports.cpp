#include "hidlink/reports.h"

#include <algorithm>

namespace marvolen::hidlink {

namespace {

OutputReport MakeReport(const AdapterType& type, const std::uint8_t* data, std::size_t n) {
  OutputReport r;
  r.length = std::min<std::size_t>(type.outputReportLength, kMaxReportLength);
  r.dataBytes = n;
  r.bytes[0] = 0;  // report number
  if (type.layout == ReportLayout::kPlain) {
    // No count byte: the data ends the report, '0' characters fill the gap in front of it.
    std::size_t fill = kOutputDataBytes - n;
    for (std::size_t i = 0; i < fill; ++i) r.bytes[1 + i] = kPlainFill;
    std::copy(data, data + n, r.bytes.begin() + 1 + fill);
  } else {
    r.bytes[1] = static_cast<std::uint8_t>(kCountBase + n);
    std::copy(data, data + n, r.bytes.begin() + 2);
  }
  return r;
}

}  // namespace

std::vector<OutputReport> BuildOutputReports(const AdapterType& type, const std::uint8_t* frame,
                                             std::size_t length) {
  std::vector<OutputReport> reports;
  if (frame == nullptr) return reports;
  std::size_t lead = length % kOutputDataBytes;
  reports.reserve(length / kOutputDataBytes + 1);
  if (lead > 0) reports.push_back(MakeReport(type, frame, lead));
  for (std::size_t at = lead; at < length; at += kOutputDataBytes) {
    reports.push_back(MakeReport(type, frame + at, kOutputDataBytes));
  }
  return reports;
}

std::size_t ParseInputReport(const AdapterType& type, const std::uint8_t* report,
                             std::size_t reportLength, std::uint8_t* out) {
  if (report == nullptr || reportLength < 2) return 0;
  if (type.layout == ReportLayout::kCounted) {
    // The count says how many data bytes follow: exactly that many are taken, zero bytes
    // included (event records are binary and hold zeros).
    const std::size_t count = std::min<std::size_t>(report[1] & 0x07u, reportLength - 2);
    std::copy(report + 2, report + 2 + count, out);
    return count;
  }
  // No count: the adapter pads a report with zeros after its last data byte, so a zero byte
  // ends the data. A zero the device sent cannot be told from the padding and is lost, together
  // with the bytes after it in the same report.
  const std::size_t count = std::min<std::size_t>(kOutputDataBytes, reportLength - 1);
  std::size_t n = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = report[1 + i];
    if (b == 0) break;
    out[n++] = b;
  }
  return n;
}

}  // namespace marvolen::hidlink
