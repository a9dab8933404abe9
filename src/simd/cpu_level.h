// The instruction-set level this processor runs, read once. Every kernel
// family (pixels, DCT, colour conversion, block texture, audio filterbank)
// keeps one table of function pointers per level; callers take the table for
// BestSimdLevel() once and never test the CPU themselves. The integer
// kernels give the same results at every level, bit for bit, so video
// streams and pictures do not depend on the machine they were made on; the
// audio filterbank's levels differ in float rounding.
#pragma once

namespace vigilorix {

// kAvx2 stands for AVX2 with FMA; SSE2 is part of every x86-64 processor.
enum class SimdLevel { kScalar = 0, kSse2 = 1, kAvx2 = 2 };

// Internal linkage on purpose: files built for AVX2 include this header, and
// an out-of-line copy compiled there must never serve the code that decides
// whether AVX2 may run.
static inline SimdLevel BestSimdLevel() {
  static const SimdLevel level = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? SimdLevel::kAvx2 : SimdLevel::kSse2;
  }();
  return level;
}

static inline bool CpuHasSimdLevel(SimdLevel level) { return level <= BestSimdLevel(); }

// A level the CPU lacks becomes the best one it has, so that a table asked
// for by level is always safe to run.
static inline SimdLevel UsableSimdLevel(SimdLevel level) { return CpuHasSimdLevel(level) ? level : BestSimdLevel(); }

static inline const char* SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::kScalar: return "scalar";
    case SimdLevel::kSse2: return "sse2";
    case SimdLevel::kAvx2: return "avx2";
  }
  return "unknown";
}

}  // namespace vigilorix
