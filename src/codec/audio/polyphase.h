// The Layer II polyphase analysis filterbank (ISO/IEC 11172-3, 2.4.3.2 and
// Figure C.4): 32 new samples in, one sample for each of 32 subbands out.
#pragma once

#include "simd/cpu_level.h"

namespace vigilorix::codec::layer2 {

// Samples of history each run looks back over besides its 32 new ones.
inline constexpr int kAnalysisHistory = 480;

// Runs the filterbank `runs` times. input holds samples in time order:
// kAnalysisHistory of history followed by 32 * runs new ones. out receives
// runs x 32 subband samples, run-major.
using AnalyzeFn = void (*)(const float* input, int runs, float* out);

// One table per instruction-set level. There is no SSE2 variant: that level
// runs the scalar code. The AVX2 variant (with FMA) rounds differently in
// the last bits of the float sums.
struct FilterbankKernels {
  AnalyzeFn analyze;
};
// The kernels of a level; a level the CPU lacks falls back to the best one it has.
const FilterbankKernels& GetFilterbankKernels(SimdLevel level);

}  // namespace vigilorix::codec::layer2
