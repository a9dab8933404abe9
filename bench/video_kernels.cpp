// Speed of the video encoder's kernels on each instruction set: DCT,
// quantisation, distortion sums. Run: bench_video_kernels
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "codec/dct/dct_kernels.h"
#include "codec/video/pixel_kernels.h"

namespace {

using vigilorix::SimdLevel;
using vigilorix::codec::GetDctKernels;
using vigilorix::codec::GetPixelKernels;

// Random bytes from a fixed seed, so every level is timed on the same pixels.
std::vector<uint8_t> Pixels(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& p : v) p = static_cast<uint8_t>(rng());
  return v;
}

// count blocks of 64 coefficients, each drawn uniformly from [−range, range].
std::vector<int16_t> Blocks(int count, int range, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-range, range);
  std::vector<int16_t> v(64 * count);
  for (auto& c : v) c = static_cast<int16_t>(d(rng));
  return v;
}

// The argument from DenseRange(0, 2) is cast straight to SimdLevel, so 0, 1 and 2 must be the
// enum's scalar, SSE2 and AVX2 values.
SimdLevel Level(const benchmark::State& state) { return static_cast<SimdLevel>(state.range(0)); }

void ForwardDct6(benchmark::State& state) {
  auto blocks = Blocks(6, 255, 1);
  auto& k = GetDctKernels(Level(state));
  for (auto _ : state) {
    // The DCT works in place, so each iteration transforms a fresh copy; the copy of 6 × 64 values
    // is part of the timed work.
    auto work = blocks;
    k.forward(work.data(), 6);
    benchmark::DoNotOptimize(work.data());
  }
}

void InverseDct6(benchmark::State& state) {
  auto blocks = Blocks(6, 300, 2);
  auto& k = GetDctKernels(Level(state));
  for (auto _ : state) {
    auto work = blocks;
    k.inverse(work.data(), 6);
    benchmark::DoNotOptimize(work.data());
  }
}

void Sad16(benchmark::State& state) {
  // Rows are 320 bytes apart; the reference is read from one byte in, as an unaligned motion
  // candidate would be, and its 20 rows leave room beyond the 16 compared.
  auto a = Pixels(320 * 16, 3), b = Pixels(320 * 20, 4);
  auto& k = GetPixelKernels(Level(state));
  for (auto _ : state) benchmark::DoNotOptimize(k.sad16(a.data(), 320, b.data() + 1, 320));
}

void Sse16(benchmark::State& state) {
  auto a = Pixels(320 * 16, 5), b = Pixels(320 * 20, 6);
  auto& k = GetPixelKernels(Level(state));
  for (auto _ : state) benchmark::DoNotOptimize(k.sse16(a.data(), 320, b.data() + 1, 320));
}

void Activity(benchmark::State& state) {
  auto a = Pixels(320 * 16, 7);
  auto& k = GetPixelKernels(Level(state));
  int sum[4], sq[4];
  for (auto _ : state) {
    // Fills four entries in each of sum and sq on every call.
    k.sums8x8x4(a.data(), 320, sum, sq);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(sq);
  }
}

void QuantiseBlock(benchmark::State& state) {
  auto c = Blocks(1, 2048, 8);
  auto& k = GetPixelKernels(Level(state));
  int16_t out[64];
  for (auto _ : state) {
    // Both quantisers write into out; only the non-intra call's return value is kept alive by
    // DoNotOptimize.
    k.quantIntra(c.data(), out, 8);
    benchmark::DoNotOptimize(k.quantNonIntra(c.data(), out, 8));
  }
}

void DequantiseBlock(benchmark::State& state) {
  auto c = Blocks(1, 255, 9);
  auto& k = GetPixelKernels(Level(state));
  int16_t out[64];
  for (auto _ : state) {
    k.dequantIntra(c.data(), out, 8);
    k.dequantNonIntra(c.data(), out, 8);
    benchmark::DoNotOptimize(out);
  }
}

// 0 scalar, 1 SSE2, 2 AVX2.
BENCHMARK(ForwardDct6)->DenseRange(0, 2);
BENCHMARK(InverseDct6)->DenseRange(0, 2);
BENCHMARK(Sad16)->DenseRange(0, 2);
BENCHMARK(Sse16)->DenseRange(0, 2);
BENCHMARK(Activity)->DenseRange(0, 2);
BENCHMARK(QuantiseBlock)->DenseRange(0, 2);
BENCHMARK(DequantiseBlock)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
