// A real device, only when asked: MARVOLEN_TEST_PORT names the port ("USB", "COM1".."COM8" or a
// device path) and MARVOLEN_TEST_PASSWORD the device password (may be empty for a device without
// one). The test connects, identifies the device and downloads its configuration; it writes
// nothing to the device. Without MARVOLEN_TEST_PORT it reports itself skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "link/port_name.h"
#include "config/record_set.h"
#include "device/transfer.h"
#include "device/device_session.h"

namespace marvolen {
namespace {

TEST(RealDevice, IdentifiesAndDownloadsReadOnly) {
  const char* port = std::getenv("MARVOLEN_TEST_PORT");
  if (!port || !*port) GTEST_SKIP() << "no device: set MARVOLEN_TEST_PORT and MARVOLEN_TEST_PASSWORD";
  const char* password = std::getenv("MARVOLEN_TEST_PASSWORD");

  const std::optional<PortName> parsed = ParsePortName(port);
  ASSERT_TRUE(parsed) << "MARVOLEN_TEST_PORT must be USB, COM1 to COM8 or a device path";

  DeviceSession session;
  int asked = 0;
  const ConnectOutcome connected =
      session.Connect(*parsed, [&](const char* problem) -> std::optional<std::string> {
        if (problem || !password || ++asked > 1) return std::nullopt;  // one try, never a lockout
        return std::string(password);
      });
  ASSERT_TRUE(connected.ok()) << "connect failed: " << connected.message()
                              << (connected.lastPasswordProblem ? connected.lastPasswordProblem : "");

  ConfigRecordSet set;
  ConfigContext context;
  const TransferOutcome downloaded = session.Download(set, context);
  session.Disconnect();
  ASSERT_TRUE(downloaded.ok()) << downloaded.message() << " at record " << downloaded.record;
  EXPECT_FALSE(set.identity.Code().empty());
  EXPECT_TRUE(SeriesOfModelCode(ModelCodeOf(set)).has_value());
  std::printf("device %s, model %s, firmware %s, %zu exchanges\n", set.identity.Code().c_str(),
              set.identity.Model().c_str(), set.identity.Firmware().c_str(), downloaded.exchanges);
}

}  // namespace
}  // namespace marvolen
