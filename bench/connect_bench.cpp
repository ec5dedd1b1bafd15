// Connecting to the simulated device over a real pseudo-terminal with the device's real
// time-outs and the slow line on (request and reply bytes take their line time): the wall time
// from the start of the connect (port opening, speed probing) to logged in (identification,
// blank-password probe, clock alarm check), for the first and the second connect to the same
// port.
//
// BM_Connect/BAUD/0: no speed remembered (the remembered speeds are removed before each
//                    connect: the probing order 1200, 9600, 19200 and the slower speeds'
//                    3-second time-outs every time, as before speeds were remembered).
// BM_Connect/BAUD/1: no speed remembered before the first connect; the second tries the one
//                    that answered first. Goal: second connect under 0.5 s.
//
// Counters: first_s and second_s, the two wall times in seconds (the reported time is the
// second connect's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "base/debug_log.h"
#include "device/device_session.h"
#include "link/port_speeds.h"
#include "sim/pty_carrier.h"

namespace {

using namespace marvolen;

double TimedConnect(DeviceSession& session, const PortName& port, bool& ok) {
  const auto t0 = std::chrono::steady_clock::now();
  ok = session.Connect(port, nullptr).ok();
  const auto t1 = std::chrono::steady_clock::now();
  session.Disconnect();
  return std::chrono::duration<double>(t1 - t0).count();
}

void BM_Connect(benchmark::State& state) {
  const int baud = static_cast<int>(state.range(0));
  const bool remember = state.range(1) != 0;
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.baud = baud;
  sim::PtySimulator sim(config);
  if (!sim.Started()) {
    state.SkipWithError(sim.Error().c_str());
    return;
  }
  sim.Device().SetSlowLine(true);
  char tmpl[] = "/tmp/bench-connect-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::string folder = tmpl;
  const std::string previousData = DataFolder();
  SetDataFolder(folder);
  const std::string file = folder + "/" + kPortSpeedsFileName;
  const PortName port = *ParsePortName(sim.Path());

  double first = 0, second = 0;
  int runs = 0;
  for (auto _ : state) {
    DeviceSessionOptions options;
    options.settings = LinkSettings{};
    bool ok1 = false, ok2 = false;
    DeviceSession session(options);
    ::unlink(file.c_str());
    const double t1 = TimedConnect(session, port, ok1);
    if (!remember) ::unlink(file.c_str());
    const double t2 = TimedConnect(session, port, ok2);
    if (!ok1 || !ok2) {
      state.SkipWithError("cannot connect to the simulator");
      break;
    }
    first += t1;
    second += t2;
    ++runs;
    state.SetIterationTime(t2);
  }
  if (runs > 0) {
    state.counters["first_s"] = first / runs;
    state.counters["second_s"] = second / runs;
  }
  SetDataFolder(previousData);
  std::system(("rm -rf '" + folder + "'").c_str());
}

BENCHMARK(BM_Connect)
    ->ArgsProduct({{9600, 19200}, {0, 1}})
    ->ArgNames({"baud", "remember"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseManualTime();

}  // namespace
