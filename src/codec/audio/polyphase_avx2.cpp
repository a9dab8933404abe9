// AVX2/FMA twin of AnalyzeScalar; only called when the processor has both.
#include <immintrin.h>

#include "codec/audio/polyphase_detail.h"

namespace vigilorix::codec::layer2 {

void AnalyzeAvx2(const float* input, int runs, float* out) {
  const AnalysisTables& t = GetAnalysisTables();
  for (int r = 0; r < runs; ++r) {
    const float* x = input + 32 * r;
    alignas(32) float partial[64];
    for (int q = 0; q < 64; q += 8) {
      // Eight q at once, with j ascending as in the scalar loop, but each fused multiply-add
      // rounds once instead of twice. windowReversed is 32-byte aligned; the input may not be,
      // hence the unaligned load.
      __m256 acc = _mm256_mul_ps(_mm256_load_ps(t.windowReversed + q), _mm256_loadu_ps(x + q));
      for (int j = 1; j < 8; ++j) {
        acc = _mm256_fmadd_ps(_mm256_load_ps(t.windowReversed + 64 * j + q), _mm256_loadu_ps(x + 64 * j + q), acc);
      }
      _mm256_store_ps(partial + q, acc);
    }
    // y[k] = partial[63 - k]; fold as the scalar version does.
    float folded[32];
    // These are the scalar indices with y[k] = partial[63 - k] substituted. For example, y[16 + n]
    // becomes partial[47 - n] and y[80 - n] becomes partial[n - 17].
    folded[0] = partial[47];
    for (int n = 1; n < 16; ++n) folded[n] = partial[47 + n] + partial[47 - n];
    folded[16] = partial[63] + partial[31];
    for (int n = 17; n < 32; ++n) folded[n] = partial[47 - n] - partial[n - 17];
    // s0..s3 accumulate subbands 0-7, 8-15, 16-23 and 24-31. Each 128-byte cosine row starts
    // 32-byte aligned.
    __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
    for (int n = 0; n < 32; ++n) {
      const __m256 f = _mm256_set1_ps(folded[n]);
      const float* c = t.cosine[n];
      s0 = _mm256_fmadd_ps(_mm256_load_ps(c), f, s0);
      s1 = _mm256_fmadd_ps(_mm256_load_ps(c + 8), f, s1);
      s2 = _mm256_fmadd_ps(_mm256_load_ps(c + 16), f, s2);
      s3 = _mm256_fmadd_ps(_mm256_load_ps(c + 24), f, s3);
    }
    float* s = out + 32 * r;
    // out carries no alignment requirement, so the stores are unaligned.
    _mm256_storeu_ps(s, s0);
    _mm256_storeu_ps(s + 8, s1);
    _mm256_storeu_ps(s + 16, s2);
    _mm256_storeu_ps(s + 24, s3);
  }
}

}  // namespace vigilorix::codec::layer2
