/*
 * Builds, once, the constants both filterbank kernels read, and runs the scalar kernel over them.
 * Each run windows 512 samples, sums them over eight 64-sample blocks, folds the 64 sums onto 32
 * and multiplies by the cosine table to give one sample per subband.
 */
#include "codec/audio/polyphase.h"

#include <cmath>

#include "codec/audio/layer2_tables.h"
#include "codec/audio/polyphase_detail.h"

namespace vigilorix::codec::layer2 {

const AnalysisTables& GetAnalysisTables() {
  static const AnalysisTables tables = [] {
    AnalysisTables t{};
    const auto& window = AnalysisWindow();
    // Input is oldest first, so x[0] of a run is weighted by C[511].
    for (int m = 0; m < 512; ++m) t.windowReversed[m] = window[511 - m];
    for (int n = 0; n < 32; ++n) {
      for (int i = 0; i < 32; ++i) t.cosine[n][i] = static_cast<float>(std::cos((2 * i + 1) * n * M_PI / 64.0));
    }
    return t;
  }();
  return tables;
}

void AnalyzeScalar(const float* input, int runs, float* out) {
  const AnalysisTables& t = GetAnalysisTables();
  for (int r = 0; r < runs; ++r) {
    // Run r reads input[32r .. 32r + 511]: 480 samples of history, then its 32 new ones.
    const float* x = input + 32 * r;
    // Windowed input summed over the eight 64-sample blocks; y[k] of the
    // standard is partial[63 - k].
    float partial[64] = {};
    for (int j = 0; j < 8; ++j) {
      for (int q = 0; q < 64; ++q) partial[q] += t.windowReversed[64 * j + q] * x[64 * j + q];
    }
    float y[64];
    for (int k = 0; k < 64; ++k) y[k] = partial[63 - k];
    float folded[32];
    // The cosine is even in n, so y[16 - n] pairs with y[16 + n]. For n = 17..31, the term at 64 -
    // n enters negated. y[48] is dropped because its cosine is zero.
    folded[0] = y[16];
    for (int n = 1; n < 16; ++n) folded[n] = y[16 - n] + y[16 + n];
    folded[16] = y[0] + y[32];
    for (int n = 17; n < 32; ++n) folded[n] = y[16 + n] - y[80 - n];
    float* s = out + 32 * r;
    for (int i = 0; i < 32; ++i) s[i] = 0.0f;
    for (int n = 0; n < 32; ++n) {
      const float f = folded[n];
      for (int i = 0; i < 32; ++i) s[i] += t.cosine[n][i] * f;
    }
  }
}

const FilterbankKernels& GetFilterbankKernels(SimdLevel level) {
  static const FilterbankKernels scalar{AnalyzeScalar};
  static const FilterbankKernels avx2{AnalyzeAvx2};
  // Only a usable kAvx2 level picks the AVX2 table. Every other level, SSE2 included, runs the
  // scalar kernel.
  return UsableSimdLevel(level) == SimdLevel::kAvx2 ? avx2 : scalar;
}

}  // namespace vigilorix::codec::layer2
