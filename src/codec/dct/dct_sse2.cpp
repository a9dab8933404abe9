/*
 * Runs the forward or inverse 8x8 DCT over blocks of 64 int16 coefficients with SSE2. Sse2 maps
 * the lane operations the DctSimd template calls onto SSE2 intrinsics. Run loads each block as
 * eight rows of eight 16-bit lanes, transforms it in registers and stores it back in place.
 */
#include <immintrin.h>

#include <cstdint>

#include "codec/dct/dct_detail.h"

namespace vigilorix::codec::dct_detail {
namespace {
#include "codec/dct/dct_simd_impl.h"

struct Sse2 {
  using T = __m128i;
  static T Set32(int v) { return _mm_set1_epi32(v); }
  static T Set16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
  static T Add16(T a, T b) { return _mm_add_epi16(a, b); }
  static T Sub16(T a, T b) { return _mm_sub_epi16(a, b); }
  static T Add32(T a, T b) { return _mm_add_epi32(a, b); }
  static T Sub32(T a, T b) { return _mm_sub_epi32(a, b); }
  // Multiplies the 16-bit lanes pairwise and adds each adjacent pair of products into one 32-bit
  // lane, so eight products become four 32-bit sums.
  static T Madd(T a, T b) { return _mm_madd_epi16(a, b); }
  template <int s>
  static T Srai32(T a) {
    return _mm_srai_epi32(a, s);
  }
  static T Packs32(T a, T b) { return _mm_packs_epi32(a, b); }
  static T Min16(T a, T b) { return _mm_min_epi16(a, b); }
  static T Max16(T a, T b) { return _mm_max_epi16(a, b); }
  static T Unpacklo16(T a, T b) { return _mm_unpacklo_epi16(a, b); }
  static T Unpackhi16(T a, T b) { return _mm_unpackhi_epi16(a, b); }
  static T Unpacklo32(T a, T b) { return _mm_unpacklo_epi32(a, b); }
  static T Unpackhi32(T a, T b) { return _mm_unpackhi_epi32(a, b); }
  static T Unpacklo64(T a, T b) { return _mm_unpacklo_epi64(a, b); }
  static T Unpackhi64(T a, T b) { return _mm_unpackhi_epi64(a, b); }
};

template <bool kForward>
void Run(int16_t* blocks, int count) {
  for (int b = 0; b < count; ++b) {
    __m128i r[8];
    // Blocks lie back to back, 64 coefficients each. The loads and stores are unaligned, so the
    // buffer needs no 16-byte alignment.
    int16_t* p = blocks + 64 * b;
    for (int i = 0; i < 8; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * i));
    if (kForward)
      DctSimd<Sse2>::Forward(r);
    else
      DctSimd<Sse2>::Inverse(r);
    for (int i = 0; i < 8; ++i) _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 8 * i), r[i]);
  }
}

}  // namespace

void ForwardSse2(int16_t* blocks, int count) { Run<true>(blocks, count); }
void InverseSse2(int16_t* blocks, int count) { Run<false>(blocks, count); }

}  // namespace vigilorix::codec::dct_detail
