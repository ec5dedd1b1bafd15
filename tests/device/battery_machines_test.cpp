// The autonomy test and the manual charge state machines, driven tick by tick with an injected
// clock: against a scripted device for exact values, and against the simulated device for a
// whole discharge that the device ends by itself.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "device/discharge_test.h"
#include "device/manual_charge.h"
#include "link/connection.h"
#include "sim/sim_device.h"
#include "tests/device/battery_test_support.h"

namespace marvolen {
namespace {

using testing::ScriptedDevice;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      out.push_back(text.substr(at));
      break;
    }
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

class DischargeMachine : public ::testing::Test {
 protected:
  void SetUp() override { setenv("TZ", "UTC", 1); tzset(); }
  DischargeTest Make() {
    return DischargeTest([this](const Frame& f, std::size_t n) { return device(f, n); },
                         [this] { return now; }, [this](int ms) { slept.push_back(ms); });
  }
  // One poll a second, as the dialog's timer.
  DischargeTickResult Poll(DischargeTest& test) {
    ++now;
    return test.Tick();
  }
  std::string Path(const char* name) { return ::testing::TempDir() + name; }

  ScriptedDevice device;
  std::time_t now = 1706951100;  // 03/02/2024 09:05:00 UTC
  std::vector<int> slept;
};

TEST_F(DischargeMachine, StartSequenceAndWaitingTimeOut) {
  DischargeTest test = Make();
  test.Show();
  EXPECT_TRUE(test.Polling());
  EXPECT_EQ(test.Status(), DischargeStatus::Stop);
  ASSERT_EQ(test.Start(), ExchangeResult::Ok);
  EXPECT_EQ(device.Codes(), (std::vector<std::string>{"GM", "SM", "TB"}));
  EXPECT_EQ(slept, (std::vector<int>{200, 200}));
  EXPECT_EQ(test.Status(), DischargeStatus::Waiting);
  EXPECT_FALSE(test.StartEnabled());
  EXPECT_TRUE(test.StopEnabled());
  EXPECT_FALSE(test.CloseEnabled());

  // Not fully charged on the negative half: the warning shows while waiting.
  device.vPlus = 1310;   // 262.0 V
  device.vMinus = 1309;  // 261.8 V
  for (int i = 1; i < kDischargeWaitingTicks; ++i) {
    const DischargeTickResult r = Poll(test);
    ASSERT_FALSE(r.timedOut) << i;
    EXPECT_EQ(test.WaitingTicks(), i);
    EXPECT_EQ(r.point.ibatPlus, 0.0f);  // no currents outside Run
  }
  EXPECT_EQ(test.Warning(), kMsgBatteryNotFull);
  device.vMinus = 1310;  // both at 262.0 V: no warning
  const std::size_t before = device.requests.size();
  const DischargeTickResult last = Poll(test);
  EXPECT_EQ(test.Warning(), "");
  EXPECT_TRUE(last.timedOut);  // the 30th poll without the running bit
  // No TC: the device never ran the test.
  EXPECT_EQ(device.Count("TC"), 0u);
  EXPECT_EQ(device.requests.size(), before + 2);
  EXPECT_EQ(test.Status(), DischargeStatus::Stop);
  EXPECT_FALSE(test.Polling());
  EXPECT_TRUE(test.StartEnabled());
  EXPECT_TRUE(test.CloseEnabled());
  EXPECT_TRUE(test.PrintEnabled());
}

TEST_F(DischargeMachine, DischargeTimeStopsOnThePollAtItsSecondThenExtraRecording) {
  DischargeTest test = Make();
  test.SetDischargeMinutes(10);
  test.SetExtraRecordingMs(*ExtraRecordingMsOf("3"));
  test.Show();
  const std::string path = Path("discharge_two_side.txt");
  ASSERT_TRUE(test.OpenRecord(path));
  ASSERT_EQ(test.Start(), ExchangeResult::Ok);
  device.running = true;
  for (int second = 1; second < 600; ++second) {
    const DischargeTickResult r = Poll(test);
    ASSERT_FALSE(r.stopRequested) << second;
    ASSERT_TRUE(r.lineWritten);
    ASSERT_EQ(test.Status(), DischargeStatus::Run);
  }
  EXPECT_EQ(device.Count("TC"), 0u);
  const DischargeTickResult stop = Poll(test);
  EXPECT_TRUE(stop.stopRequested);
  EXPECT_EQ(device.Count("TC"), 1u);
  EXPECT_EQ(test.CounterText(), "00:10:00");
  EXPECT_EQ(test.Status(), DischargeStatus::Recording);
  EXPECT_TRUE(test.RecordingTimerRunning());
  EXPECT_EQ(test.RecordingIntervalMs(), 180000);
  EXPECT_FALSE(test.CloseEnabled());  // buttons keep their state while recording
  // Recording: lines go on with both currents 0.0.
  device.running = false;
  const DischargeTickResult rec = Poll(test);
  EXPECT_TRUE(rec.lineWritten);
  EXPECT_EQ(rec.point.ibatPlus, 0.0f);
  test.RecordingTimerElapsed();
  EXPECT_FALSE(test.Polling());
  EXPECT_FALSE(test.Recording());
  EXPECT_TRUE(test.PrintEnabled());

  const std::vector<std::string> lines = Lines(ReadFile(path));
  ASSERT_EQ(lines.size(), 1u + 600u + 1u);
  EXPECT_EQ(lines[0], "Date\tTime\tVbat+\tVbat-\tIbat+\tIbat-\tOutLoad\tBatCap\tBatTime");
  // The first running poll was still counted as Waiting: currents 0.0.
  EXPECT_EQ(lines[1], "03/02/2024\t09:05:01\t272.0\t271.6\t0.0\t0.0\t35.3\t97\t41\t");
  EXPECT_EQ(lines[2], "03/02/2024\t09:05:02\t272.0\t271.6\t18.5\t18.4\t35.3\t97\t41\t");
  EXPECT_EQ(lines[600], "03/02/2024\t09:15:00\t272.0\t271.6\t18.5\t18.4\t35.3\t97\t41\t");
  EXPECT_EQ(lines[601], "03/02/2024\t09:15:01\t272.0\t271.6\t0.0\t0.0\t35.3\t97\t41\t");
  std::remove(path.c_str());
}

TEST_F(DischargeMachine, NoAutomaticStopWithoutDischargeTime) {
  for (int minutes : {0}) {
    ScriptedDevice fresh;
    device = fresh;
    DischargeTest test = Make();
    test.SetDischargeMinutes(minutes);
    test.Show();
    ASSERT_EQ(test.Start(), ExchangeResult::Ok);
    device.running = true;
    for (int i = 0; i < 700; ++i) Poll(test);
    EXPECT_EQ(device.Count("TC"), 0u);
    EXPECT_EQ(test.Status(), DischargeStatus::Run);
    EXPECT_EQ(test.CounterText(), "00:11:40");
    // The operator's stop from Run sends TC; "0" extra minutes: 1 ms.
    test.SetExtraRecordingMs(*ExtraRecordingMsOf("0"));
    ASSERT_EQ(test.Stop(), ExchangeResult::Ok);
    EXPECT_EQ(device.Count("TC"), 1u);
    EXPECT_EQ(test.RecordingIntervalMs(), 1);
    // Stop during Recording ends it at once.
    ASSERT_EQ(test.Stop(), ExchangeResult::Ok);
    EXPECT_EQ(test.Status(), DischargeStatus::Stop);
    EXPECT_FALSE(test.Polling());
    EXPECT_EQ(device.Count("TC"), 1u);
  }
}

TEST_F(DischargeMachine, SingleSideRecordAndUnscaledLoad) {
  DischargeTest test = Make();
  test.SetSingleSide(true);
  test.Show();
  const std::string path = Path("discharge_single_side.txt");
  ASSERT_TRUE(test.OpenRecord(path));
  ASSERT_EQ(test.Start(), ExchangeResult::Ok);
  device.running = true;
  Poll(test);
  const DischargeTickResult r = Poll(test);
  EXPECT_FLOAT_EQ(r.point.load, 106.0f / 3.0f);
  test.Stop();
  test.RecordingTimerElapsed();
  const std::vector<std::string> lines = Lines(ReadFile(path));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Date\tTime\tVbat+\tIbat+\tOutLoad\tBatCap\tBatTime");
  EXPECT_EQ(lines[2], "03/02/2024\t09:05:02\t272.0\t18.5\t35.3\t97\t41\t");
  std::remove(path.c_str());

  // Two-side layout: the load is charted five times over.
  DischargeTest two = Make();
  two.Show();
  EXPECT_FLOAT_EQ(Poll(two).point.load, 5.0f * 106.0f / 3.0f);
}

TEST_F(DischargeMachine, DeviceEndingTheTestClosesTheFileAndPollingGoesOn) {
  DischargeTest test = Make();
  test.Show();
  const std::string path = Path("discharge_device_end.txt");
  ASSERT_TRUE(test.OpenRecord(path));
  ASSERT_EQ(test.Start(), ExchangeResult::Ok);
  device.running = true;
  for (int i = 0; i < 5; ++i) Poll(test);
  EXPECT_FALSE(test.PrintEnabled());
  device.running = false;
  const DischargeTickResult end = Poll(test);
  EXPECT_TRUE(end.deviceEnded);
  EXPECT_EQ(test.Status(), DischargeStatus::Stop);
  EXPECT_TRUE(test.Polling());
  EXPECT_FALSE(test.Recording());
  EXPECT_TRUE(test.StartEnabled());
  EXPECT_FALSE(test.StopEnabled());
  EXPECT_TRUE(test.CloseEnabled());
  EXPECT_TRUE(test.PrintEnabled());  // the chart of the run can be saved
  EXPECT_EQ(device.Count("TC"), 0u);
  Poll(test);  // idle polling writes nothing
  EXPECT_EQ(Lines(ReadFile(path)).size(), 6u);
  std::remove(path.c_str());
}

TEST_F(DischargeMachine, ChartWindowMovesWhenASampleReachesItsEnd) {
  DischargeTest test = Make();
  test.Show();
  const std::time_t start = now;
  EXPECT_EQ(test.AxisMinimum(), start);
  EXPECT_EQ(test.AxisMaximum(), start + 600);
  const int epoch = test.ChartEpoch();
  now = start + 598;
  EXPECT_FALSE(Poll(test).windowMoved);  // sample at maximum - 1
  const DischargeTickResult moved = Poll(test);  // exactly at the maximum
  EXPECT_TRUE(moved.windowMoved);
  EXPECT_EQ(test.ChartEpoch(), epoch + 1);
  EXPECT_EQ(test.AxisMinimum(), start + 600);
  EXPECT_EQ(test.AxisMaximum(), start + 1200);
  EXPECT_EQ(moved.point.time, start + 600);
}

TEST_F(DischargeMachine, LinkErrorLeavesAClosableStoppedTestThatSendsNothing) {
  DischargeTest test = Make();
  test.Show();
  const std::string path = Path("discharge_link_error.txt");
  ASSERT_TRUE(test.OpenRecord(path));
  ASSERT_EQ(test.Start(), ExchangeResult::Ok);
  device.running = true;
  Poll(test);
  Poll(test);
  device.failCode = "RS";
  const DischargeTickResult r = Poll(test);
  EXPECT_EQ(r.failure, ExchangeResult::ReceiveFailed);
  EXPECT_FALSE(test.Polling());
  EXPECT_EQ(test.Status(), DischargeStatus::Stop);
  EXPECT_TRUE(test.CloseEnabled());
  EXPECT_FALSE(test.StartEnabled());
  EXPECT_FALSE(test.StopEnabled());
  EXPECT_FALSE(test.Recording());
  EXPECT_EQ(Lines(ReadFile(path)).size(), 3u);  // header and the two lines, kept
  const std::size_t sent = device.requests.size();
  EXPECT_NE(test.Stop(), ExchangeResult::Ok);
  EXPECT_NE(test.Start(), ExchangeResult::Ok);
  EXPECT_NE(test.Tick().failure, ExchangeResult::Ok);
  EXPECT_EQ(device.requests.size(), sent);  // nothing went out
  // A new opening (on a new connection) works again.
  test.Show();
  EXPECT_TRUE(test.StartEnabled());
  EXPECT_EQ(test.Start(), ExchangeResult::Ok);
  EXPECT_EQ(test.Status(), DischargeStatus::Waiting);
  std::remove(path.c_str());
}

TEST_F(DischargeMachine, FailedStartExchangesStopBeforeTheTest) {
  for (const char* code : {"GM", "SM", "TB"}) {
    ScriptedDevice fresh;
    device = fresh;
    device.failCode = code;
    device.failWith = ExchangeResult::SendFailed;
    DischargeTest test = Make();
    test.Show();
    EXPECT_EQ(test.Start(), ExchangeResult::SendFailed) << code;
    EXPECT_EQ(test.Status(), DischargeStatus::Stop);
    EXPECT_FALSE(test.TestStarted());
    EXPECT_EQ(device.Codes().back(), code);
  }
}

// Whether the device may still be running the test after a link error depends on how far the
// test had gone: asked to start and not yet told to stop, it may.
TEST_F(DischargeMachine, LinkErrorSaysWhetherTheDeviceMayStillRunTheTest) {
  struct Case {
    const char* name;
    const char* failing;  // the request that gets no answer
    int runningPolls;     // polls with the running bit before it
    bool stopFirst;       // the operator's Stop came first (TC answered: Recording)
    bool mayStillRun;
  };
  const Case cases[] = {
      {"GM of the start", "GM", -1, false, false},
      {"TB of the start (it may have arrived)", "TB", -1, false, true},
      {"poll while waiting", "DS", 0, false, true},
      {"poll while running", "DS", 3, false, true},
      {"TC of the operator's stop", "TC", 3, false, true},
      {"poll of the extra recording", "DS", 3, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device = ScriptedDevice();
    DischargeTest test = Make();
    test.Show();
    if (c.runningPolls < 0) {
      device.failCode = c.failing;
      EXPECT_NE(test.Start(), ExchangeResult::Ok);
    } else {
      ASSERT_EQ(test.Start(), ExchangeResult::Ok);
      device.running = c.runningPolls > 0;
      for (int i = 0; i < c.runningPolls; ++i) Poll(test);
      if (c.stopFirst) {
        ASSERT_EQ(test.Stop(), ExchangeResult::Ok);
      }
      device.failCode = c.failing;
      if (std::string(c.failing) == "TC") {
        EXPECT_NE(test.Stop(), ExchangeResult::Ok);
      } else {
        EXPECT_NE(Poll(test).failure, ExchangeResult::Ok);
      }
    }
    EXPECT_TRUE(test.LinkGone());
    EXPECT_EQ(test.TestMayStillRun(), c.mayStillRun);
    test.Show();  // a new connection: the first poll tells
    EXPECT_FALSE(test.TestMayStillRun());
  }
}

// A test the machine does not follow (left running by a link error, or started elsewhere)
// shows as running at the first poll, so that Stop ends it.
TEST_F(DischargeMachine, ATestRunningOnTheDeviceIsShownRunningAndStopEndsIt) {
  DischargeTest test = Make();
  test.Show();
  device.running = true;
  const DischargeTickResult r = Poll(test);
  EXPECT_TRUE(r.adopted);
  EXPECT_FALSE(r.lineWritten);
  EXPECT_EQ(test.Status(), DischargeStatus::Run);
  EXPECT_TRUE(test.StopEnabled());
  EXPECT_FALSE(test.StartEnabled());
  EXPECT_FALSE(test.CloseEnabled());
  EXPECT_EQ(test.CounterText(), "00:00:00");
  EXPECT_FALSE(Poll(test).adopted);
  EXPECT_EQ(test.CounterText(), "00:00:01");
  ASSERT_EQ(test.Stop(), ExchangeResult::Ok);
  EXPECT_EQ(device.Count("TC"), 1u);
  EXPECT_EQ(test.Status(), DischargeStatus::Recording);
  // An idle device is not taken for a running test, nor is the bit while recording.
  device = ScriptedDevice();
  DischargeTest idle = Make();
  idle.Show();
  EXPECT_FALSE(Poll(idle).adopted);
  EXPECT_EQ(idle.Status(), DischargeStatus::Stop);
  device.running = true;
  EXPECT_FALSE(Poll(test).adopted);
  EXPECT_EQ(test.Status(), DischargeStatus::Recording);
}

// Abort: the front end ends now; the device is told to stop whenever it was asked to start.
TEST_F(DischargeMachine, AbortStopsTheTestOnTheDeviceWheneverItWasAskedToStart) {
  struct Case {
    const char* name;
    int runningPolls;  // -1: never started
    bool stopFirst;
    std::size_t tcSent;
  };
  const Case cases[] = {
      {"idle", -1, false, 0},
      {"waiting (about to start)", 0, false, 1},
      {"running", 2, false, 1},
      {"recording after the stop", 2, true, 1},  // the TC of the stop, no second one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device = ScriptedDevice();
    DischargeTest test = Make();
    test.Show();
    const std::string path = Path("discharge_abort.txt");
    ASSERT_TRUE(test.OpenRecord(path));
    if (c.runningPolls >= 0) {
      ASSERT_EQ(test.Start(), ExchangeResult::Ok);
      device.running = c.runningPolls > 0;
      for (int i = 0; i < c.runningPolls; ++i) Poll(test);
      if (c.stopFirst) {
        ASSERT_EQ(test.Stop(), ExchangeResult::Ok);
      }
    }
    EXPECT_EQ(test.Abort(), ExchangeResult::Ok);
    EXPECT_EQ(device.Count("TC"), c.tcSent);
    EXPECT_EQ(test.Status(), DischargeStatus::Stop);
    EXPECT_FALSE(test.Polling());
    EXPECT_FALSE(test.Recording());
    EXPECT_FALSE(test.TestStarted());
    std::remove(path.c_str());
  }
  // A refused stop request leaves the test running: a link error that says so.
  device = ScriptedDevice();
  DischargeTest test = Make();
  test.Show();
  ASSERT_EQ(test.Start(), ExchangeResult::Ok);
  device.running = true;
  Poll(test);
  device.failCode = "TC";
  device.failWith = ExchangeResult::Refused;
  EXPECT_EQ(test.Abort(), ExchangeResult::Refused);
  EXPECT_TRUE(test.LinkGone());
  EXPECT_TRUE(test.TestMayStillRun());
}

// The whole test against the simulated device, which ends the test by itself at the low limit.
TEST(DischargeOnSimulator, DeviceEndsTheTestAtTheLowLimit) {
  double simNow = 100.0;
  sim::SimConfig config = sim::SimConfig::Defaults(0);
  config.clock = [&simNow] { return simNow; };
  // Ten times faster than the clock: the 20-minute discharge runs in 120 polls.
  config.timeScale = 10.0;
  config.testStartDelaySeconds = 30.0;
  config.dischargeSeconds = 1200.0;
  sim::SimDevice device(config);
  device.SetPassword(std::nullopt);
  static const std::uint8_t kBlank[6] = {' ', ' ', ' ', ' ', ' ', ' '};
  device.Exchange(RequestSL(kBlank));
  std::time_t wall = 1706951100;
  auto exchange = [&device](const Frame& request, std::size_t expected) {
    ExchangeOutcome out;
    out.reply = device.Exchange(request);
    if (out.reply.size() != expected && expected != kAckReplyBytes) out.result = ExchangeResult::ReceiveFailed;
    if (IsRefusal(out.reply.data(), out.reply.size())) out.result = ExchangeResult::Refused;
    return out;
  };
  DischargeTest test(exchange, [&wall] { return wall; }, [](int) {});
  test.Show();
  ASSERT_EQ(test.Start(), ExchangeResult::Ok);
  int waiting = 0, run = 0;
  float lastVolts = 1000;
  bool ended = false;
  for (int i = 0; i < 300 && !ended; ++i) {
    simNow += 1.0;
    ++wall;
    const DischargeTickResult r = test.Tick();
    ASSERT_EQ(r.failure, ExchangeResult::Ok);
    ended = r.deviceEnded;
    if (test.Status() == DischargeStatus::Waiting) ++waiting;
    if (test.Status() == DischargeStatus::Run) {
      ++run;
      EXPECT_LE(r.sample.battery.vbatPlus, lastVolts);  // the voltages fall
      lastVolts = r.sample.battery.vbatPlus;
    }
  }
  EXPECT_TRUE(ended);
  EXPECT_GE(waiting, 1);
  EXPECT_GT(run, 100);
  EXPECT_LT(lastVolts, 215.0f);
  EXPECT_TRUE(test.Polling());
  EXPECT_EQ(device.BatteryTest(), sim::TestState::Idle);
}

// ---- Manual charge ----

struct ChargeDevice {
  unsigned hours = 0, minutes = 0, seconds = 0;
  std::vector<Frame> requests;
  std::string failCode;
  ExchangeOutcome operator()(const Frame& request, std::size_t) {
    requests.push_back(request);
    ExchangeOutcome out;
    const std::string code = testing::CodeOf(request);
    const std::string data(request.begin() + 7, request.end() - 5);
    if (!failCode.empty() && (code + data == failCode || code == failCode)) {
      failCode.clear();
      out.result = ExchangeResult::Refused;
      return out;
    }
    if (code == "CF" && data == "R") {
      out.reply = testing::ReplyFrame("CF", 18);
      testing::Put(out.reply, 7, hours, 2);
      testing::Put(out.reply, 9, minutes, 2);
      testing::Put(out.reply, 11, seconds, 2);
    } else if (code == "DS") {
      out.reply = testing::DsReply(false, 1400, 1398, 30, 29);
    } else {
      out.reply = testing::ReplyFrame(code.c_str(), 12);
    }
    return out;
  }
};

TEST(ManualChargeMachine, IdleDeviceStopsPollingOnTheFirstPoll) {
  ChargeDevice device;
  ManualCharge charge([&device](const Frame& f, std::size_t n) { return device(f, n); });
  charge.Show();
  EXPECT_TRUE(charge.Polling());
  const ChargeTickResult r = charge.Tick();
  EXPECT_TRUE(r.counterRead);
  EXPECT_FALSE(r.measured);  // DS is skipped
  EXPECT_EQ(charge.CounterText(), "00:00:00");
  EXPECT_EQ(charge.Status(), ChargeStatus::Stop);
  EXPECT_FALSE(charge.Polling());
  EXPECT_EQ(device.requests.size(), 1u);
}

TEST(ManualChargeMachine, PointsEveryThirtyPollsAndNinetyAtMost) {
  ChargeDevice device;
  device.hours = 48;
  ManualCharge charge([&device](const Frame& f, std::size_t n) { return device(f, n); });
  charge.Show();
  ASSERT_EQ(charge.Start({290, 12, 48}), ExchangeResult::Ok);
  EXPECT_EQ(std::string(device.requests[0].begin() + 1, device.requests[0].begin() + 16),
            "01CF0913001220<");
  EXPECT_EQ(charge.Status(), ChargeStatus::Running);
  EXPECT_FALSE(charge.StartEnabled());
  EXPECT_TRUE(charge.StopEnabled());
  std::vector<int> pointTicks, pointX;
  int clears = 0;
  for (int tick = 0; tick < 90 * 30 + 31; ++tick) {
    const ChargeTickResult r = charge.Tick();
    ASSERT_TRUE(r.measured);
    if (r.chartsCleared) ++clears;
    if (r.pointAdded) {
      pointTicks.push_back(tick);
      pointX.push_back(r.pointX);
    }
  }
  ASSERT_GE(pointX.size(), 92u);
  EXPECT_EQ(pointTicks[0], 0);
  EXPECT_EQ(pointTicks[1], 30);
  EXPECT_EQ(pointTicks[2], 60);
  EXPECT_EQ(pointX[0], 0);
  EXPECT_EQ(pointX[1], 1);
  EXPECT_EQ(pointX[2], 2);
  EXPECT_EQ(pointX[89], 89);
  EXPECT_EQ(pointX[90], 0);  // the charts started again empty
  EXPECT_EQ(clears, 1);
  // The device's counter reaches 00:00:00: Stop, polling ends.
  device.hours = 0;
  charge.Tick();
  EXPECT_EQ(charge.Status(), ChargeStatus::Stop);
  EXPECT_FALSE(charge.Polling());
  EXPECT_TRUE(charge.StartEnabled());
}

TEST(ManualChargeMachine, RefusedStopIsALinkErrorAndNothingMoreIsSent) {
  ChargeDevice device;
  device.hours = 1;
  ManualCharge charge([&device](const Frame& f, std::size_t n) { return device(f, n); });
  charge.Show();
  ASSERT_EQ(charge.Start({260, 3, 1}), ExchangeResult::Ok);
  charge.Tick();
  device.failCode = "CF0";
  EXPECT_EQ(charge.Stop(), ExchangeResult::Refused);
  EXPECT_STREQ(ExchangeMessage(ExchangeResult::Refused), "Login Timeout! Connect again.");
  EXPECT_FALSE(charge.Polling());
  EXPECT_FALSE(charge.StartEnabled());
  EXPECT_FALSE(charge.StopEnabled());
  const std::size_t sent = device.requests.size();
  EXPECT_NE(charge.Stop(), ExchangeResult::Ok);
  EXPECT_NE(charge.Start({260, 3, 1}), ExchangeResult::Ok);
  EXPECT_EQ(device.requests.size(), sent);
  charge.Show();
  EXPECT_TRUE(charge.StopEnabled());
  EXPECT_EQ(charge.Stop(), ExchangeResult::Ok);
  EXPECT_EQ(charge.Status(), ChargeStatus::Stop);
}

// A whole manual charge against the simulated device: its counter runs down to 00:00:00 (one
// hour of charge at 600 times the clock) and the measurements follow the charge.
TEST(ManualChargeOnSimulator, CounterRunsDownToZero) {
  double simNow = 100.0;
  sim::SimConfig config = sim::SimConfig::Defaults(1);
  config.clock = [&simNow] { return simNow; };
  config.timeScale = 600.0;
  sim::SimDevice device(config);
  device.SetPassword(std::nullopt);
  static const std::uint8_t kBlank[6] = {' ', ' ', ' ', ' ', ' ', ' '};
  device.Exchange(RequestSL(kBlank));
  auto exchange = [&device](const Frame& request, std::size_t expected) {
    ExchangeOutcome out;
    out.reply = device.Exchange(request);
    if (out.reply.size() != expected) out.result = ExchangeResult::ReceiveFailed;
    if (IsRefusal(out.reply.data(), out.reply.size())) out.result = ExchangeResult::Refused;
    return out;
  };
  ManualCharge charge(exchange);
  charge.Show();
  EXPECT_EQ(charge.Tick().counterRead, true);
  EXPECT_FALSE(charge.Polling());  // idle device: one poll
  charge.Show();
  ASSERT_EQ(charge.Start({290, 12, 1}), ExchangeResult::Ok);
  EXPECT_TRUE(device.ChargeRunning());
  std::vector<std::string> counters;
  float amps = 0;
  for (int i = 0; i < 20 && charge.Polling(); ++i) {
    simNow += 1.0;
    const ChargeTickResult r = charge.Tick();
    ASSERT_EQ(r.failure, ExchangeResult::Ok);
    counters.push_back(charge.CounterText());
    if (r.measured) amps = r.battery.ibatPlus;
  }
  ASSERT_GE(counters.size(), 3u);
  EXPECT_EQ(counters[0], "00:50:00");
  EXPECT_EQ(counters[1], "00:40:00");
  EXPECT_EQ(counters.back(), "00:00:00");
  EXPECT_EQ(charge.Status(), ChargeStatus::Stop);
  EXPECT_FLOAT_EQ(amps, 2.4f);  // 12 % of the charger current
  EXPECT_FALSE(device.ChargeRunning());
}

}  // namespace
}  // namespace marvolen
