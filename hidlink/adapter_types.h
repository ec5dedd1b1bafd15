// The two USB-to-serial adapters the library knows, as data.
//
// Both carry the device's serial bytes in HID reports whose first byte is the report number 0.
// They differ in their identifiers, their report sizes and in how a report says how many data
// bytes it carries:
//  - "plain" (type A): no count. Output reports always carry four data bytes, so a short group
//    is filled up in front with the character '0'; input data ends at the first zero byte.
//  - "counted" (type B): byte 1 is a count (output 0x30 + n; input: its low three bits), the
//    data follows from byte 2: exactly that many bytes, zero bytes included.
// Header-only so the simulator's adapter endpoint shares the very same table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace marvolen::hidlink {

enum class ReportLayout { kPlain, kCounted };

struct AdapterType {
  char name;  // 'A' or 'B'
  std::uint16_t vendorId;
  std::uint16_t productId;
  std::uint16_t inputReportLength;
  std::uint16_t outputReportLength;
  std::uint16_t featureReportLength;
  unsigned long inputBuffers;  // input reports the system should queue for the reader
  ReportLayout layout;
  bool setsSerialParameters;  // the serial speed is set by a feature report at open
};

inline constexpr AdapterType kAdapterTypeA{'A', 0x0A6D, 0x0005, 5, 5, 5, 20, ReportLayout::kPlain, false};
inline constexpr AdapterType kAdapterTypeB{'B', 0x04B4, 0x5500, 9, 9, 6, 132, ReportLayout::kCounted, true};
inline constexpr const AdapterType* kAdapterTypes[] = {&kAdapterTypeA, &kAdapterTypeB};

// Feature report written to a counted adapter at open: report number 0, the serial speed 1200
// as a 32-bit little-endian number, and the line configuration byte 3.
inline constexpr std::uint8_t kSerialFeatureReport[6] = {0x00, 0xB0, 0x04, 0x00, 0x00, 0x03};

// Largest report of either type; buffers of this size hold any report.
inline constexpr std::size_t kMaxReportLength = 9;
// Data bytes per output report.
inline constexpr std::size_t kOutputDataBytes = 4;
// Character that fills a short plain output report in front of its data.
inline constexpr std::uint8_t kPlainFill = 0x30;
// Base of the count byte of a counted output report.
inline constexpr std::uint8_t kCountBase = 0x30;

inline constexpr const AdapterType* FindAdapterType(std::uint16_t vendorId, std::uint16_t productId) {
  for (const AdapterType* t : kAdapterTypes) {
    if (t->vendorId == vendorId && t->productId == productId) return t;
  }
  return nullptr;
}

}  // namespace marvolen::hidlink
