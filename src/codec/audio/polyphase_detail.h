// Internal to codec/audio: the filterbank variants behind
// GetFilterbankKernels and the constants they share.
#pragma once

#include "codec/audio/polyphase.h"

namespace vigilorix::codec::layer2 {

// Constants shared by the kernel variants.
struct AnalysisTables {
  // The analysis window reversed, so that it multiplies chronological input.
  alignas(32) float windowReversed[512];
  // cosine[n][i] = cos((2i + 1) n pi / 64): the 64-term matrixing folded onto
  // 32 terms by the symmetries of the standard's cos((2i + 1)(k - 16) pi / 64).
  alignas(32) float cosine[32][32];
};
const AnalysisTables& GetAnalysisTables();

void AnalyzeScalar(const float* input, int runs, float* out);
void AnalyzeAvx2(const float* input, int runs, float* out);

}  // namespace vigilorix::codec::layer2
