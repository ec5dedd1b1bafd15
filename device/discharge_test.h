// The battery autonomy test (complete discharge test) as a plain state machine driven by ticks,
// shared by the window's dialog and marvolen-cli. The front end owns the two timers (the poll,
// once a second, and the extra recording) and asks the machine which of them run; it maps the
// machine's state to its widgets or its output and nothing more.
//
//   Stop --Start (GM, SM, TB answered)--> Waiting --poll with running bit--> Run
//   Waiting --30th poll without running bit, or Stop--> Stop (no TC, polling ends)
//   Run --discharge time reached, or Stop--> Recording (TC sent) --extra time over, or Stop--> Stop
//   Run --poll without running bit (the device ended the test)--> Stop (polling goes on)
//   Stop --poll with running bit (a test the device runs, started elsewhere or before a link
//          error)--> Run (shown running, so that Stop ends it)
//   any --link error--> Stop (polling ends, nothing more is sent until the front end calls
//                             Show() again on a new connection)
//
// A record line that cannot be written (a full disk, a file that may not grow) ends the
// recording at once: the file is closed with every complete line in it and the tick says so;
// the test itself goes on until the front end decides (the window tells the operator, the
// command line ends the test with Abort()).
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <string>

#include "device/battery_readings.h"
#include "link/connection.h"

namespace marvolen {

// One exchange on the open connection (DeviceSession::Exchange in the front ends).
using Exchanger = std::function<ExchangeOutcome(const Frame& request, std::size_t expected)>;

enum class DischargeStatus { Stop, Waiting, Run, Recording };
// "Stop", "Waiting", "Run", "Recording".
const char* DischargeStatusText(DischargeStatus status);

constexpr int kDischargeWaitingTicks = 30;   // polls without the running bit before giving up
constexpr int kDischargeChartSeconds = 600;  // width of the chart's time window
constexpr float kFullChargeVolts = 262.0f;   // below this on either half: not fully charged

constexpr const char* kMsgSaveDataQuestion = "Do you want save data during discharge?";
constexpr const char* kMsgFileExists = "File already exist! Do you want replace it?";
constexpr const char* kMsgCannotOpenFile = "Cannot open file!";
constexpr const char* kMsgTestNotPossible = "It is not possible to execute the test in this moment!";
constexpr const char* kMsgBatteryNotFull = "WARNING: battery not full charged";
// After a link error while the device was running (or starting) the test.
constexpr const char* kMsgTestMayStillRun =
    "The device may still be running the battery test.";

// The points one poll adds to the chart.
struct DischargeChartPoint {
  std::time_t time = 0;
  float vbatPlus = 0;
  float vbatMinus = 0;
  float ibatPlus = 0;   // 0 outside Run
  float ibatMinus = 0;  // 0 outside Run
  float load = 0;       // x 5 in two-side layout
};

struct DischargeTickResult {
  ExchangeResult failure = ExchangeResult::Ok;  // a link error: the front end disconnects, then
                                                // shows ExchangeMessage(failure)
  bool measured = false;        // DS and RS answered: sample and point are valid
  DischargeSample sample;
  DischargeChartPoint point;
  bool windowMoved = false;     // the chart was cleared for a new time window before the point
  bool lineWritten = false;     // a record line went to the file
  bool recordFailed = false;    // the record file failed (RecordError() says why): recording
                                // stopped, the file is closed with the lines written before
  bool adopted = false;         // a test running on the device is now shown as running
  bool timedOut = false;        // show kMsgTestNotPossible (the test is already back in Stop)
  bool deviceEnded = false;     // the device ended the test by itself
  bool stopRequested = false;   // the set discharge time was reached: TC went out
};

class DischargeTest {
 public:
  DischargeTest(Exchanger exchange, std::function<std::time_t()> clock = nullptr,
                std::function<void(int ms)> sleep = nullptr);

  // ---- Settings ----
  // Single-side layout (model series non-zero): no negative half, load unscaled.
  void SetSingleSide(bool single) { singleSide_ = single; }
  bool SingleSide() const { return singleSide_; }
  // Discharge time in minutes; 0: no automatic stop.
  void SetDischargeMinutes(int minutes) { dischargeMinutes_ = minutes; }
  // Interval of the extra recording after a stop (ExtraRecordingMsOf).
  void SetExtraRecordingMs(int ms) { extraRecordingMs_ = ms; }

  // ---- Operations ----
  // The dialog is shown: chart reset, polling starts.
  void Show();
  // Recording file: opens it and writes the header; false when it cannot be opened or the
  // header cannot be written (no recording; RecordError() says why). NoRecord() drops any
  // recording file name.
  bool OpenRecord(const std::string& path);
  void NoRecord();
  // GM of the discharge parameter, 200 ms, SM with the high byte 0x0A, 200 ms, TB "???".
  // Ok: Waiting and polling. A failure leaves the test stopped (see LinkLost).
  ExchangeResult Start();
  // The operator's stop (also run at the set discharge time and at the waiting time-out): TC
  // from Run, otherwise the recording ends at once.
  ExchangeResult Stop();
  // One poll.
  DischargeTickResult Tick();
  // The extra recording is over: file closed, polling ends, Print enabled. False when the
  // system reported a write error as the file was closed (RecordError() says why).
  bool RecordingTimerElapsed();
  // The front end ends at once (a signal, an output that failed): the stop request goes out
  // whenever the device was asked to start the test and not yet to stop it (Waiting or Run),
  // then the recording ends as after the extra time. A stop request that is not accepted is a
  // link error (LinkLost(), TestMayStillRun()).
  ExchangeResult Abort();
  // A link error: polling and recording end, the file is closed, the state is Stop; Start stays
  // off until Show() on a new connection.
  void LinkLost();
  // "Close": polling ends.
  void Close() { polling_ = false; }

  // ---- State ----
  DischargeStatus Status() const { return status_; }
  bool Polling() const { return polling_; }
  bool RecordingTimerRunning() const { return recTimer_; }
  int RecordingIntervalMs() const { return recIntervalMs_; }
  bool TestStarted() const { return testStarted_; }
  int RunSeconds() const { return runSeconds_; }
  int WaitingTicks() const { return waitingTicks_; }
  const std::string& CounterText() const { return counter_; }
  const std::string& Warning() const { return warning_; }
  bool StartEnabled() const { return startEnabled_ && !linkLost_; }
  bool StopEnabled() const { return stopEnabled_ && !linkLost_; }
  bool CloseEnabled() const { return closeEnabled_; }
  // Print is enabled once a test has ended, however it ended (extra recording over, stopped
  // while waiting, timed out, or ended by the device).
  bool PrintEnabled() const { return printEnabled_; }
  bool LinkGone() const { return linkLost_; }
  // After a link error: the device had been asked to start the test and not yet to stop it,
  // so it may still be discharging its battery. Cleared by Show().
  bool TestMayStillRun() const { return mayStillRun_; }
  bool Recording() const { return record_.IsOpen(); }
  const std::string& RecordPath() const { return recordPath_; }
  // The system's reason when the record file could not be opened, written or closed.
  const std::string& RecordError() const { return recordError_; }
  // The chart's time window; ChartEpoch() changes each time the lines are cleared.
  std::time_t AxisMinimum() const { return axisMin_; }
  std::time_t AxisMaximum() const { return axisMax_; }
  int ChartEpoch() const { return chartEpoch_; }

 private:
  void ChartReset();
  bool EndRecording();
  bool CloseRecord();
  void WriteRecordLine(DischargeTickResult& r, float ibatPlus, float ibatMinus);

  Exchanger exchange_;
  std::function<std::time_t()> clock_;
  std::function<void(int)> sleep_;
  bool singleSide_ = false;
  int dischargeMinutes_ = 0;
  int extraRecordingMs_ = 60000;

  DischargeStatus status_ = DischargeStatus::Stop;
  bool polling_ = false;
  bool recTimer_ = false;
  int recIntervalMs_ = 60000;
  bool testStarted_ = false;
  bool runSeen_ = false;
  int runSeconds_ = 0;
  int waitingTicks_ = 0;
  std::string counter_ = "00:00:00";
  std::string warning_;
  bool startEnabled_ = true;
  bool stopEnabled_ = false;
  bool closeEnabled_ = true;
  bool printEnabled_ = false;
  bool linkLost_ = false;
  bool mayStillRun_ = false;
  std::string recordPath_;
  std::string recordError_;
  RecordFile record_;
  std::time_t axisMin_ = 0;
  std::time_t axisMax_ = 0;
  int chartEpoch_ = 0;
};

}  // namespace marvolen
