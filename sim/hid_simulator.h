// A device and its USB HID adapter endpoint in one object, wired as upssim wires them, for tests
// and tools:
//   HidSimulator sim(config, "/tmp/x/adapter.sock", HidAdapterKind::B);
//   setenv("HIDLINK_SIM_SOCKET", sim.SocketPath().c_str(), 1);
//   ... open the USB link through libhidlink.so ...
//
// The device answers each request that reaches it through the adapter. A type B adapter runs its
// line at the speed the host writes in its feature report (1200 baud), so with a type B adapter
// the device runs at 1200 baud, as a device behind that adapter is set up; a request sent at
// another line speed is garbled and gets no reply.
#pragma once

#include <memory>
#include <string>

#include "sim/hid_endpoint.h"
#include "sim/sim_device.h"

namespace marvolen::sim {

class HidSimulator {
 public:
  // Starts the endpoint at once; Started() and Error() tell how it went.
  HidSimulator(SimConfig config, std::string socketPath, HidAdapterKind kind);
  ~HidSimulator();
  HidSimulator(const HidSimulator&) = delete;
  HidSimulator& operator=(const HidSimulator&) = delete;

  SimDevice& Device() { return device_; }
  HidAdapterEndpoint& Endpoint() { return endpoint_; }
  const std::string& SocketPath() const { return endpoint_.SocketPath(); }
  bool Started() const { return started_; }
  const std::string& Error() const { return error_; }

 private:
  void OnSerialBytes(const std::uint8_t* bytes, std::size_t n);

  SimDevice device_;
  SimDevice::Port port_;  // the device end of the adapter's line (endpoint thread only)
  HidAdapterEndpoint endpoint_;
  bool started_ = false;
  std::string error_;
};

}  // namespace marvolen::sim
