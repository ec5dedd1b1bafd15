// Messages between hidlink's simulated backend and the simulator's adapter endpoint
// (sim/hid_endpoint.h). One SOCK_SEQPACKET connection per opened adapter; every message is one
// packet whose first byte is its tag. Numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace marvolen::hidlink::simproto {

inline constexpr std::uint8_t kVersion = 1;

// Endpoint → library, first message after accept:
//   'H', version, vendor id (2), product id (2), version number (2),
//   input report length, output report length, feature report length.
inline constexpr std::uint8_t kHello = 'H';
inline constexpr std::size_t kHelloSize = 11;
// Library → endpoint: 'O' + one output report (report number first).
inline constexpr std::uint8_t kOutputReport = 'O';
// Endpoint → library: 'I' + one input report (report number first).
inline constexpr std::uint8_t kInputReport = 'I';
// Library → endpoint: 'S' + feature report to set; answered by kFeature or kFeatureError.
inline constexpr std::uint8_t kSetFeature = 'S';
// Library → endpoint: 'G' alone; answered by kFeature or kFeatureError.
inline constexpr std::uint8_t kGetFeature = 'G';
// Endpoint → library: 'F' + the adapter's current feature report.
inline constexpr std::uint8_t kFeature = 'F';
// Endpoint → library: 'E', the feature request was refused.
inline constexpr std::uint8_t kFeatureError = 'E';

// Largest message either side sends.
inline constexpr std::size_t kMaxMessage = 64;

inline void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline std::uint16_t GetU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace marvolen::hidlink::simproto
