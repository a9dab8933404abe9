/*
 * Transforms blocks two at a time. Rows of block b sit in the low 128-bit lane and rows of block b
 * + 1 in the high lane, and the shared DctSimd template runs over the Avx2 trait. Every intrinsic
 * the trait maps to works inside each 128-bit lane, so the two blocks never mix. An odd last block
 * is handed to the SSE2 kernel, which computes the same result as one lane.
 */
#include <immintrin.h>

#include <cstdint>

#include "codec/dct/dct_detail.h"

namespace vigilorix::codec::dct_detail {
namespace {
#include "codec/dct/dct_simd_impl.h"

// Two blocks at once, one per 128-bit lane; every operation used stays
// within its lane, so each lane computes exactly what the SSE2 code does.
struct Avx2 {
  using T = __m256i;
  // Pair broadcasts two packed 16-bit constants through this.
  static T Set32(int v) { return _mm256_set1_epi32(v); }
  static T Set16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
  static T Add16(T a, T b) { return _mm256_add_epi16(a, b); }
  static T Sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
  static T Add32(T a, T b) { return _mm256_add_epi32(a, b); }
  static T Sub32(T a, T b) { return _mm256_sub_epi32(a, b); }
  // Multiplies 16-bit pairs and adds each pair into a 32-bit lane. This matches Mul(a, c0) +
  // Mul(b, c1) in the scalar code.
  static T Madd(T a, T b) { return _mm256_madd_epi16(a, b); }
  template <int s>
  static T Srai32(T a) {
    return _mm256_srai_epi32(a, s);
  }
  // Packs each 128-bit lane of a and b separately, so each lane keeps its own block's row.
  static T Packs32(T a, T b) { return _mm256_packs_epi32(a, b); }
  static T Min16(T a, T b) { return _mm256_min_epi16(a, b); }
  static T Max16(T a, T b) { return _mm256_max_epi16(a, b); }
  // The unpacks also act per lane, which lets Transpose transpose each block on its own.
  static T Unpacklo16(T a, T b) { return _mm256_unpacklo_epi16(a, b); }
  static T Unpackhi16(T a, T b) { return _mm256_unpackhi_epi16(a, b); }
  static T Unpacklo32(T a, T b) { return _mm256_unpacklo_epi32(a, b); }
  static T Unpackhi32(T a, T b) { return _mm256_unpackhi_epi32(a, b); }
  static T Unpacklo64(T a, T b) { return _mm256_unpacklo_epi64(a, b); }
  static T Unpackhi64(T a, T b) { return _mm256_unpackhi_epi64(a, b); }
};

template <bool kForward>
void Run(int16_t* blocks, int count) {
  int b = 0;
  // Each pass takes two blocks, 128 int16 in all.
  for (; b + 2 <= count; b += 2) {
    __m256i r[8];
    int16_t* p = blocks + 64 * b;
    // Row i of block b goes in the low lane and row i of block b + 1 in the high lane.
    for (int i = 0; i < 8; ++i)
      r[i] =
          _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * i))),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64 + 8 * i)), 1);
    if (kForward)
      DctSimd<Avx2>::Forward(r);
    else
      DctSimd<Avx2>::Inverse(r);
    for (int i = 0; i < 8; ++i) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8 * i), _mm256_castsi256_si128(r[i]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 64 + 8 * i), _mm256_extracti128_si256(r[i], 1));
    }
  }
  // At most one block is left over here, and it goes to the SSE2 twin.
  if (b < count) {
    if (kForward)
      ForwardSse2(blocks + 64 * b, count - b);
    else
      InverseSse2(blocks + 64 * b, count - b);
  }
}

}  // namespace

void ForwardAvx2(int16_t* blocks, int count) { Run<true>(blocks, count); }
void InverseAvx2(int16_t* blocks, int count) { Run<false>(blocks, count); }

}  // namespace vigilorix::codec::dct_detail
