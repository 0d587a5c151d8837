// Filling a 512 KB transfer with random data and summing its sectors, against memcpy of the same
// buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "device/DiskDevice.h"

namespace {
constexpr std::uint32_t kBytes = 512 * 1024;

void BM_Memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> a(kBytes, 1), b(kBytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), kBytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_FillWriteBufferRandom(benchmark::State& state) {
  DiskDevice d;
  d.ResizeSlotBuffers(kBytes);
  for (auto _ : state) {
    d.FillWriteBufferRandom();
    benchmark::DoNotOptimize(d.WriteBuffer());
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_FillWriteBufferSectorPattern(benchmark::State& state) {
  DiskDevice d;
  d.ResizeSlotBuffers(kBytes);
  for (auto _ : state) {
    d.FillWriteBufferSectorPattern();
    benchmark::DoNotOptimize(d.WriteBuffer());
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_AppendChecksumPerSector(benchmark::State& state) {
  DiskDevice d;
  d.ResizeSlotBuffers(kBytes);
  d.FillWriteBufferRandom();
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < kBytes / 512; ++i) d.AppendChecksum(d.WriteBuffer() + i * 512, 510);
    benchmark::DoNotOptimize(d.WriteBuffer());
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_VerifyChecksumPerSector(benchmark::State& state) {
  DiskDevice d;
  d.ResizeSlotBuffers(kBytes);
  d.FillWriteBufferRandom();
  for (std::uint32_t i = 0; i < kBytes / 512; ++i) d.AppendChecksum(d.WriteBuffer() + i * 512, 510);
  for (auto _ : state) {
    unsigned ok = 0;
    for (std::uint32_t i = 0; i < kBytes / 512; ++i) ok += d.VerifyChecksum(d.WriteBuffer() + i * 512, 510);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}
}  // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_FillWriteBufferRandom);
BENCHMARK(BM_FillWriteBufferSectorPattern);
BENCHMARK(BM_AppendChecksumPerSector);
BENCHMARK(BM_VerifyChecksumPerSector);
