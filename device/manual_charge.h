// The manual battery charge as a plain state machine driven by ticks, shared by the window's
// dialog and marvolen-cli. The device runs the charge by itself; the machine starts it (CF
// start), stops it (CF stop) and watches it once a second (CF read, then DS while the counter
// runs). A chart point is due on every 30th poll, at most 90 points before the charts start
// again empty.
#pragma once

#include <string>

#include "device/battery_readings.h"
#include "device/discharge_test.h"

namespace marvolen {

enum class ChargeStatus { Stop, Running };
// "Stop", "Running".
const char* ChargeStatusText(ChargeStatus status);

constexpr int kChargePointTicks = 30;  // polls between two chart points
constexpr int kChargeChartPoints = 90;

struct ChargeTickResult {
  ExchangeResult failure = ExchangeResult::Ok;  // a link error: disconnect, then the message
  bool chartsCleared = false;  // the charts were full and start again empty
  bool counterRead = false;
  ChargeCounter counter;
  bool measured = false;       // DS answered (only while the counter runs)
  BatteryMeasurements battery;
  bool pointAdded = false;     // a point at X = pointX is due on both charts
  int pointX = 0;
};

class ManualCharge {
 public:
  explicit ManualCharge(Exchanger exchange);

  // The dialog is shown: tick count and point index 0, polling starts.
  void Show();
  // CF start with checked settings. Ok: Running, polling.
  ExchangeResult Start(const ChargeSettings& settings);
  // CF stop. Ok: Stop, polling ends.
  ExchangeResult Stop();
  ChargeTickResult Tick();
  // A link error: polling ends; Start and Stop stay off until Show() on a new connection.
  void LinkLost();
  // "Close": polling ends (the charge goes on on the device).
  void Close() { polling_ = false; }

  ChargeStatus Status() const { return status_; }
  bool Polling() const { return polling_; }
  const std::string& CounterText() const { return counter_; }
  bool StartEnabled() const { return status_ == ChargeStatus::Stop && !linkLost_; }
  bool StopEnabled() const { return status_ == ChargeStatus::Running && !linkLost_; }
  bool LinkGone() const { return linkLost_; }

 private:
  Exchanger exchange_;
  ChargeStatus status_ = ChargeStatus::Stop;
  bool polling_ = false;
  bool linkLost_ = false;
  int tickCount_ = 0;
  int pointIndex_ = 0;
  std::string counter_ = "00:00:00";
};

}  // namespace marvolen
