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

// Walks the bottom-up frame in pairs of picture rows (top-down) and hands each
// pair to `pair`; an odd last row gets luma only.
template <typename PairFn>
void ForEachRowPair(uint8_t* picture, const uint8_t* rgb, int width, int height, PairFn pair) {
  const size_t stride = static_cast<size_t>(width) * 3;
  const int chromaWidth = width / 2;
  uint8_t* yPlane = picture;
  uint8_t* uPlane = picture + static_cast<size_t>(width) * height;
  uint8_t* vPlane = uPlane + static_cast<size_t>(chromaWidth) * (height / 2);
  int y = 0;
  for (; y + 1 < height; y += 2) {
    const uint8_t* top = rgb + static_cast<size_t>(height - 1 - y) * stride;
    const uint8_t* bottom = rgb + static_cast<size_t>(height - 2 - y) * stride;
    pair(top, bottom, yPlane + static_cast<size_t>(y) * width, yPlane + static_cast<size_t>(y + 1) * width,
         uPlane + static_cast<size_t>(y / 2) * chromaWidth, vPlane + static_cast<size_t>(y / 2) * chromaWidth,
         /*lastInMemory=*/y == 0);
  }
  if (y < height) detail::ConvertLumaRowScalar(rgb, yPlane + static_cast<size_t>(y) * width, width);
}

// SSE2: four pixels per 32-bit lane group, each lane holding B, G, R and the
// next byte (multiplied by a zero coefficient).
inline __m128i LoadFourPixels(const uint8_t* p) {
  uint32_t a, b, c, d;
  std::memcpy(&a, p, 4);
  std::memcpy(&b, p + 3, 4);
  std::memcpy(&c, p + 6, 4);
  std::memcpy(&d, p + 9, 4);
  return _mm_setr_epi32(static_cast<int>(a), static_cast<int>(b), static_cast<int>(c), static_cast<int>(d));
}

// Per-pixel dot products of four B, G, R, x pixels (as 16-bit lanes lo: pixels
// 0-1, hi: pixels 2-3) with one coefficient set.
inline __m128i Dot4(__m128i lo, __m128i hi, __m128i coef) {
  __m128 m0 = _mm_castsi128_ps(_mm_madd_epi16(lo, coef));
  __m128 m1 = _mm_castsi128_ps(_mm_madd_epi16(hi, coef));
  __m128i even = _mm_castps_si128(_mm_shuffle_ps(m0, m1, _MM_SHUFFLE(2, 0, 2, 0)));
  __m128i odd = _mm_castps_si128(_mm_shuffle_ps(m0, m1, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm_add_epi32(even, odd);
}

struct Sse2Row {
  __m128i y;  // 8 × i16 luma (already shifted)
  __m128i u;  // 8 × i16 chroma, saturated to 0..255
  __m128i v;
};

inline Sse2Row ConvertEight(const uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i coefY = _mm_setr_epi16(detail::kYb, detail::kYg, detail::kYr, 0, detail::kYb, detail::kYg, detail::kYr, 0);
  const __m128i coefU = _mm_setr_epi16(detail::kUb, detail::kUg, detail::kUr, 0, detail::kUb, detail::kUg, detail::kUr, 0);
  const __m128i coefV = _mm_setr_epi16(detail::kVb, detail::kVg, detail::kVr, 0, detail::kVb, detail::kVg, detail::kVr, 0);
  const __m128i offset = _mm_set1_epi32(128);
  const __m128i max255 = _mm_set1_epi16(255);
  __m128i a = LoadFourPixels(p), b = LoadFourPixels(p + 12);
  __m128i a0 = _mm_unpacklo_epi8(a, zero), a1 = _mm_unpackhi_epi8(a, zero);
  __m128i b0 = _mm_unpacklo_epi8(b, zero), b1 = _mm_unpackhi_epi8(b, zero);
  Sse2Row row;
  row.y = _mm_packs_epi32(_mm_srai_epi32(Dot4(a0, a1, coefY), 15), _mm_srai_epi32(Dot4(b0, b1, coefY), 15));
  __m128i u = _mm_packs_epi32(_mm_add_epi32(_mm_srai_epi32(Dot4(a0, a1, coefU), 15), offset),
                              _mm_add_epi32(_mm_srai_epi32(Dot4(b0, b1, coefU), 15), offset));
  __m128i v = _mm_packs_epi32(_mm_add_epi32(_mm_srai_epi32(Dot4(a0, a1, coefV), 15), offset),
                              _mm_add_epi32(_mm_srai_epi32(Dot4(b0, b1, coefV), 15), offset));
  row.u = _mm_min_epi16(_mm_max_epi16(u, zero), max255);
  row.v = _mm_min_epi16(_mm_max_epi16(v, zero), max255);
  return row;
}

// Four chroma samples from two rows of eight saturated full-resolution samples.
inline void StoreChroma(__m128i top, __m128i bottom, uint8_t* out) {
  __m128i sums = _mm_madd_epi16(_mm_add_epi16(top, bottom), _mm_set1_epi16(1));
  __m128i c = _mm_srai_epi32(sums, 2);
  c = _mm_packs_epi32(c, c);
  c = _mm_packus_epi16(c, c);
  int32_t word = _mm_cvtsi128_si32(c);
  std::memcpy(out, &word, 4);
}

void ConvertRgb24ToYuv420Sse2(uint8_t* picture, const uint8_t* rgb, int width, int height) {
  ForEachRowPair(picture, rgb, width, height,
                 [width](const uint8_t* top, const uint8_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* u,
                         uint8_t* v, bool lastInMemory) {
                   // Each group reads one byte past its 24; the very last group in
                   // memory would read past the frame, so it goes the scalar way.
                   int simdEnd = width & ~7;
                   if (lastInMemory && simdEnd == width && simdEnd > 0) simdEnd -= 8;
                   int x = 0;
                   for (; x < simdEnd; x += 8) {
                     Sse2Row t = ConvertEight(top + 3 * x);
                     Sse2Row b = ConvertEight(bottom + 3 * x);
                     _mm_storel_epi64(reinterpret_cast<__m128i*>(yTop + x), _mm_packus_epi16(t.y, t.y));
                     _mm_storel_epi64(reinterpret_cast<__m128i*>(yBottom + x), _mm_packus_epi16(b.y, b.y));
                     StoreChroma(t.u, b.u, u + x / 2);
                     StoreChroma(t.v, b.v, v + x / 2);
                   }
                   detail::ConvertRowPairScalar(top, bottom, yTop, yBottom, u, v, x, width);
                 });
}

}  // namespace

void ConvertRgb24ToYuv420Scalar(uint8_t* picture, const uint8_t* rgb, int width, int height) {
  ForEachRowPair(picture, rgb, width, height,
                 [width](const uint8_t* top, const uint8_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* u,
                         uint8_t* v, bool) { detail::ConvertRowPairScalar(top, bottom, yTop, yBottom, u, v, 0, width); });
}

Rgb24ToYuv420Fn ConvertRgb24ToYuv420Sse2Version() { return &ConvertRgb24ToYuv420Sse2; }

Rgb24ToYuv420Fn ConvertRgb24ToYuv420Avx2Version() {
  return __builtin_cpu_supports("avx2") ? &detail::ConvertRgb24ToYuv420Avx2 : nullptr;
}

namespace {
Rgb24ToYuv420Fn ChooseRgb24ToYuv420() {
  if (auto f = ConvertRgb24ToYuv420Avx2Version()) return f;
  return ConvertRgb24ToYuv420Sse2Version();
}
}  // namespace

void ConvertRgb24ToYuv420(uint8_t* picture, const uint8_t* rgb, int width, int height) {
  static const Rgb24ToYuv420Fn chosen = ChooseRgb24ToYuv420();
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
