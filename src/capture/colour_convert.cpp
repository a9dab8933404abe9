#include "capture/colour_convert.h"

#include <emmintrin.h>

#include <cstring>

#include "capture/colour_convert_detail.h"

namespace vigilorix::capture {

namespace detail {

void ConvertRowPairScalar(const uint8_t* top, const uint8_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* u,
                          uint8_t* v, int fromX, int width) {
  int x = fromX;
  for (; x + 1 < width; x += 2)
    ConvertBlock2x2(top + 3 * x, bottom + 3 * x, yTop + x, yBottom + x, u + x / 2, v + x / 2);
  if (x < width) {  // odd width: the last column has no chroma sample of its own
    yTop[x] = static_cast<uint8_t>(LumaOf(top[3 * x + 2], top[3 * x + 1], top[3 * x]));
    yBottom[x] = static_cast<uint8_t>(LumaOf(bottom[3 * x + 2], bottom[3 * x + 1], bottom[3 * x]));
  }
}

void ConvertLumaRowScalar(const uint8_t* row, uint8_t* y, int width) {
  for (int x = 0; x < width; ++x) y[x] = static_cast<uint8_t>(LumaOf(row[3 * x + 2], row[3 * x + 1], row[3 * x]));
}

}  // namespace detail

namespace {

// SSE2: sixteen pixels of a row a step. Their 48 bytes are made planar by
// four rounds of the same byte interleave: with the six 8-byte halves h0..h5
// of the three registers, a round forms zip(h0, h3), zip(h1, h4), zip(h2, h5);
// four rounds take B0 G0 R0 B1 ... to B0..B15, G0..G15, R0..R15.
inline __m128i UpperHalf(__m128i x) { return _mm_unpackhi_epi64(x, x); }

inline void SplitSixteen(const uint8_t* p, __m128i* b, __m128i* g, __m128i* r) {
  __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
  for (int round = 0; round < 4; ++round) {
    __m128i y0 = _mm_unpacklo_epi8(x0, UpperHalf(x1));
    __m128i y1 = _mm_unpacklo_epi8(UpperHalf(x0), x2);
    __m128i y2 = _mm_unpacklo_epi8(x1, UpperHalf(x2));
    x0 = y0, x1 = y1, x2 = y2;
  }
  *b = x0, *g = x1, *r = x2;
}

inline __m128i Pair16(int16_t a, int16_t b) {
  return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(a)) | (static_cast<int32_t>(b) << 16));
}

// Eight pixels' B, G, R as 16-bit values. As in the AVX2 version, every
// multiply-add gives twice the 15-bit sum, whose upper 16 bits are then the
// shifted value: chroma from the pair (B − G, 2·(R − G)) (its coefficients
// sum to zero), luma from the same pair plus 65538·G (twice its grey weight).
// Outputs: luma, U − 128 and V − 128 clamped to -128..127, in pixel order.
inline void ConvertEight(__m128i b, __m128i g, __m128i r, __m128i* y, __m128i* u, __m128i* v) {
  const __m128i coefY = Pair16(2 * detail::kYb, detail::kYr);
  const __m128i coefU = Pair16(2 * detail::kUb, detail::kUr), coefV = Pair16(2 * detail::kVb, detail::kVr);
  const __m128i rg = _mm_sub_epi16(r, g);
  const __m128i d1 = _mm_sub_epi16(b, g), d2 = _mm_add_epi16(rg, rg);
  const __m128i lo = _mm_unpacklo_epi16(d1, d2), hi = _mm_unpackhi_epi16(d1, d2);
  const __m128i g2 = _mm_add_epi16(g, g);
  const __m128i yLo = _mm_add_epi32(_mm_madd_epi16(lo, coefY), _mm_unpacklo_epi16(g2, g));
  const __m128i yHi = _mm_add_epi32(_mm_madd_epi16(hi, coefY), _mm_unpackhi_epi16(g2, g));
  *y = _mm_srli_epi16(_mm_packus_epi16(yLo, yHi), 8);
  // The signed byte pack saturates V − 128 to -128..127: the clamp of V to 0..255.
  *u = _mm_srai_epi16(_mm_packs_epi16(_mm_madd_epi16(lo, coefU), _mm_madd_epi16(hi, coefU)), 8);
  *v = _mm_srai_epi16(_mm_packs_epi16(_mm_madd_epi16(lo, coefV), _mm_madd_epi16(hi, coefV)), 8);
}

struct Sse2Row {
  __m128i y[2], u[2], v[2];  // pixels 0-7 and 8-15
};

inline Sse2Row ConvertSixteen(const uint8_t* p) {
  __m128i b, g, r;
  SplitSixteen(p, &b, &g, &r);
  const __m128i zero = _mm_setzero_si128();
  Sse2Row row;
  ConvertEight(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(r, zero), &row.y[0], &row.u[0],
               &row.v[0]);
  ConvertEight(_mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(r, zero), &row.y[1], &row.u[1],
               &row.v[1]);
  return row;
}

// Eight chroma samples (less 128) from two rows of sixteen: 2 × 2 sums, shifted down.
inline __m128i ChromaOf(const __m128i* top, const __m128i* bottom) {
  const __m128i ones = _mm_set1_epi16(1);
  __m128i s0 = _mm_madd_epi16(_mm_add_epi16(top[0], bottom[0]), ones);
  __m128i s1 = _mm_madd_epi16(_mm_add_epi16(top[1], bottom[1]), ones);
  return _mm_srai_epi16(_mm_packs_epi32(s0, s1), 2);
}

void ConvertRgb24ToYuv420Sse2(uint8_t* picture, const uint8_t* rgb, int width, int height) {
  detail::ForEachRowPair(
      picture, rgb, width, height,
      [width](const uint8_t* top, const uint8_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* u, uint8_t* v) {
        // Each step reads exactly its 48 bytes.
        const int simdEnd = width & ~15;
        int x = 0;
        for (; x < simdEnd; x += 16) {
          Sse2Row t = ConvertSixteen(top + 3 * x);
          Sse2Row b = ConvertSixteen(bottom + 3 * x);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(yTop + x), _mm_packus_epi16(t.y[0], t.y[1]));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(yBottom + x), _mm_packus_epi16(b.y[0], b.y[1]));
          // Bytes u0-7 v0-7, with the 128 put back by flipping the top bit.
          __m128i uv = _mm_xor_si128(_mm_packs_epi16(ChromaOf(t.u, b.u), ChromaOf(t.v, b.v)),
                                     _mm_set1_epi8(static_cast<char>(0x80)));
          _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), uv);
          _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_unpackhi_epi64(uv, uv));
        }
        detail::ConvertRowPairScalar(top, bottom, yTop, yBottom, u, v, x, width);
      });
}

void ConvertRgb24ToYuv420Scalar(uint8_t* picture, const uint8_t* rgb, int width, int height) {
  detail::ForEachRowPair(
      picture, rgb, width, height,
      [width](const uint8_t* top, const uint8_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* u, uint8_t* v) {
        detail::ConvertRowPairScalar(top, bottom, yTop, yBottom, u, v, 0, width);
      });
}

}  // namespace

const ColourKernels& GetColourKernels(SimdLevel level) {
  static const ColourKernels scalar{ConvertRgb24ToYuv420Scalar};
  static const ColourKernels sse2{ConvertRgb24ToYuv420Sse2};
  static const ColourKernels avx2{detail::ConvertRgb24ToYuv420Avx2};
  switch (UsableSimdLevel(level)) {
    case SimdLevel::kScalar: return scalar;
    case SimdLevel::kSse2: return sse2;
    case SimdLevel::kAvx2: return avx2;
  }
  return scalar;
}

void ConvertRgb24ToYuv420(uint8_t* picture, const uint8_t* rgb, int width, int height) {
  static const Rgb24ToYuv420Fn chosen = GetColourKernels(BestSimdLevel()).rgb24ToYuv420;
  chosen(picture, rgb, width, height);
}

void ConvertYuv420ToRgb24(uint8_t* rgb, const uint8_t* picture, int width, int height) {
  const int chromaWidth = width / 2;
  const uint8_t* yPlane = picture;
  const uint8_t* uPlane = picture + static_cast<size_t>(width) * height;
  const uint8_t* vPlane = uPlane + static_cast<size_t>(chromaWidth) * (height / 2);
  const size_t stride = static_cast<size_t>(width) * 3;
  for (int y = 0; y < height; ++y) {
    uint8_t* out = rgb + static_cast<size_t>(height - 1 - y) * stride;
    // An odd last row or column reuses the last chroma sample.
    int cy = y / 2 < height / 2 ? y / 2 : height / 2 - 1;
    for (int x = 0; x < width; ++x) {
      int cx = x / 2 < chromaWidth ? x / 2 : chromaWidth - 1;
      int c = 76309 * (yPlane[static_cast<size_t>(y) * width + x] - 16);
      int u = 0, v = 0;
      if (cx >= 0 && cy >= 0) {
        u = uPlane[static_cast<size_t>(cy) * chromaWidth + cx] - 128;
        v = vPlane[static_cast<size_t>(cy) * chromaWidth + cx] - 128;
      }
      out[3 * x + 0] = static_cast<uint8_t>(detail::Clamp255((c + 132201 * u + 32768) >> 16));
      out[3 * x + 1] = static_cast<uint8_t>(detail::Clamp255((c - 53279 * v - 25675 * u + 32768) >> 16));
      out[3 * x + 2] = static_cast<uint8_t>(detail::Clamp255((c + 104597 * v + 32768) >> 16));
    }
  }
}

}  // namespace vigilorix::capture
