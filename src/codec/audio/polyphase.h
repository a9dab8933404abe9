// The Layer II polyphase analysis filterbank (ISO/IEC 11172-3, 2.4.3.2 and
// Figure C.4): 32 new samples in, one sample for each of 32 subbands out.
#pragma once

namespace vigilorix::codec::layer2 {

// Samples of history each run looks back over besides its 32 new ones.
inline constexpr int kAnalysisHistory = 480;

// Constants shared by the kernel variants.
struct AnalysisTables {
  // The analysis window reversed, so that it multiplies chronological input.
  alignas(32) float windowReversed[512];
  // cosine[n][i] = cos((2i + 1) n pi / 64): the 64-term matrixing folded onto
  // 32 terms by the symmetries of the standard's cos((2i + 1)(k - 16) pi / 64).
  alignas(32) float cosine[32][32];
};
const AnalysisTables& GetAnalysisTables();

// Runs the filterbank `runs` times. input holds samples in time order:
// kAnalysisHistory of history followed by 32 * runs new ones. out receives
// runs x 32 subband samples, run-major.
using AnalyzeFn = void (*)(const float* input, int runs, float* out);

void AnalyzeScalar(const float* input, int runs, float* out);
void AnalyzeAvx2(const float* input, int runs, float* out);

// The fastest variant the processor supports, chosen once.
AnalyzeFn SelectAnalyze();

}  // namespace vigilorix::codec::layer2
