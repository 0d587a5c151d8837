// Filling a 512 KB transfer with random data, summing its sectors and stamping it as the write
// tests do, against memcpy of the same buffer. The stamp also reports its share of the time a
// 512 KB transfer takes on a SATA drive at 550 MB/s.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "device/DiskDevice.h"
#include "diagnostics/SectorStamp.h"

namespace {
constexpr std::uint32_t kBytes = 512 * 1024;
constexpr double kTransferSeconds = kBytes / 550e6;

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

// LBA tag, time stamp and checksum in every 512-byte sector, as the write tests stamp a transfer.
void BM_StampSectors(benchmark::State& state) {
  DiskDevice d;
  d.ResizeSlotBuffers(kBytes);
  d.FillWriteBufferSectorPattern();
  const AnsiString timeStamp = "1212201530123";
  const diagnostics::SECTOR_STAMP stamp;
  std::uint64_t offset = 0;
  for (auto _ : state) {
    diagnostics::StampSectors(d, d.WriteBuffer(), kBytes, offset, 512, timeStamp, stamp);
    offset += kBytes;
    benchmark::DoNotOptimize(d.WriteBuffer());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
  // elapsed / (iterations x transfer time): the stamp's share of a transfer at 550 MB/s, a fraction
  // (0.05 is 5%) that the library prints with the unit of an inverted rate, "s"
  state.counters["share_of_transfer"] = benchmark::Counter(
      kTransferSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
}  // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_FillWriteBufferRandom);
BENCHMARK(BM_FillWriteBufferSectorPattern);
BENCHMARK(BM_AppendChecksumPerSector);
BENCHMARK(BM_VerifyChecksumPerSector);
BENCHMARK(BM_StampSectors);
