// CRC over an event-block-sized frame and the full validation of typical replies.
#include <benchmark/benchmark.h>

#include "link/frames.h"

namespace marvolen {
namespace {

// Builds two well-formed reply frames, a 140-byte block and a 70-byte measurement, and times the
// CRC, ValidateReply and RequestRecordRead. Frames are made before the timed loop, so their
// construction does not count. In the block the check characters are a sum over the 128 data bytes
// after the 7-byte header: 7 + 128 + 4 + 1 = 140.
Frame EventBlock() {
  Frame block = {kStx, '1', '0', '0', '0', '8', '0'};
  for (int i = 0; i < 128; ++i) block.push_back(static_cast<std::uint8_t>(0x30 + (i % 16)));
  const std::string sum = NibbleText(FrameSum16(block.data() + 7, 128), 4);
  block.insert(block.end(), sum.begin(), sum.end());
  block.push_back(kEtx);
  return block;
}

Frame MeasurementReply() {
  Frame reply = {kStx, '1', '0', '0', '0', '3', '<'};
  for (int i = 0; i < 58; ++i) reply.push_back(static_cast<std::uint8_t>(0x30 + (i % 10)));
  // The CRC covers the frame from its first byte, so it is taken before the check characters go
  // in: 65 bytes, then 4 + 1 make 70.
  const std::string crc = NibbleText(FrameCrc(reply.data(), reply.size()), 4);
  reply.insert(reply.end(), crc.begin(), crc.end());
  reply.push_back(kEtx);
  return reply;
}

void BM_FrameCrc140(benchmark::State& state) {
  const Frame block = EventBlock();
  for (auto _ : state) benchmark::DoNotOptimize(FrameCrc(block.data(), block.size() - 5));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 135);
}
BENCHMARK(BM_FrameCrc140);

void BM_ValidateEventBlock(benchmark::State& state) {
  const Frame block = EventBlock();
  for (auto _ : state) benchmark::DoNotOptimize(ValidateReply(block.data(), block.size(), 140));
}
BENCHMARK(BM_ValidateEventBlock);

void BM_ValidateMeasurementReply(benchmark::State& state) {
  const Frame reply = MeasurementReply();
  for (auto _ : state) benchmark::DoNotOptimize(ValidateReply(reply.data(), reply.size(), 70));
}
BENCHMARK(BM_ValidateMeasurementReply);

void BM_BuildRecordRead(benchmark::State& state) {
  int record = 0;
  // The mask keeps the record number in 0 to 255.
  for (auto _ : state) benchmark::DoNotOptimize(RequestRecordRead(record++ & 0xFF));
}
BENCHMARK(BM_BuildRecordRead);

}  // namespace
}  // namespace marvolen
