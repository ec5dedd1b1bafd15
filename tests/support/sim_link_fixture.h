// A simulated device on a real pseudo-terminal and a link object pointed at it, with shortened
// waits so that the speed probing and the failure cases run quickly.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/connection.h"
#include "link/port_name.h"
#include "link/serial_link.h"
#include "sim/pty_carrier.h"
#include "sim/sim_device.h"
#include "tests/support/short_timings.h"

namespace marvolen {

using testing::ShortTimings;

inline std::string Text(const Frame& frame) { return std::string(frame.begin(), frame.end()); }
inline std::string Code(const Frame& frame) { return frame.size() >= 5 ? Text(frame).substr(3, 2) : ""; }

class SimLink : public ::testing::Test {
 protected:
  // Starts the simulator with the configuration and opens a link object on its pty.
  void Start(sim::SimConfig config, ChannelTimings timings = ShortTimings()) {
    link_.reset();
    sim_ = std::make_unique<sim::PtySimulator>(std::move(config));
    ASSERT_TRUE(sim_->Started()) << sim_->Error();
    link_ = std::make_unique<SerialPortParameter>(timings, LinkSettings{});
    link_->SetPort(*ParsePortName(sim_->Path()));
  }

  // Opens the link with speed probing and logs in (password or none).
  void Connect(const std::string& password = {}) {
    ASSERT_TRUE(OpenSerialLink(*link_));
    int series = -1;
    std::uint16_t volts = 0;
    const IdentifyResult r = IdentifyDevice(*link_, series, volts);
    ASSERT_NE(r, IdentifyFailed);
    if (r == IdentifyPasswordNeeded) {
      std::array<std::uint8_t, 6> encoded{};
      ASSERT_EQ(PrepareLoginPassword(password, LinkSettings{}, encoded), PasswordCheck::Ok);
      ASSERT_EQ(LoginDevice(*link_, encoded.data()), LoginOk);
    }
    ASSERT_TRUE(sim_->Device().LoggedIn());
  }

  static sim::PasswordBytes DevicePassword(const std::string& text) {
    return sim::EncodeDevicePassword(text, 0x50, 0x07);
  }

  // Requests the device received since the last ClearRequests, as command codes.
  std::vector<std::string> Codes() const {
    std::vector<std::string> codes;
    for (const Frame& f : sim_->Device().Requests()) codes.push_back(Code(f));
    return codes;
  }

  sim::SimDevice& Device() { return sim_->Device(); }
  SerialPortParameter& Link() { return *link_; }

  std::unique_ptr<sim::PtySimulator> sim_;
  std::unique_ptr<SerialPortParameter> link_;
};

}  // namespace marvolen
