// The USB link through the real libhidlink.so and the simulated HID adapter, at the adapter's
// real timing (70 ms pause after each output report, 3000 ms report read wait).
//
// BM_UsbReplyWaitCpu: one request the device never answers, so the receive waits its full 10 s.
//   cpu_percent   CPU time of the whole process (the link's polling, the library's reader
//                 thread, the idle simulator) during the wait, in percent of one core.
//                 Goal: below 2.
//   wait_s        length of the wait.
//
// BM_UsbDownload/0 (adapter type A), /1 (type B): a whole configuration download.
//   pause_bound_s  70 ms × the output reports the requests take: the least the adapter allows.
//   wall_over_bound  the download's wall time divided by pause_bound_s. Goal: close to 1.
//   cpu_percent    CPU time of the whole process during the download, in percent of one core.
//   reports, exchanges
//
// BM_UsbIdentifyCli: `marvolen-cli identify` over the simulated adapter (type A), as a user runs
// it: connect, identification, logout, disconnect, exit.
//   report_time_s  70 ms × the output reports of the requests it sends.
//   wall_s         wall time of the whole run of the program.
//   over_report_s  wall_s − report_time_s: what the program adds to the adapter's own pauses
//                  (start, replies, closing the library). Goal: 0.2 s or less.
// BM_UsbUploadBackupReads/0, /1: the extra cost of an upload's backup when the values were not
// downloaded in the same connection: one GM for each record the upload writes (no power
// records), timed beside the upload's own writes to the same device.
//   reads_s        wall time of the reads.   writes_s   wall time of the upload's writes.
//   reads_over_writes  reads_s / writes_s: the share the backup adds to an upload.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "base/debug_log.h"
#include "device/transfer.h"
#include "link/connection.h"
#include "link/usb_binding.h"
#include "sim/hid_simulator.h"

namespace {

using namespace marvolen;

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A simulated device behind an adapter of the given type, on a socket of its own, and the
// environment that points the library at it.
struct UsbBench {
  explicit UsbBench(HidAdapterKind kind) {
    char tmpl[] = "/tmp/bench-usb-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return;
    dir = tmpl;
    ::setenv("HIDLINK_SIM_SOCKET", (dir + "/adapter.sock").c_str(), 1);
    ::unsetenv("HIDLINK_TEST_TIMING");
    SetProgramFolder(MARVOLEN_BIN_DIR);
    sim::SimConfig config = sim::SimConfig::Defaults();
    config.password.reset();
    sim = std::make_unique<sim::HidSimulator>(config, dir + "/adapter.sock", kind);
  }
  ~UsbBench() {
    sim.reset();
    ::rmdir(dir.c_str());
    ::unsetenv("HIDLINK_SIM_SOCKET");
  }
  bool Ok() const { return sim && sim->Started(); }

  // Opens the link and logs in (the device has no password).
  bool Connect(SerialPortParameter& link) {
    link.SetPort(PortName{});
    int series = 0;
    std::uint16_t volts = 0;
    return !link.OpenUsb() && link.UsbResultCode() == 0 && IdentifyDevice(link, series, volts) == IdentifyLoggedIn;
  }

  std::string dir;
  std::unique_ptr<sim::HidSimulator> sim;
};

// Output reports of one frame: a leading report for the bytes beyond whole groups of four.
std::size_t ReportsOf(std::size_t frameBytes) { return frameBytes / 4 + (frameBytes % 4 != 0 ? 1 : 0); }

void BM_UsbReplyWaitCpu(benchmark::State& state) {
  UsbBench bench(HidAdapterKind::A);
  if (!bench.Ok()) {
    state.SkipWithError("cannot start the simulated adapter");
    return;
  }
  SerialPortParameter link(ChannelTimings{}, LinkSettings{});
  if (!bench.Connect(link)) {
    state.SkipWithError("cannot connect over USB");
    return;
  }
  bench.sim->Device().FailNoReplyToCode("GN");
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    if (!link.Send(RequestGN())) {
      state.SkipWithError("send failed");
      return;
    }
    Frame reply(kNominalReplyBytes);
    std::size_t received = 0;
    const double c0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const bool got = link.Receive(reply.data(), received, reply.size());
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = ProcessCpuSeconds();
    if (got) {
      state.SkipWithError("the device answered");
      return;
    }
    cpu += c1 - c0;
    wall += std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  state.counters["wait_s"] = wall / static_cast<double>(state.iterations());
  link.Close();
}

void BM_UsbDownload(benchmark::State& state) {
  UsbBench bench(state.range(0) == 0 ? HidAdapterKind::A : HidAdapterKind::B);
  if (!bench.Ok()) {
    state.SkipWithError("cannot start the simulated adapter");
    return;
  }
  std::atomic<std::size_t> reports{0};
  bench.sim->Device().SetObserver([&](const Frame& request, const Frame&) { reports += ReportsOf(request.size()); });
  SerialPortParameter link(ChannelTimings{}, LinkSettings{});
  if (!bench.Connect(link)) {
    state.SkipWithError("cannot connect over USB");
    return;
  }
  double wall = 0, cpu = 0, bound = 0;
  std::size_t exchanges = 0, reportCount = 0;
  for (auto _ : state) {
    reports = 0;
    ConfigRecordSet set;
    ConfigContext context;
    const double c0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    const TransferOutcome out = DownloadConfiguration(link, set, context);
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = ProcessCpuSeconds();
    if (!out.ok()) {
      state.SkipWithError(out.message());
      return;
    }
    wall += std::chrono::duration<double>(t1 - t0).count();
    cpu += c1 - c0;
    reportCount = reports.load();
    bound += 0.070 * static_cast<double>(reportCount);
    exchanges = out.exchanges;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["pause_bound_s"] = bound / static_cast<double>(state.iterations());
  state.counters["wall_over_bound"] = wall / bound;
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  state.counters["reports"] = static_cast<double>(reportCount);
  state.counters["exchanges"] = static_cast<double>(exchanges);
  LogoutDevice(link);
  link.Close();
}

void BM_UsbIdentifyCli(benchmark::State& state) {
  UsbBench bench(HidAdapterKind::A);
  if (!bench.Ok()) {
    state.SkipWithError("cannot start the simulated adapter");
    return;
  }
  std::atomic<std::size_t> reports{0};
  bench.sim->Device().SetObserver([&](const Frame& request, const Frame&) { reports += ReportsOf(request.size()); });
  const std::string command = "env -u MARVOLEN_DEVICE_PASSWORD -u HIDLINK_TEST_TIMING MARVOLEN_SETTINGS='" +
                              bench.dir + "/none.ini' '" + MARVOLEN_BIN_DIR +
                              "/marvolen-cli' identify </dev/null >/dev/null 2>&1";
  double wall = 0, reportTime = 0;
  for (auto _ : state) {
    reports = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const auto t1 = std::chrono::steady_clock::now();
    if (status != 0) {
      state.SkipWithError("marvolen-cli identify failed");
      return;
    }
    wall += std::chrono::duration<double>(t1 - t0).count();
    reportTime += 0.070 * static_cast<double>(reports.load());
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["report_time_s"] = reportTime / n;
  state.counters["wall_s"] = wall / n;
  state.counters["over_report_s"] = (wall - reportTime) / n;
}

BENCHMARK(BM_UsbIdentifyCli)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_UsbUploadBackupReads(benchmark::State& state) {
  UsbBench bench(state.range(0) == 0 ? HidAdapterKind::A : HidAdapterKind::B);
  if (!bench.Ok()) {
    state.SkipWithError("cannot start the simulated adapter");
    return;
  }
  SerialPortParameter link(ChannelTimings{}, LinkSettings{});
  if (!bench.Connect(link)) {
    state.SkipWithError("cannot connect over USB");
    return;
  }
  ConfigRecordSet set;
  ConfigContext context;
  if (!DownloadConfiguration(link, set, context).ok()) {
    state.SkipWithError("download failed");
    return;
  }
  const UploadOptions options = UploadOptions::Today(false);
  const std::vector<int> records = RecordsOfWrites(PlannedUploadWrites(set, options));
  double reads = 0, writes = 0;
  for (auto _ : state) {
    ConfigRecordSet before = set;
    const auto t0 = std::chrono::steady_clock::now();
    const TransferOutcome read = ReadRecords(link, records, before);
    const auto t1 = std::chrono::steady_clock::now();
    const TransferOutcome written = UploadConfiguration(link, set, options);
    const auto t2 = std::chrono::steady_clock::now();
    if (!read.ok() || !written.ok()) {
      state.SkipWithError("exchange failed");
      return;
    }
    reads += std::chrono::duration<double>(t1 - t0).count();
    writes += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["records"] = static_cast<double>(records.size());
  state.counters["reads_s"] = reads / n;
  state.counters["writes_s"] = writes / n;
  state.counters["reads_over_writes"] = reads / writes;
  LogoutDevice(link);
  link.Close();
}
BENCHMARK(BM_UsbReplyWaitCpu)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_UsbDownload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_UsbUploadBackupReads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
