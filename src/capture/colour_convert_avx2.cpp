// AVX2 version of the RGB → YUV 4:2:0 conversion: sixteen pixels of two
// picture rows per step, the same 15-bit fixed-point sums as the scalar code.
#include <immintrin.h>

#include <cstring>

#include "capture/colour_convert_detail.h"

namespace vigilorix::capture::detail {

namespace {

// Eight pixels, 0-3 in the low lane and 4-7 in the high one, as bytes B, G,
// R, G per 32-bit lane. One 32-byte load from 4 bytes before the pixels puts
// them at offset 4 in the low lane and 0 in the high one; at the start of a
// row (possibly the start of the frame) two 16-byte loads are used instead.
// Either way the load reads 4 bytes past the 24.
// A byte multiply-add then forms 16-bit pairs: with (1, −1, 2, −2) the colour
// differences (B − G, 2·(R − G)), which are all that U and V need since their
// coefficients each sum to zero; with kLumaBytes the pair
// (8·B + 57·G, 69·R − 52·G), which a 16-bit multiply-add by (467, 142) turns
// into 3736·B + 19235·G + 9798·R exactly.
template <bool kRowStart>
inline __m256i LoadEight(const uint8_t* p) {
  if (kRowStart) {
    __m256i raw = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    const __m256i bgrg = _mm256_setr_epi8(0, 1, 2, 1, 3, 4, 5, 4, 6, 7, 8, 7, 9, 10, 11, 10,  //
                                          0, 1, 2, 1, 3, 4, 5, 4, 6, 7, 8, 7, 9, 10, 11, 10);
    return _mm256_shuffle_epi8(raw, bgrg);
  }
  __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 4));
  const __m256i bgrg = _mm256_setr_epi8(4, 5, 6, 5, 7, 8, 9, 8, 10, 11, 12, 11, 13, 14, 15, 14,  //
                                        0, 1, 2, 1, 3, 4, 5, 4, 6, 7, 8, 7, 9, 10, 11, 10);
  return _mm256_shuffle_epi8(raw, bgrg);
}

inline __m256i Pair(int16_t a, int16_t b) {
  return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(a)) | (static_cast<int32_t>(b) << 16));
}

inline __m256i Bytes4(int8_t a, int8_t b, int8_t c, int8_t d) {
  return _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint8_t>(a) | (static_cast<uint8_t>(b) << 8) |
                                                (static_cast<uint8_t>(c) << 16) |
                                                (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24)));
}

static_assert(kUb + kUg + kUr == 0 && kVb + kVg + kVr == 0, "chroma from colour differences");
constexpr int kLumaB = 8, kLumaG1 = 57, kLumaR = 69, kLumaG2 = -52, kLumaP = 467, kLumaQ = 142;
static_assert(kLumaP * kLumaB == kYb && kLumaQ * kLumaR == kYr && kLumaP * kLumaG1 + kLumaQ * kLumaG2 == kYg,
              "luma weights from two byte pairs");
// Neither byte pair can saturate: at most 255·65 and 255·121 in size.
static_assert(255 * (kLumaB + kLumaG1) <= 32767 && 255 * (kLumaR - kLumaG2) <= 32767, "pairs fit 16 bits");
static_assert(2 * kLumaP < 32768 && 2 * kLumaQ < 32768 && 2 * kUb < 32768 && 2 * kVb > -32768,
              "doubled weights fit 16 bits");

// One row of sixteen pixels as 16-bit values in pixel order: luma, and the
// chroma less 128 already clamped (U within -111..110 needs no clamp; V
// within -158..157 is held to -128..127, which is the clamp of V + 128 to
// 0..255).
struct Avx2Row {
  __m256i y, u, v;
};

// Every multiply-add below yields twice the 15-bit fixed-point sum, so that
// the result's upper 16 bits are the sum shifted down by 15. A byte pack of
// such 32-bit values puts that upper half, saturated, into the odd bytes,
// and a 16-bit shift by 8 brings it down with its sign.
template <bool kRowStart>
inline Avx2Row ConvertSixteen(const uint8_t* p) {
  const __m256i coefY = Pair(2 * kLumaP, 2 * kLumaQ);
  // The difference pair is (B − G, 2·(R − G)) so that doubled weights fit 16 bits.
  const __m256i coefU = Pair(2 * kUb, kUr), coefV = Pair(2 * kVb, kVr);
  // A holds pixels 0-3 | 4-7 and B 8-11 | 12-15: the in-lane packs below
  // give 0-3, 8-11 | 4-7, 12-15, which the stores put in order.
  const __m256i a = LoadEight<kRowStart>(p), b = LoadEight<false>(p + 24);
  const __m256i diffBytes = Bytes4(1, -1, 2, -2), lumaBytes = Bytes4(kLumaB, kLumaG1, kLumaR, kLumaG2);
  const __m256i dA = _mm256_maddubs_epi16(a, diffBytes), dB = _mm256_maddubs_epi16(b, diffBytes);
  Avx2Row row;
  __m256i yA = _mm256_madd_epi16(_mm256_maddubs_epi16(a, lumaBytes), coefY);
  __m256i yB = _mm256_madd_epi16(_mm256_maddubs_epi16(b, lumaBytes), coefY);
  row.y = _mm256_srli_epi16(_mm256_packus_epi16(yA, yB), 8);
  row.u = _mm256_srai_epi16(_mm256_packs_epi16(_mm256_madd_epi16(dA, coefU), _mm256_madd_epi16(dB, coefU)), 8);
  row.v = _mm256_srai_epi16(_mm256_packs_epi16(_mm256_madd_epi16(dA, coefV), _mm256_madd_epi16(dB, coefV)), 8);
  return row;
}

// Both rows' luma: bytes t0-3 t8-11 b0-3 b8-11 | t4-7 t12-15 b4-7 b12-15,
// put in order by one 32-bit permute.
inline void StoreLuma(__m256i top, __m256i bottom, uint8_t* yTop, uint8_t* yBottom) {
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  __m256i rows = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(top, bottom), order);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(yTop), _mm256_castsi256_si128(rows));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(yBottom), _mm256_extracti128_si256(rows, 1));
}

// The 2 x 2 sums of chroma less 128 shifted down: each chroma sample less
// 128, within -128..127, as u0-3 v0-3 | u4-7 v4-7; the stores add the 128
// back as a flip of the top bit.
inline __m256i ChromaBytes(const Avx2Row& top, const Avx2Row& bottom) {
  const __m256i ones = _mm256_set1_epi16(1);
  __m256i u = _mm256_madd_epi16(_mm256_add_epi16(top.u, bottom.u), ones);
  __m256i v = _mm256_madd_epi16(_mm256_add_epi16(top.v, bottom.v), ones);
  // Words u0 u1 u4 u5 v0 v1 v4 v5 | u2 u3 u6 u7 v2 v3 v6 v7: one 32-bit permute orders them.
  __m256i c = _mm256_srai_epi16(_mm256_packs_epi32(u, v), 2);
  return _mm256_permutevar8x32_epi32(c, _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7));
}

// Eight U and eight V samples of one step.
inline void StoreChroma8(__m256i c, uint8_t* u, uint8_t* v) {
  // Bytes u0-3 v0-3 (twice) | u4-7 v4-7 (twice); gather the U words, then the V words.
  __m256i bytes = _mm256_xor_si256(_mm256_packs_epi16(c, c), _mm256_set1_epi8(static_cast<char>(0x80)));
  __m128i uv = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(u), uv);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(v), _mm_unpackhi_epi64(uv, uv));
}

// Sixteen U and sixteen V samples of two steps.
inline void StoreChroma16(__m256i c0, __m256i c1, uint8_t* u, uint8_t* v) {
  // Bytes u0-3 v0-3 u8-11 v8-11 | u4-7 v4-7 u12-15 v12-15.
  __m256i bytes = _mm256_xor_si256(_mm256_packs_epi16(c0, c1), _mm256_set1_epi8(static_cast<char>(0x80)));
  __m256i uv = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(u), _mm256_castsi256_si128(uv));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(v), _mm256_extracti128_si256(uv, 1));
}

}  // namespace

void ConvertRgb24ToYuv420Avx2(uint8_t* picture, const uint8_t* rgb, int width, int height) {
  const uint8_t* lastRowInMemory = rgb + static_cast<size_t>(height - 1) * width * 3;
  ForEachRowPair(picture, rgb, width, height,
                 [width, lastRowInMemory](const uint8_t* top, const uint8_t* bottom, uint8_t* yTop, uint8_t* yBottom,
                                          uint8_t* u, uint8_t* v) {
                   // A step reads 4 bytes past its 48. In the last row in memory (the
                   // picture's top row) the last step would leave the frame unless at least
                   // two pixels (6 bytes) follow it, so it is done by the scalar code.
                   int simdEnd = width & ~15;
                   if (top == lastRowInMemory && width - simdEnd < 2 && simdEnd > 0) simdEnd -= 16;
                   int x = 0;
                   if (simdEnd > 0) {
                     Avx2Row t = ConvertSixteen<true>(top);
                     Avx2Row b = ConvertSixteen<true>(bottom);
                     StoreLuma(t.y, b.y, yTop, yBottom);
                     StoreChroma8(ChromaBytes(t, b), u, v);
                     x = 16;
                   }
                   for (; x + 32 <= simdEnd; x += 32) {
                     Avx2Row t0 = ConvertSixteen<false>(top + 3 * x);
                     Avx2Row b0 = ConvertSixteen<false>(bottom + 3 * x);
                     Avx2Row t1 = ConvertSixteen<false>(top + 3 * x + 48);
                     Avx2Row b1 = ConvertSixteen<false>(bottom + 3 * x + 48);
                     StoreLuma(t0.y, b0.y, yTop + x, yBottom + x);
                     StoreLuma(t1.y, b1.y, yTop + x + 16, yBottom + x + 16);
                     StoreChroma16(ChromaBytes(t0, b0), ChromaBytes(t1, b1), u + x / 2, v + x / 2);
                   }
                   if (x < simdEnd) {
                     Avx2Row t = ConvertSixteen<false>(top + 3 * x);
                     Avx2Row b = ConvertSixteen<false>(bottom + 3 * x);
                     StoreLuma(t.y, b.y, yTop + x, yBottom + x);
                     StoreChroma8(ChromaBytes(t, b), u + x / 2, v + x / 2);
                     x += 16;
                   }
                   ConvertRowPairScalar(top, bottom, yTop, yBottom, u, v, x, width);
                 });
}

}  // namespace vigilorix::capture::detail
