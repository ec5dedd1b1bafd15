#include "device/discharge_test.h"

#include <chrono>
#include <thread>
#include <utility>

#include "base/local_time.h"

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
  // A test still running on the device shows at the first poll.
  linkLost_ = false;
  mayStillRun_ = false;
  ChartReset();
}

bool DischargeTest::OpenRecord(const std::string& path) {
  CloseRecord();
  recordPath_.clear();
  recordError_.clear();
  if (!record_.Open(path)) {
    recordError_ = record_.Error();
    return false;
  }
  if (!record_.Write(RecordHeader(singleSide_))) {
    recordError_ = record_.Error();
    record_.Close();
    return false;
  }
  recordPath_ = path;
  return true;
}

void DischargeTest::NoRecord() {
  CloseRecord();
  recordPath_.clear();
  recordError_.clear();
}

bool DischargeTest::CloseRecord() {
  if (!record_.IsOpen()) return true;
  if (record_.Close()) return true;
  recordError_ = record_.Error();
  return false;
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
    // The start request went out: the device may have taken it and start the test.
    mayStillRun_ = tb.result != ExchangeResult::PurgeFailed;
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

bool DischargeTest::EndRecording() {
  const bool closed = CloseRecord();
  status_ = DischargeStatus::Stop;
  polling_ = false;
  recTimer_ = false;
  startEnabled_ = true;
  stopEnabled_ = false;
  closeEnabled_ = true;
  printEnabled_ = true;
  return closed;
}

bool DischargeTest::RecordingTimerElapsed() { return EndRecording(); }

ExchangeResult DischargeTest::Abort() {
  if (linkLost_) return ExchangeResult::ReceiveFailed;
  if (testStarted_) {
    // Only an accepted stop request counts: a refusal leaves the test running.
    const ExchangeOutcome tc = exchange_(RequestDischargeTestStop(), kAckReplyBytes);
    if (!tc.ok()) {
      LinkLost();
      return tc.result;
    }
  }
  EndRecording();
  runSeconds_ = 0;
  testStarted_ = false;
  runSeen_ = false;
  waitingTicks_ = 0;
  return ExchangeResult::Ok;
}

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
  CloseRecord();
  linkLost_ = true;
  mayStillRun_ = testStarted_;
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

void DischargeTest::WriteRecordLine(DischargeTickResult& r, float ibatPlus, float ibatMinus) {
  if (recordPath_.empty() || !record_.IsOpen()) return;
  if (record_.Write(RecordLine(r.sample, ibatPlus, ibatMinus, singleSide_))) {
    r.lineWritten = true;
    return;
  }
  // The recording ends here; the file keeps every complete line written before.
  recordError_ = record_.Error();
  record_.Close();
  r.recordFailed = true;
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
  r.sample.time = LocalTimeOf(now);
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
      WriteRecordLine(r, ibatPlus, ibatMinus);
      if (dischargeMinutes_ > 0 && dischargeMinutes_ * 60 == runSeconds_) {
        r.stopRequested = true;
        const ExchangeResult stopped = Stop();
        if (stopped != ExchangeResult::Ok) r.failure = stopped;
      } else {
        status_ = DischargeStatus::Run;
        runSeen_ = true;
      }
    } else if (runSeen_) {
      // The device ended the test by itself (at its low limit, the run that matters most); the
      // recording is complete, so its file is closed, and the chart can be printed.
      r.deviceEnded = true;
      waitingTicks_ = 0;
      status_ = DischargeStatus::Stop;
      startEnabled_ = true;
      stopEnabled_ = false;
      closeEnabled_ = true;
      printEnabled_ = true;
      runSeconds_ = 0;
      testStarted_ = false;
      runSeen_ = false;
      if (!CloseRecord()) r.recordFailed = true;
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
    WriteRecordLine(r, ibatPlus, ibatMinus);
  } else if (status_ == DischargeStatus::Stop && b.testRunning()) {
    // The device runs a test that this machine does not follow: started elsewhere, or left
    // running by a link error. It is shown running, so that Stop ends it; the counter counts
    // from here, and nothing is recorded.
    r.adopted = true;
    status_ = DischargeStatus::Run;
    testStarted_ = true;
    runSeen_ = true;
    runSeconds_ = 0;
    waitingTicks_ = 0;
    counter_ = SecondsCounterText(0);
    startEnabled_ = false;
    stopEnabled_ = true;
    closeEnabled_ = false;
  }
  return r;
}

}  // namespace marvolen
