// Speed of the capture kernels at 352 × 288 next to a memcpy of the same
// input bytes, measured in the same run; prints each kernel's time as a
// multiple of its memcpy. Goals: conversion within 3×, block texture within 2×.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "capture/colour_convert.h"
#include "capture/motion_detector.h"

namespace {

using namespace vigilorix::capture;

// CIF size: an RGB frame is 352 × 288 × 3 = 304128 bytes and a luma plane 101376 bytes.
constexpr int kWidth = 352, kHeight = 288;

// Built once on first use with a fixed seed, so the memcpy baseline and every conversion kernel
// read the very same bytes.
const std::vector<uint8_t>& RgbFrame() {
  static const std::vector<uint8_t> frame = [] {
    std::vector<uint8_t> f(static_cast<size_t>(kWidth) * kHeight * 3);
    std::mt19937 random(7);
    for (auto& b : f) b = static_cast<uint8_t>(random());
    return f;
  }();
  return frame;
}

// Same scheme as RgbFrame with its own seed; shared by the luma memcpy and the block texture
// kernels.
const std::vector<uint8_t>& LumaPlane() {
  static const std::vector<uint8_t> plane = [] {
    std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight);
    std::mt19937 random(8);
    for (auto& b : p) b = static_cast<uint8_t>(random());
    return p;
  }();
  return plane;
}

// The baseline each kernel is divided by; ClobberMemory forces the copy to be done every iteration
// instead of being dropped as dead stores.
void Memcpy(benchmark::State& state, const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.size()));
}

void BM_MemcpyRgbFrame(benchmark::State& state) { Memcpy(state, RgbFrame()); }
void BM_MemcpyLumaPlane(benchmark::State& state) { Memcpy(state, LumaPlane()); }

// A null kernel means this CPU lacks the level; the output is 4:2:0, 352 × 288 × 3 / 2 = 152064
// bytes.
void Convert(benchmark::State& state, Rgb24ToYuv420Fn fn) {
  if (!fn) {
    state.SkipWithError("not supported by this CPU");
    return;
  }
  std::vector<uint8_t> picture(kWidth * kHeight * 3 / 2);
  for (auto _ : state) {
    fn(picture.data(), RgbFrame().data(), kWidth, kHeight);
    benchmark::DoNotOptimize(picture.data());
    benchmark::ClobberMemory();
  }
  // Bytes are counted on the RGB input so the throughput lines up with BM_MemcpyRgbFrame.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(RgbFrame().size()));
}

// A level's version, or null when this CPU lacks the level.
Rgb24ToYuv420Fn ColourAt(vigilorix::SimdLevel level) {
  return vigilorix::CpuHasSimdLevel(level) ? GetColourKernels(level).rgb24ToYuv420 : nullptr;
}
// Same as ColourAt, for the block texture kernel.
BlockTextureFn TextureAt(vigilorix::SimdLevel level) {
  return vigilorix::CpuHasSimdLevel(level) ? GetBlockTextureKernels(level).compute : nullptr;
}

void BM_ConvertRgb24ToYuv420Scalar(benchmark::State& state) { Convert(state, ColourAt(vigilorix::SimdLevel::kScalar)); }
void BM_ConvertRgb24ToYuv420Sse2(benchmark::State& state) { Convert(state, ColourAt(vigilorix::SimdLevel::kSse2)); }
void BM_ConvertRgb24ToYuv420Avx2(benchmark::State& state) { Convert(state, ColourAt(vigilorix::SimdLevel::kAvx2)); }
// Passes the dispatching entry point itself, so this run measures whichever level it picks on this
// CPU.
void BM_ConvertRgb24ToYuv420(benchmark::State& state) { Convert(state, ConvertRgb24ToYuv420); }

void Texture(benchmark::State& state, BlockTextureFn fn) {
  if (!fn) {
    state.SkipWithError("not supported by this CPU");
    return;
  }
  // One result per grid block; the kernel fills all kGridBlocks values each iteration.
  int32_t out[kGridBlocks];
  for (auto _ : state) {
    fn(LumaPlane().data(), kWidth, kHeight, out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(LumaPlane().size()));
}

void BM_ComputeBlockTextureScalar(benchmark::State& state) { Texture(state, TextureAt(vigilorix::SimdLevel::kScalar)); }
void BM_ComputeBlockTextureSse2(benchmark::State& state) { Texture(state, TextureAt(vigilorix::SimdLevel::kSse2)); }
void BM_ComputeBlockTextureAvx2(benchmark::State& state) { Texture(state, TextureAt(vigilorix::SimdLevel::kAvx2)); }
// Like BM_ConvertRgb24ToYuv420, measures the dispatching entry point rather than a fixed level.
void BM_ComputeBlockTexture(benchmark::State& state) { Texture(state, ComputeBlockTexture); }

// Names registered here must match the strings main looks up when printing ratios.
BENCHMARK(BM_MemcpyRgbFrame);
BENCHMARK(BM_ConvertRgb24ToYuv420Scalar);
BENCHMARK(BM_ConvertRgb24ToYuv420Sse2);
BENCHMARK(BM_ConvertRgb24ToYuv420Avx2);
BENCHMARK(BM_ConvertRgb24ToYuv420);
BENCHMARK(BM_MemcpyLumaPlane);
BENCHMARK(BM_ComputeBlockTextureScalar);
BENCHMARK(BM_ComputeBlockTextureSse2);
BENCHMARK(BM_ComputeBlockTextureAvx2);
BENCHMARK(BM_ComputeBlockTexture);

// Keeps each benchmark's CPU time per iteration (steadier than wall time on a
// shared machine) while the console shows the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Stores each successful iteration run's CPU time per iteration under its name, leaving out
  // errored or skipped runs and aggregates such as mean or median, then prints as usual; with
  // repetitions the last run of a name wins.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred && run.iterations > 0 && run.run_type == Run::RT_Iteration)
        nanoseconds[run.benchmark_name()] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // No unit is set on these benchmarks, so values are in the default nanoseconds; the ratio only
  // needs kernel and copy in the same unit.
  std::map<std::string, double> nanoseconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Prints nothing when either run is absent (skipped, filtered out) or the copy time is not
  // positive. Example: a kernel at 600 ns against a memcpy at 200 ns gives 3.00x, which meets a
  // goal of 3 since the test is ≤.
  auto ratio = [&](const char* kernel, const char* copy, double goal) {
    auto k = reporter.nanoseconds.find(kernel), c = reporter.nanoseconds.find(copy);
    if (k == reporter.nanoseconds.end() || c == reporter.nanoseconds.end() || c->second <= 0) return;
    double r = k->second / c->second;
    std::printf("%-34s %6.2fx memcpy of the same bytes (goal %.0fx): %s\n", kernel, r, goal,
                r <= goal ? "met" : "missed");
  };
  std::printf("\n352x288, time relative to memcpy:\n");
  for (const char* k : {"BM_ConvertRgb24ToYuv420Scalar", "BM_ConvertRgb24ToYuv420Sse2", "BM_ConvertRgb24ToYuv420Avx2",
                        "BM_ConvertRgb24ToYuv420"})
    ratio(k, "BM_MemcpyRgbFrame", 3);
  for (const char* k : {"BM_ComputeBlockTextureScalar", "BM_ComputeBlockTextureSse2", "BM_ComputeBlockTextureAvx2",
                        "BM_ComputeBlockTexture"})
    ratio(k, "BM_MemcpyLumaPlane", 2);
  benchmark::Shutdown();
  return 0;
}
