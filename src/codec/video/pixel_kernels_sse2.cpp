// SSE2 twins of the scalar pixel kernels: same results, bit for bit.
#include <immintrin.h>

#include "codec/intra_matrix.h"
#include "codec/video/pixel_kernels_detail.h"

namespace vigilorix::codec::pixel_detail {
namespace {

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// 0x4E swaps the 64-bit halves and 0xB1 swaps neighbouring 32-bit lanes, so lane 0 ends up holding
// the sum of all four.
inline int Sum32(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
  return _mm_cvtsi128_si32(v);
}

int Sad16(const uint8_t* a, int as, const uint8_t* b, int bs) {
  __m128i acc = _mm_setzero_si128();
  // _mm_sad_epu8 gives two 64-bit sums per row, one for each 8-byte half; the final line adds the
  // two halves together.
  for (int y = 0; y < 16; ++y, a += as, b += bs) acc = _mm_add_epi64(acc, _mm_sad_epu8(Load(a), Load(b)));
  return _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
}

int Sse16(const uint8_t* a, int as, const uint8_t* b, int bs) {
  const __m128i zero = _mm_setzero_si128();
  __m128i acc = zero;
  for (int y = 0; y < 16; ++y, a += as, b += bs) {
    const __m128i va = Load(a), vb = Load(b);
    // Unpacking against zero widens each byte to 16 bits, so the difference of -255..255 is exact;
    // madd then squares it and adds neighbouring pairs into int32.
    const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
    const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
    acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi)));
  }
  return Sum32(acc);
}

void Sums8x8x4(const uint8_t* a, int stride, int sum[4], int sumSq[4]) {
  const __m128i zero = _mm_setzero_si128();
  // half 0 covers rows 0-7 (Y0, Y1) and half 1 covers rows 8-15 (Y2, Y3). The inner loop advances
  // a, so the second half starts where the first one stopped.
  for (int half = 0; half < 2; ++half) {
    __m128i s = zero, sqLo = zero, sqHi = zero;
    for (int y = 0; y < 8; ++y, a += stride) {
      const __m128i v = Load(a);
      s = _mm_add_epi64(s, _mm_sad_epu8(v, zero));  // left 8 in the low half, right 8 in the high half
      const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
      sqLo = _mm_add_epi32(sqLo, _mm_madd_epi16(lo, lo));
      sqHi = _mm_add_epi32(sqHi, _mm_madd_epi16(hi, hi));
    }
    // The low 64-bit sum and sqLo (unpacklo widens the left eight bytes) belong to the left
    // quarter, and the high ones to the right quarter. This gives the same order as the scalar q
    // >> 1, q & 1 split.
    sum[2 * half] = _mm_cvtsi128_si32(s);
    sum[2 * half + 1] = _mm_cvtsi128_si32(_mm_srli_si128(s, 8));
    sumSq[2 * half] = Sum32(sqLo);
    sumSq[2 * half + 1] = Sum32(sqHi);
  }
}

inline __m128i Abs16(__m128i x, __m128i* sign) {
  *sign = _mm_srai_epi16(x, 15);
  // sign is all ones in negative lanes, and x ^ sign - sign negates exactly those lanes, because
  // SSE2 has no 16-bit absolute-value instruction.
  return _mm_sub_epi16(_mm_xor_si128(x, *sign), *sign);
}
inline __m128i ApplySign(__m128i v, __m128i sign) { return _mm_sub_epi16(_mm_xor_si128(v, sign), sign); }

void QuantIntra(const int16_t* coef, int16_t* level, int mquant) {
  const __m128i recip = _mm_set1_epi16(static_cast<short>(IntraQuantReciprocal(mquant)));
  const __m128i bias = _mm_set1_epi16(static_cast<short>(IntraQuantBias(mquant)));
  const __m128i max = _mm_set1_epi16(255);
  for (int i = 0; i < 64; i += 8) {
    __m128i sign;
    const __m128i a = Abs16(Load(coef + i), &sign);
    const __m128i a16 = _mm_slli_epi16(a, 4);
    __m128i t = _mm_adds_epu16(_mm_adds_epu16(a16, a16), Load(kDefaultIntraHalf + i));  // 32|x| + W/2, saturated
    const __m128i y = _mm_mulhi_epu16(t, Load(kDefaultIntraReciprocal + i));
    // The second stage matches the scalar version: a saturating bias add, then the high half of
    // the product with 32768 / mquant, then a cap at 255.
    const __m128i l = _mm_min_epi16(_mm_mulhi_epu16(_mm_adds_epu16(y, bias), recip), max);
    Store(level + i, ApplySign(l, sign));
  }
}

int QuantNonIntra(const int16_t* coef, int16_t* level, int mquant) {
  const __m128i recip = _mm_set1_epi16(static_cast<short>(NonIntraQuantReciprocal(mquant)));
  const __m128i one = _mm_set1_epi16(1), max = _mm_set1_epi16(255);
  __m128i any = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 8) {
    __m128i sign;
    const __m128i a = Abs16(Load(coef + i), &sign);
    // With mquant 4 the reciprocal is 262143 / 16 = 16383, so |x| = 100 gives (401 * 16383) >> 16
    // = 100, then >> 2 = 25.
    const __m128i t = _mm_add_epi16(_mm_slli_epi16(a, 2), one);
    const __m128i l = _mm_min_epi16(_mm_srli_epi16(_mm_mulhi_epu16(t, recip), 2), max);
    any = _mm_or_si128(any, l);
    Store(level + i, ApplySign(l, sign));
  }
  // cmpeq marks the zero lanes. A movemask of 0xFFFF means every level was zero; any other value
  // returns 1.
  return _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF;
}

// Odd magnitude, then saturation with the sign: -2048..2047.
inline __m128i Reconstruct(__m128i m, __m128i sign) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  const __m128i even = _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(m, one), zero), _mm_cmpgt_epi16(m, zero));
  m = _mm_add_epi16(m, even);  // even is -1 where m must drop by one
  const __m128i pos = _mm_min_epi16(m, _mm_set1_epi16(2047));
  const __m128i neg = _mm_sub_epi16(zero, _mm_min_epi16(m, _mm_set1_epi16(2048)));
  // SSE2 has no blend, so the sign mask chooses neg or pos through and/andnot/or; m = 4095 becomes
  // 2047, or -2048 when negative.
  return _mm_or_si128(_mm_and_si128(sign, neg), _mm_andnot_si128(sign, pos));
}

void DequantIntra(const int16_t* level, int16_t* coef, int mquant) {
  const __m128i q = _mm_set1_epi16(static_cast<short>(mquant)), zero = _mm_setzero_si128();
  const __m128i limit = _mm_set1_epi16(0x0FFF);
  for (int i = 0; i < 64; i += 8) {
    __m128i sign;
    const __m128i a = Abs16(Load(level + i), &sign);
    const __m128i p = _mm_mullo_epi16(a, q);
    const __m128i w = Load(kDefaultIntraMatrix16 + i);
    const __m128i hi = _mm_mulhi_epu16(p, w), lo = _mm_mullo_epi16(p, w);
    // (p * W) >> 4, saturated to 4095 when the product needs more than 16 bits.
    const __m128i big = _mm_andnot_si128(_mm_cmpeq_epi16(hi, zero), limit);
    // Level 10, mquant 8 and a weight of 16 give p = 80, hi = 0 and lo = 1280, so m = 80, which
    // Reconstruct turns into 79.
    const __m128i m = _mm_or_si128(_mm_srli_epi16(lo, 4), big);
    Store(coef + i, Reconstruct(m, sign));
  }
}

void DequantNonIntra(const int16_t* level, int16_t* coef, int mquant) {
  const __m128i qs = _mm_set1_epi16(static_cast<short>(mquant >> 1)), zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1), limit = _mm_set1_epi16(4095);
  for (int i = 0; i < 64; i += 8) {
    __m128i sign;
    const __m128i a = Abs16(Load(level + i), &sign);
    // When mquant is at most 62, (2|level| + 1) * qs is at most 511 * 31 = 15841, so the 16-bit
    // low product is exact.
    __m128i m = _mm_mullo_epi16(_mm_add_epi16(_mm_slli_epi16(a, 1), one), qs);
    // The andnot clears lanes whose level is zero, as the scalar a == 0 test does. Level 3 with
    // mquant 8 gives 7 * 4 = 28, reconstructed as 27.
    m = _mm_andnot_si128(_mm_cmpeq_epi16(a, zero), _mm_min_epi16(m, limit));
    Store(coef + i, Reconstruct(m, sign));
  }
}

void Sub8(const uint8_t* src, int ss, const uint8_t* pred, int ps, int16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < 8; ++y, src += ss, pred += ps, out += 8) {
    // Only eight bytes of each row are loaded and widened, so the -255..255 difference fills
    // exactly eight int16 lanes of out.
    const __m128i s = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)), zero);
    const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred)), zero);
    Store(out, _mm_sub_epi16(s, p));
  }
}

void Add8(const int16_t* res, const uint8_t* pred, int ps, uint8_t* dst, int ds) {
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < 8; ++y, res += 8, pred += ps, dst += ds) {
    const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pred)), zero);
    // packus saturates each 16-bit sum to 0..255, like the scalar clamp; the zero operand only
    // fills the upper eight bytes, which are not stored.
    const __m128i v = _mm_packus_epi16(_mm_add_epi16(p, Load(res)), zero);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), v);
  }
}

// (a + b + 1) >> 1 is exactly the packed byte average.
void Average16(const uint8_t* a, int as, const uint8_t* b, int bs, uint8_t* out, int os, int rows) {
  for (int y = 0; y < rows; ++y, a += as, b += bs, out += os)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_avg_epu8(Load(a), Load(b)));
}

uint64_t NonZeroMask(const int16_t* c) {
  const __m128i zero = _mm_setzero_si128();
  uint64_t zeros = 0;
  for (int i = 0; i < 4; ++i) {
    // Each pass tests 16 coefficients. packs turns the two 0/-1 word masks into 16 byte masks, so
    // movemask yields one bit per coefficient.
    const __m128i a = _mm_cmpeq_epi16(Load(c + 16 * i), zero);
    const __m128i b = _mm_cmpeq_epi16(Load(c + 16 * i + 8), zero);
    zeros |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b))) << (16 * i);
  }
  // zeros has bit k set for each zero coefficient, so its complement is the non-zero mask; a block
  // where only coef[0] is non-zero gives 1.
  return ~zeros;
}

}  // namespace

const PixelKernels kSse2{Sad16,           Sse16, Sums8x8x4, QuantIntra, QuantNonIntra, DequantIntra,
                         DequantNonIntra, Sub8,  Add8,      Average16,  NonZeroMask};

}  // namespace vigilorix::codec::pixel_detail
