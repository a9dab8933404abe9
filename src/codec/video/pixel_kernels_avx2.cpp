// AVX2 twins of the scalar pixel kernels (two rows or sixteen coefficients
// per instruction); results equal the scalar ones bit for bit. The 8x8
// helpers, the 16-wide average and the non-zero mask gain nothing from wider
// registers and stay SSE2.
#include <immintrin.h>

#include "codec/intra_matrix.h"
#include "codec/video/pixel_kernels_detail.h"

namespace vigilorix::codec::pixel_detail {
namespace {

inline __m256i Load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline __m256i Load(const uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
// Row a fills the low 128-bit lane and row b the high lane, so one 256-bit operation covers two
// 16-pixel rows.
inline __m256i LoadRows(const uint8_t* a, const uint8_t* b) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}
inline __m256i Widen(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline void Store(int16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
// The two 128-bit halves are added first. Then 0x4E swaps the 64-bit pairs and 0xB1 swaps
// neighbouring 32-bit lanes, which leaves the total of all eight int32 lanes in lane 0.
inline int Sum32(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

int Sad16(const uint8_t* a, int as, const uint8_t* b, int bs) {
  __m256i acc = _mm256_setzero_si256();
  // Two rows per step, so there are eight iterations; _mm256_sad_epu8 leaves four 64-bit partial
  // sums, one for each 8-byte group.
  for (int y = 0; y < 16; y += 2, a += 2 * as, b += 2 * bs)
    acc = _mm256_add_epi64(acc, _mm256_sad_epu8(LoadRows(a, a + as), LoadRows(b, b + bs)));
  __m128i s = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  // The four partials are folded in two steps. The total is at most 65280, so the low 32 bits of
  // each 64-bit sum hold it completely.
  return _mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8));
}

int Sse16(const uint8_t* a, int as, const uint8_t* b, int bs) {
  __m256i acc = _mm256_setzero_si256();
  for (int y = 0; y < 16; ++y, a += as, b += bs) {
    const __m256i d = _mm256_sub_epi16(Widen(a), Widen(b));
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(d, d));
  }
  return Sum32(acc);
}

inline __m256i Abs16(__m256i x, __m256i* sign) {
  *sign = _mm256_srai_epi16(x, 15);
  return _mm256_abs_epi16(x);
}
inline __m256i ApplySign(__m256i v, __m256i sign) { return _mm256_sub_epi16(_mm256_xor_si256(v, sign), sign); }

void QuantIntra(const int16_t* coef, int16_t* level, int mquant) {
  const __m256i recip = _mm256_set1_epi16(static_cast<short>(IntraQuantReciprocal(mquant)));
  const __m256i bias = _mm256_set1_epi16(static_cast<short>(IntraQuantBias(mquant)));
  const __m256i max = _mm256_set1_epi16(255);
  for (int i = 0; i < 64; i += 16) {
    __m256i sign;
    const __m256i a = Abs16(Load(coef + i), &sign);
    // a << 4 is at most 2048 << 4 = 32768, which still fits 16 unsigned bits. Doubling it with a
    // saturating add gives 32|x| held at 65535, as SatU16 does in the scalar version.
    const __m256i a16 = _mm256_slli_epi16(a, 4);
    const __m256i t = _mm256_adds_epu16(_mm256_adds_epu16(a16, a16), Load(kDefaultIntraHalf + i));
    const __m256i y = _mm256_mulhi_epu16(t, Load(kDefaultIntraReciprocal + i));
    const __m256i l = _mm256_min_epi16(_mm256_mulhi_epu16(_mm256_adds_epu16(y, bias), recip), max);
    Store(level + i, ApplySign(l, sign));
  }
}

int QuantNonIntra(const int16_t* coef, int16_t* level, int mquant) {
  const __m256i recip = _mm256_set1_epi16(static_cast<short>(NonIntraQuantReciprocal(mquant)));
  const __m256i one = _mm256_set1_epi16(1), max = _mm256_set1_epi16(255);
  __m256i any = _mm256_setzero_si256();
  for (int i = 0; i < 64; i += 16) {
    __m256i sign;
    const __m256i a = Abs16(Load(coef + i), &sign);
    const __m256i t = _mm256_add_epi16(_mm256_slli_epi16(a, 2), one);
    // 4|x| + 1 is at most 8193, so the plain 16-bit add cannot wrap; the high-half multiply and
    // the >> 2 then match the scalar shifts.
    const __m256i l = _mm256_min_epi16(_mm256_srli_epi16(_mm256_mulhi_epu16(t, recip), 2), max);
    any = _mm256_or_si256(any, l);
    Store(level + i, ApplySign(l, sign));
  }
  // testz is 1 only when every bit of any is 0, so the result becomes 1 as soon as one level is
  // non-zero.
  return !_mm256_testz_si256(any, any);
}

inline __m256i Reconstruct(__m256i m, __m256i sign) {
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi16(1);
  const __m256i even =
      _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_and_si256(m, one), zero), _mm256_cmpgt_epi16(m, zero));
  m = _mm256_add_epi16(m, even);
  const __m256i pos = _mm256_min_epi16(m, _mm256_set1_epi16(2047));
  const __m256i neg = _mm256_sub_epi16(zero, _mm256_min_epi16(m, _mm256_set1_epi16(2048)));
  // sign is 0 or all ones in each 16-bit lane, so the byte-wise blend selects whole lanes: the
  // negated value where the input was negative.
  return _mm256_blendv_epi8(pos, neg, sign);
}

void DequantIntra(const int16_t* level, int16_t* coef, int mquant) {
  const __m256i q = _mm256_set1_epi16(static_cast<short>(mquant)), zero = _mm256_setzero_si256();
  const __m256i limit = _mm256_set1_epi16(0x0FFF);
  for (int i = 0; i < 64; i += 16) {
    __m256i sign;
    const __m256i a = Abs16(Load(level + i), &sign);
    // For |level| up to 255 and mquant up to 62, the product is at most 15810 and fits 16 bits.
    const __m256i p = _mm256_mullo_epi16(a, q);
    const __m256i w = Load(kDefaultIntraMatrix16 + i);
    const __m256i hi = _mm256_mulhi_epu16(p, w), lo = _mm256_mullo_epi16(p, w);
    // Where the high half of p * W is non-zero, the true product exceeds 65535. ORing 0x0FFF into
    // lo >> 4, which is itself at most 0x0FFF, then gives 4095, the scalar minimum.
    const __m256i big = _mm256_andnot_si256(_mm256_cmpeq_epi16(hi, zero), limit);
    Store(coef + i, Reconstruct(_mm256_or_si256(_mm256_srli_epi16(lo, 4), big), sign));
  }
}

void DequantNonIntra(const int16_t* level, int16_t* coef, int mquant) {
  const __m256i qs = _mm256_set1_epi16(static_cast<short>(mquant >> 1)), zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi16(1), limit = _mm256_set1_epi16(4095);
  for (int i = 0; i < 64; i += 16) {
    __m256i sign;
    const __m256i a = Abs16(Load(level + i), &sign);
    __m256i m = _mm256_mullo_epi16(_mm256_add_epi16(_mm256_slli_epi16(a, 1), one), qs);
    // Lanes whose level is zero are forced to 0 after the min, matching the scalar a == 0 case.
    m = _mm256_andnot_si256(_mm256_cmpeq_epi16(a, zero), _mm256_min_epi16(m, limit));
    Store(coef + i, Reconstruct(m, sign));
  }
}

}  // namespace

// For the kernels that stay SSE2, the function pointers are taken from kSse2.
const PixelKernels kAvx2{Sad16,           Sse16,      kSse2.sums8x8x4, QuantIntra,      QuantNonIntra,    DequantIntra,
                         DequantNonIntra, kSse2.sub8, kSse2.add8,      kSse2.average16, kSse2.nonZeroMask};

}  // namespace vigilorix::codec::pixel_detail
