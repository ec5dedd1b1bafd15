// A whole configuration download from the simulated device over a real pseudo-terminal, with
// the slow line on: every request byte reaches the device and every reply byte reaches the
// host after the time it takes on a real 9600-baud line.
//
// Counters:
//   wall_over_wire  wall time of the download divided by the line time of the request and
//                   reply bytes together (10 bits a byte at 9600 baud; the protocol waits for
//                   each reply before the next request, so the two directions add up).
//                   Goal: 1.05 or less.
//   request_bytes, reply_bytes  bytes of one download in each direction.
//   cpu_percent     CPU time of the thread running the download, in percent of its wall time.
//                   Goal: below 2.
//   exchanges       requests of one download.
//
// BM_DownloadSlowLine9600/0 runs without the diagnostic log, /1 with it on (as --debug does:
// every exchange traced byte by byte into debugmarvolenconfig.log in a temporary folder, no
// console copy). Goal: /1 within 1.02 × the wall time of /0.
//
// BM_DebugLogTraceLine: the time of one trace line of 17 bytes with the log on (the line the
// trace writes most; a download writes about 7 lines an exchange, whose line time is about
// 25 ms at 9600 baud).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "base/debug_log.h"
#include "device/transfer.h"
#include "link/connection.h"
#include "sim/pty_carrier.h"

namespace {

using namespace marvolen;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The diagnostic log on, into a folder of its own, for the life of one benchmark run.
struct DebugLogOn {
  explicit DebugLogOn(bool on) : on_(on) {
    if (!on_) return;
    char tmpl[] = "/tmp/bench-debug-XXXXXX";
    if (::mkdtemp(tmpl) != nullptr) top_ = tmpl;
    folder_ = top_ + "/Ardentel/";
    previous_ = DataFolder();
    SetDataFolder(folder_);
    SetDebugConsole(nullptr);
    SetDebugMode(true);
  }
  ~DebugLogOn() {
    if (!on_) return;
    SetDebugMode(false);
    SetDebugConsole(stdout);
    SetDataFolder(previous_);
    if (!top_.empty()) std::system(("rm -rf '" + top_ + "'").c_str());
  }
  bool on_;
  std::string top_, folder_, previous_;
};

void BM_DownloadSlowLine9600(benchmark::State& state) {
  DebugLogOn debug(state.range(0) != 0);
  sim::SimConfig config = sim::SimConfig::Defaults();
  config.baud = 9600;
  sim::PtySimulator sim(config);
  if (!sim.Started()) {
    state.SkipWithError(sim.Error().c_str());
    return;
  }
  std::atomic<std::size_t> requestBytes{0}, replyBytes{0};
  sim.Device().SetObserver([&](const Frame& request, const Frame& reply) {
    requestBytes += request.size();
    replyBytes += reply.size();
  });

  SerialPortParameter link(ChannelTimings{}, LinkSettings{});
  link.SetPort(*ParsePortName(sim.Path()));
  int series = 0;
  std::uint16_t volts = 0;
  if (!link.OpenSerial(1) || IdentifyDevice(link, series, volts) != IdentifyLoggedIn) {
    state.SkipWithError("cannot connect to the simulator");
    return;
  }
  sim.Device().SetSlowLine(true);

  double wall = 0, cpu = 0, wire = 0;
  std::size_t exchanges = 0;
  for (auto _ : state) {
    requestBytes = 0;
    replyBytes = 0;
    ConfigRecordSet set;
    ConfigContext context;
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = ThreadCpuSeconds();
    const TransferOutcome out = DownloadConfiguration(link, set, context);
    const double c1 = ThreadCpuSeconds();
    const auto t1 = std::chrono::steady_clock::now();
    if (!out.ok()) {
      state.SkipWithError(out.message());
      return;
    }
    wall += std::chrono::duration<double>(t1 - t0).count();
    cpu += c1 - c0;
    wire += static_cast<double>(requestBytes.load() + replyBytes.load()) * 10.0 / 9600.0;
    exchanges = out.exchanges;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["wall_over_wire"] = wall / wire;
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  state.counters["exchanges"] = static_cast<double>(exchanges);
  state.counters["request_bytes"] = static_cast<double>(requestBytes.load());
  state.counters["reply_bytes"] = static_cast<double>(replyBytes.load());
  link.Close();
}

void BM_DebugLogTraceLine(benchmark::State& state) {
  DebugLogOn debug(true);
  for (auto _ : state) {
    for (int i = 0; i < 17; ++i) TraceByte(static_cast<std::uint8_t>(0x30 + i), TraceReceived);
  }
}

BENCHMARK(BM_DebugLogTraceLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DownloadSlowLine9600)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace
