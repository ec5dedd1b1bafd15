// .kdx configuration file: formatting and parsing in memory, and a full save and open on disk
// (atomic write with fsync, then read back). File operations should be instantaneous to a
// person; these figures show how far below that they stay.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "config/kdx_file.h"
#include "config/record_set.h"

namespace {

marvolen::ConfigRecordSet SampleSet() {
  marvolen::ConfigRecordSet s;
  marvolen::ApplyDefaults(s, 1);
  for (int i = 0; i < marvolen::kRecordCount; i += 3) s[i] = static_cast<uint16_t>(i * 4099u);
  s.identity.SetCode("ABCDEFGHIJKLMNOP");
  s.identity.SetModel("Model 10k");
  return s;
}

const marvolen::KdxSaveTime kTime{5, 6, 2024, 9, 8, 7};

void BM_KdxFormat(benchmark::State& state) {
  const auto set = SampleSet();
  for (auto _ : state) {
    std::string text = marvolen::FormatKdx(set, kTime);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_KdxFormat);

void BM_KdxParse(benchmark::State& state) {
  const std::string text = marvolen::FormatKdx(SampleSet(), kTime);
  marvolen::ConfigRecordSet set;
  for (auto _ : state) {
    marvolen::ParseKdx(text, set);
    benchmark::DoNotOptimize(set);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_KdxParse);

void BM_KdxWriteReadFile(benchmark::State& state) {
  char tmpl[] = "/tmp/kdx_bench_XXXXXX";
  if (!::mkdtemp(tmpl)) {
    state.SkipWithError("cannot create a temporary folder");
    return;
  }
  const std::string path = std::string(tmpl) + "/bench.kdx";
  const auto set = SampleSet();
  marvolen::ConfigRecordSet back;
  marvolen::ConfigContext ctx;
  for (auto _ : state) {
    if (!marvolen::WriteKdxFile(path, set, kTime).ok() ||
        !marvolen::ReadKdxFile(path, back, ctx).ok()) {
      state.SkipWithError("file write or read failed");
      break;
    }
  }
  ::unlink(path.c_str());
  ::rmdir(tmpl);
}
BENCHMARK(BM_KdxWriteReadFile)->Unit(benchmark::kMicrosecond);

}  // namespace
