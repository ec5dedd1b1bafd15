#include "device/discharge_test.h"

#include <chrono>
#include <thread>
#include <utility>

namespace marvolen {

const char* DischargeStatusText(DischargeStatus status) {
  switch (status) {
    case DischargeStatus::Stop: return "Stop";
    case DischargeStatus::Waiting: return "Waiting";
    case DischargeStatus::Run: return "Run";
    case DischargeStatus::Recording: return "Recording";
  }
  return "Stop";
}

DischargeTest::DischargeTest(Exchanger exchange, std::function<std::time_t()> clock,
                             std::function<void(int)> sleep)
    : exchange_(std::move(exchange)), clock_(std::move(clock)), sleep_(std::move(sleep)) {
  if (!clock_) clock_ = [] { return std::time(nullptr); };
  if (!sleep_) sleep_ = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

void DischargeTest::ChartReset() {
  const std::time_t now = clock_();
  polling_ = true;
  ++chartEpoch_;
  axisMin_ = now;
  axisMax_ = now + kDischargeChartSeconds;
}

void DischargeTest::Show() {
  // A new opening on a live connection: the link of an earlier error is not used any more.
  linkLost_ = false;
  ChartReset();
}

bool DischargeTest::OpenRecord(const std::string& path) {
  recordPath_.clear();
  if (!record_.Open(path)) return false;
  recordPath_ = path;
  if (!record_.Write(RecordHeader(singleSide_))) {
    record_.Close();
    recordPath_.clear();
    return false;
  }
  return true;
}

void DischargeTest::NoRecord() {
  record_.Close();
  recordPath_.clear();
}

ExchangeResult DischargeTest::Start() {
  if (linkLost_) return ExchangeResult::ReceiveFailed;
  const ExchangeOutcome gm = exchange_(RequestDischargeParameterRead(), kWordReplyBytes);
  if (!gm.ok()) {
    LinkLost();
    return gm.result;
  }
  sleep_(200);
  const ExchangeOutcome sm =
      exchange_(RequestDischargeParameterWrite(gm.reply.data(), gm.reply.size()), kAckReplyBytes);
  if (!sm.answered()) {
    LinkLost();
    return sm.result;
  }
  sleep_(200);
  const ExchangeOutcome tb = exchange_(RequestDischargeTestStart(), kAckReplyBytes);
  if (!tb.answered()) {
    LinkLost();
    return tb.result;
  }
  status_ = DischargeStatus::Waiting;
  startEnabled_ = false;
  stopEnabled_ = true;
  closeEnabled_ = false;
  testStarted_ = true;
  runSeen_ = false;
  runSeconds_ = 0;
  waitingTicks_ = 0;
  ChartReset();
  return ExchangeResult::Ok;
}

void DischargeTest::EndRecording() {
  record_.Close();
  status_ = DischargeStatus::Stop;
  polling_ = false;
  recTimer_ = false;
  startEnabled_ = true;
  stopEnabled_ = false;
  closeEnabled_ = true;
  printEnabled_ = true;
}

void DischargeTest::RecordingTimerElapsed() { EndRecording(); }

ExchangeResult DischargeTest::Stop() {
  if (linkLost_) return ExchangeResult::ReceiveFailed;  // the link of the test is gone
  recIntervalMs_ = extraRecordingMs_;
  if (testStarted_ && status_ != DischargeStatus::Waiting) {
    const ExchangeOutcome tc = exchange_(RequestDischargeTestStop(), kAckReplyBytes);
    if (!tc.answered()) {
      LinkLost();
      return tc.result;
    }
    status_ = DischargeStatus::Recording;
    recTimer_ = true;
    runSeconds_ = 0;
    testStarted_ = false;
    runSeen_ = false;
    return ExchangeResult::Ok;
  }
  // Not started, or still waiting: nothing to stop on the device.
  EndRecording();
  runSeconds_ = 0;
  testStarted_ = false;
  runSeen_ = false;
  return ExchangeResult::Ok;
}

void DischargeTest::LinkLost() {
  record_.Close();
  linkLost_ = true;
  polling_ = false;
  recTimer_ = false;
  status_ = DischargeStatus::Stop;
  testStarted_ = false;
  runSeen_ = false;
  runSeconds_ = 0;
  waitingTicks_ = 0;
  startEnabled_ = true;  // shown off while the link is gone
  stopEnabled_ = false;
  closeEnabled_ = true;
}

bool DischargeTest::WriteRecordLine(const DischargeSample& sample, float ibatPlus, float ibatMinus) {
  if (recordPath_.empty() || !record_.IsOpen()) return false;
  return record_.Write(RecordLine(sample, ibatPlus, ibatMinus, singleSide_));
}

DischargeTickResult DischargeTest::Tick() {
  DischargeTickResult r;
  if (linkLost_) {
    r.failure = ExchangeResult::ReceiveFailed;
    polling_ = false;
    return r;
  }
  const ExchangeOutcome ds = exchange_(RequestDS(), kMeasurementReplyBytes);
  if (!ds.ok()) {
    LinkLost();
    r.failure = ds.result;
    return r;
  }
  r.sample.battery = DecodeMeasurements(ds.reply.data(), ds.reply.size());
  const ExchangeOutcome rs = exchange_(RequestRS(), kStatusReplyBytes);
  if (!rs.ok()) {
    LinkLost();
    r.failure = rs.result;
    return r;
  }
  r.sample.output = DecodeOutputStatus(rs.reply.data(), rs.reply.size());
  r.measured = true;

  const std::time_t now = clock_();
  localtime_r(&now, &r.sample.time);
  if (now >= axisMax_) {
    ++chartEpoch_;
    axisMin_ = now;
    axisMax_ = now + kDischargeChartSeconds;
    r.windowMoved = true;
  }
  const BatteryMeasurements& b = r.sample.battery;
  float ibatPlus = b.ibatPlus;
  float ibatMinus = b.ibatMinus;
  // Currents are charted and recorded only while the test runs.
  if (status_ != DischargeStatus::Run) ibatPlus = ibatMinus = 0.0f;
  r.point.time = now;
  r.point.vbatPlus = b.vbatPlus;
  r.point.vbatMinus = b.vbatMinus;
  r.point.ibatPlus = ibatPlus;
  r.point.ibatMinus = ibatMinus;
  r.point.load = singleSide_ ? r.sample.output.load : r.sample.output.load * 5.0f;

  if (testStarted_) {
    if (b.testRunning()) {
      waitingTicks_ = 0;
      ++runSeconds_;
      counter_ = SecondsCounterText(runSeconds_);
      r.lineWritten = WriteRecordLine(r.sample, ibatPlus, ibatMinus);
      if (dischargeMinutes_ > 0 && dischargeMinutes_ * 60 == runSeconds_) {
        r.stopRequested = true;
        const ExchangeResult stopped = Stop();
        if (stopped != ExchangeResult::Ok) r.failure = stopped;
      } else {
        status_ = DischargeStatus::Run;
        runSeen_ = true;
      }
    } else if (runSeen_) {
      // The device ended the test by itself; the recording is complete, so its file is closed.
      r.deviceEnded = true;
      waitingTicks_ = 0;
      status_ = DischargeStatus::Stop;
      startEnabled_ = true;
      stopEnabled_ = false;
      closeEnabled_ = true;
      runSeconds_ = 0;
      testStarted_ = false;
      runSeen_ = false;
      record_.Close();
    } else {
      warning_ = (b.vbatMinus >= kFullChargeVolts && b.vbatPlus >= kFullChargeVolts)
                     ? std::string()
                     : std::string(kMsgBatteryNotFull);
      if (++waitingTicks_ >= kDischargeWaitingTicks) {
        r.timedOut = true;
        waitingTicks_ = 0;
        Stop();
      }
    }
  } else if (recTimer_) {
    r.lineWritten = WriteRecordLine(r.sample, ibatPlus, ibatMinus);
  }
  return r;
}

}  // namespace marvolen
