/*
 * Runs a manual charge over one exchange callback and turns each poll into a ChargeTickResult for
 * the caller to draw. Show starts polling before it is known whether a charge runs, and the first
 * Tick settles that from the device's counter. A failed exchange in Start, Stop or Tick goes
 * through LinkLost, after which all three return ReceiveFailed without sending until Show clears
 * the flag.
 */
#include "device/manual_charge.h"

#include <utility>

namespace marvolen {

const char* ChargeStatusText(ChargeStatus status) {
  return status == ChargeStatus::Running ? "Running" : "Stop";
}

ManualCharge::ManualCharge(Exchanger exchange) : exchange_(std::move(exchange)) {}

void ManualCharge::Show() {
  linkLost_ = false;
  tickCount_ = 0;
  pointIndex_ = 0;
  polling_ = true;
}

void ManualCharge::LinkLost() {
  linkLost_ = true;
  polling_ = false;
}

ExchangeResult ManualCharge::Start(const ChargeSettings& settings) {
  if (linkLost_) return ExchangeResult::ReceiveFailed;
  const ExchangeOutcome cf = exchange_(
      RequestChargeStart(static_cast<unsigned>(settings.hours), static_cast<unsigned>(settings.volts),
                         static_cast<unsigned>(settings.percent)),
      kAckReplyBytes);
  if (!cf.ok()) {
    LinkLost();
    return cf.result;
  }
  status_ = ChargeStatus::Running;
  polling_ = true;
  // pointIndex_ is kept, so a charge started again continues at the next X until Show resets it.
  tickCount_ = 0;
  return ExchangeResult::Ok;
}

ExchangeResult ManualCharge::Stop() {
  if (linkLost_) return ExchangeResult::ReceiveFailed;
  const ExchangeOutcome cf = exchange_(RequestChargeStop(), kAckReplyBytes);
  if (!cf.ok()) {
    LinkLost();
    return cf.result;
  }
  status_ = ChargeStatus::Stop;
  polling_ = false;
  tickCount_ = 0;
  return ExchangeResult::Ok;
}

ChargeTickResult ManualCharge::Tick() {
  ChargeTickResult r;
  if (linkLost_) {
    polling_ = false;
    r.failure = ExchangeResult::ReceiveFailed;
    return r;
  }
  if (pointIndex_ >= kChargeChartPoints) {
    r.chartsCleared = true;
    pointIndex_ = 0;
  }
  const ExchangeOutcome cf = exchange_(RequestChargeRead(), kChargeStatusReplyBytes);
  if (!cf.ok()) {
    LinkLost();
    r.failure = cf.result;
    return r;
  }
  r.counterRead = true;
  r.counter = DecodeChargeCounter(cf.reply.data(), cf.reply.size());
  // The qualifier is needed: inside the class, plain CounterText finds the member function, which
  // takes no argument.
  counter_ = marvolen::CounterText(r.counter);
  if (counter_ == "00:00:00") {
    // Not running, or the charge has ended.
    status_ = ChargeStatus::Stop;
    polling_ = false;
    return r;
  }
  status_ = ChargeStatus::Running;
  const ExchangeOutcome ds = exchange_(RequestDS(), kMeasurementReplyBytes);
  if (!ds.ok()) {
    LinkLost();
    r.failure = ds.result;
    return r;
  }
  r.measured = true;
  r.battery = DecodeMeasurements(ds.reply.data(), ds.reply.size());
  // tickCount_ counts only polls whose DS succeeded; points fall at 0, 30 and 60 and get X 0, 1
  // and 2 on fresh charts.
  if (tickCount_ % kChargePointTicks == 0) {
    r.pointAdded = true;
    r.pointX = pointIndex_;
    ++pointIndex_;
  }
  ++tickCount_;
  return r;
}

}  // namespace marvolen
