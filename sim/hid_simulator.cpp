/*
 * Serial bytes from the host's output reports reach the device on the endpoint's thread, and its
 * reply returns through the same endpoint.
 */
#include "sim/hid_simulator.h"

namespace marvolen::sim {
namespace {

SimConfig ForAdapter(SimConfig config, HidAdapterKind kind) {
  // Overrides the caller's baud, so 9600 becomes 1200; type A keeps it.
  if (kind == HidAdapterKind::B) config.baud = 1200;
  return config;
}

}  // namespace

HidSimulator::HidSimulator(SimConfig config, std::string socketPath, HidAdapterKind kind)
    : device_(ForAdapter(std::move(config), kind)), endpoint_(std::move(socketPath), kind) {
  // Set before Start, so a host that connects at once finds the sink in place.
  endpoint_.SetSerialSink([this](const std::uint8_t* bytes, std::size_t n) { OnSerialBytes(bytes, n); });
  started_ = endpoint_.Start(&error_);
}

HidSimulator::~HidSimulator() {
  endpoint_.Stop();
  endpoint_.SetSerialSink(nullptr);
}

void HidSimulator::OnSerialBytes(const std::uint8_t* bytes, std::size_t n) {
  // The line check follows the speed a type B host wrote in the adapter's feature report.
  const HidSerialParameters line = endpoint_.SerialParameters();
  // Before the host writes settings any speed passes; afterwards 9600 against a 1200 baud device
  // fails.
  const SimDevice::LineCheck check = [line](int deviceBaud) {
    return !line.set || static_cast<int>(line.baud) == deviceBaud;
  };
  const Frame reply = device_.Process(port_, bytes, n, check);
  if (!reply.empty()) endpoint_.SendToHost(reply.data(), reply.size());
}

}  // namespace marvolen::sim
