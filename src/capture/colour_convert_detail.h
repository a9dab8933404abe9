// Internal to capture/: the per-pixel formulas shared by every version of the
// colour converters, so that the SIMD versions have one reference to match.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vigilorix::capture::detail {

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// 15-bit fixed point: 0.299, 0.587, 0.114 for luma; 0.492·(B−Y) and 0.877·(R−Y) for chroma.
constexpr int kYr = 9798, kYg = 19235, kYb = 3736;
constexpr int kUr = -4784, kUg = -9437, kUb = 14221;
constexpr int kVr = 20218, kVg = -16941, kVb = -3277;

inline int LumaOf(int r, int g, int b) { return Clamp255((kYr * r + kYg * g + kYb * b) >> 15); }
inline int ChromaUOf(int r, int g, int b) { return Clamp255(((kUr * r + kUg * g + kUb * b) >> 15) + 128); }
inline int ChromaVOf(int r, int g, int b) { return Clamp255(((kVr * r + kVg * g + kVb * b) >> 15) + 128); }

// One 2 × 2 block: `top` and `bottom` point at the B of the block's left pixel
// in the upper and lower picture rows.
inline void ConvertBlock2x2(const uint8_t* top, const uint8_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* u,
                            uint8_t* v) {
  int su = 0, sv = 0;
  const uint8_t* rows[2] = {top, bottom};
  uint8_t* ys[2] = {yTop, yBottom};
  for (int r = 0; r < 2; ++r) {
    for (int i = 0; i < 2; ++i) {
      const uint8_t* p = rows[r] + 3 * i;
      int b = p[0], g = p[1], red = p[2];
      ys[r][i] = static_cast<uint8_t>(LumaOf(red, g, b));
      su += ChromaUOf(red, g, b);
      sv += ChromaVOf(red, g, b);
    }
  }
  *u = static_cast<uint8_t>(Clamp255(su >> 2));
  *v = static_cast<uint8_t>(Clamp255(sv >> 2));
}

// Converts columns [fromX, width) of one pair of picture rows with the scalar
// formulas (the tails of the SIMD versions; fromX even).
void ConvertRowPairScalar(const uint8_t* top, const uint8_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* u,
                          uint8_t* v, int fromX, int width);
// A last picture row without a partner (odd heights): luma only.
void ConvertLumaRowScalar(const uint8_t* row, uint8_t* y, int width);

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
         uPlane + static_cast<size_t>(y / 2) * chromaWidth, vPlane + static_cast<size_t>(y / 2) * chromaWidth);
  }
  if (y < height) ConvertLumaRowScalar(rgb, yPlane + static_cast<size_t>(y) * width, width);
}

void ConvertRgb24ToYuv420Avx2(uint8_t* picture, const uint8_t* rgb, int width, int height);

bool ComputeBlockTextureAvx2(const uint8_t* luma, int width, int height, int32_t* out);

}  // namespace vigilorix::capture::detail
