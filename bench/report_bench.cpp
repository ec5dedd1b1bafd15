// The time to gather a service report (GT, the configuration download with GI and GE, the
// event log page by page) through the device session, against the time its exchanges take on
// the wire. Only reads go out; the report's rendering is not part of it.
//
// BM_ReportSerial9600: the simulated device on a pseudo-terminal with the slow line on, so that
// every request byte reaches the device and every reply byte the host after the time it takes
// on a real 9600-baud line.
//   wire_s          line time of the request and reply bytes together (10 bits a byte at 9600
//                   baud; each reply is awaited before the next request, so the two add up).
//   wall_s          wall time of the gathering.
//   wall_over_wire  wall_s / wire_s. Goal: 1.05 or less (as a download).
//   exchanges, events, request_bytes, reply_bytes
//
// BM_ReportUsb/0 (adapter type A), /1 (type B): the real libhidlink.so against the simulated
// adapter at its real timing (70 ms pause after each 4-byte output report).
//   pause_bound_s   70 ms × the output reports of the requests: the least the adapter allows.
//   wall_s, wall_over_bound  Goal: close to 1.
//   events          rows of the event log (type A cannot carry the event pages' zero bytes: the
//                   log is cut and the report says so).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/debug_log.h"
#include "device/device_session.h"
#include "device/service_report.h"
#include "link/port_name.h"
#include "sim/hid_simulator.h"
#include "sim/pty_carrier.h"

namespace {

using namespace marvolen;

constexpr int kEvents = 200;  // a device in service for a few years

std::size_t ReportsOf(std::size_t frameBytes) { return frameBytes / 4 + (frameBytes % 4 != 0 ? 1 : 0); }

ServiceReportInputs Inputs() {
  ServiceReportInputs inputs;
  inputs.noAsFound = true;
  return inputs;
}

const PasswordSource kNoPassword = [](const char*) { return std::optional<std::string>(); };

void BM_ReportSerial9600(benchmark::State& state) {
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.baud = 9600;
  config.password.reset();
  config.eventCount = kEvents;
  sim::PtySimulator sim(config);
  if (!sim.Started()) {
    state.SkipWithError(sim.Error().c_str());
    return;
  }
  std::atomic<std::size_t> requestBytes{0}, replyBytes{0}, exchanges{0};
  sim.Device().SetObserver([&](const Frame& request, const Frame& reply) {
    requestBytes += request.size();
    replyBytes += reply.size();
    ++exchanges;
  });
  DeviceSessionOptions options;
  options.settings = LinkSettings{};
  options.setClockOnAlarm = false;
  DeviceSession session(options);
  const ConnectOutcome c = session.Connect(*ParsePortName(sim.Path()), kNoPassword);
  if (!c.ok()) {
    state.SkipWithError("cannot connect to the simulator");
    return;
  }
  sim.Device().SetSlowLine(true);
  double wall = 0, wire = 0;
  std::size_t events = 0;
  for (auto _ : state) {
    requestBytes = replyBytes = exchanges = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const ServiceReportOutcome out = GatherServiceReport(session, Inputs());
    const auto t1 = std::chrono::steady_clock::now();
    if (!out.ok()) {
      state.SkipWithError(out.message().c_str());
      return;
    }
    wall += std::chrono::duration<double>(t1 - t0).count();
    wire += static_cast<double>(requestBytes.load() + replyBytes.load()) * 10.0 / 9600.0;
    events = out.report.events.size();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["wall_s"] = wall / n;
  state.counters["wire_s"] = wire / n;
  state.counters["wall_over_wire"] = wall / wire;
  state.counters["exchanges"] = static_cast<double>(exchanges.load());
  state.counters["events"] = static_cast<double>(events);
  state.counters["request_bytes"] = static_cast<double>(requestBytes.load());
  state.counters["reply_bytes"] = static_cast<double>(replyBytes.load());
  sim.Device().SetSlowLine(false);
  session.Disconnect();
}

void BM_ReportUsb(benchmark::State& state) {
  char tmpl[] = "/tmp/bench-report-usb-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string dir = tmpl;
  ::setenv("HIDLINK_SIM_SOCKET", (dir + "/adapter.sock").c_str(), 1);
  ::unsetenv("HIDLINK_TEST_TIMING");
  SetProgramFolder(MARVOLEN_BIN_DIR);
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.password.reset();
  config.eventCount = kEvents;
  {
    sim::HidSimulator sim(config, dir + "/adapter.sock",
                          state.range(0) == 0 ? HidAdapterKind::A : HidAdapterKind::B);
    if (!sim.Started()) {
      state.SkipWithError("cannot start the simulated adapter");
    } else {
      std::atomic<std::size_t> reports{0};
      sim.Device().SetObserver(
          [&](const Frame& request, const Frame&) { reports += ReportsOf(request.size()); });
      DeviceSessionOptions options;
      options.settings = LinkSettings{};
      options.setClockOnAlarm = false;
      DeviceSession session(options);
      if (!session.Connect(PortName{}, kNoPassword).ok()) {
        state.SkipWithError("cannot connect over USB");
      } else {
        double wall = 0, bound = 0;
        std::size_t events = 0;
        for (auto _ : state) {
          reports = 0;
          const auto t0 = std::chrono::steady_clock::now();
          const ServiceReportOutcome out = GatherServiceReport(session, Inputs());
          const auto t1 = std::chrono::steady_clock::now();
          if (!out.ok()) {
            state.SkipWithError(out.message().c_str());
            break;
          }
          wall += std::chrono::duration<double>(t1 - t0).count();
          bound += 0.070 * static_cast<double>(reports.load());
          events = out.report.events.size();
          state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        }
        const double n = static_cast<double>(state.iterations());
        if (n > 0 && bound > 0) {
          state.counters["wall_s"] = wall / n;
          state.counters["pause_bound_s"] = bound / n;
          state.counters["wall_over_bound"] = wall / bound;
          state.counters["events"] = static_cast<double>(events);
        }
        session.Disconnect();
      }
    }
  }
  ::rmdir(dir.c_str());
  ::unsetenv("HIDLINK_SIM_SOCKET");
}

BENCHMARK(BM_ReportSerial9600)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
BENCHMARK(BM_ReportUsb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
