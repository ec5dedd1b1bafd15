// Replies the device sends that the tool decodes: identity (GI), DSP firmware (GE), nominal
// data (GN), one record (GM). Any bytes and any length: the decoders stay inside the reply and
// the identity texts stay within their fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "config/record_set.h"
#include "device/transfer.h"
#include "link/connection.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace marvolen;
  DeviceIdentity identity;
  std::memset(&identity, 0, sizeof identity);
  DecodeIdentityReply(data, size, identity);
  DecodeDspFirmware(data, size, identity);
  (void)identity.Code();
  (void)identity.Model();
  (void)identity.Firmware();
  (void)identity.DspFirmware();
  (void)RecordValueOfReply(data, size);
  (void)NominalBatteryVoltageOf(data, size);
  (void)ModelSeriesFlag(data, size);
  return 0;
}
