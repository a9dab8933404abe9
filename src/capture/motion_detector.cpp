#include "capture/motion_detector.h"

#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

#include "capture/block_texture_detail.h"
#include "capture/colour_convert_detail.h"

namespace vigilorix::capture {

bool ComputeBlockTextureScalar(const uint8_t* luma, int width, int height, int32_t* out) {
  const int blockWidth = width / kGridColumns, blockHeight = height / kGridRows;
  if (blockWidth <= 0 || blockHeight <= 0) return false;
  uint32_t sum[kGridBlocks] = {};
  uint32_t dev[kGridBlocks] = {};
  const int rows = kGridRows * blockHeight;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* line = luma + static_cast<size_t>(y) * width;
    uint32_t* blockRow = sum + (y / blockHeight) * kGridColumns;
    for (int c = 0; c < kGridColumns; ++c) {
      const uint8_t* p = line + c * blockWidth;
      uint32_t s = 0;
      for (int i = 0; i < blockWidth; ++i) s += p[i];
      blockRow[c] += s;
    }
  }
  const uint32_t area = static_cast<uint32_t>(blockWidth) * blockHeight;
  uint32_t mean[kGridBlocks];
  for (int b = 0; b < kGridBlocks; ++b) mean[b] = sum[b] / area;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* line = luma + static_cast<size_t>(y) * width;
    const int rowBase = (y / blockHeight) * kGridColumns;
    for (int c = 0; c < kGridColumns; ++c) {
      const uint8_t* p = line + c * blockWidth;
      const int m = static_cast<int>(mean[rowBase + c]);
      uint32_t d = 0;
      for (int i = 0; i < blockWidth; ++i) d += static_cast<uint32_t>(std::abs(p[i] - m));
      dev[rowBase + c] += d;
    }
  }
  for (int b = 0; b < kGridBlocks; ++b) out[b] = static_cast<int32_t>(dev[b] / area);
  return true;
}

namespace detail {

bool ComputeBlockTextureByColumns(const uint8_t* luma, int width, int height, int32_t* out,
                                  const ColumnKernels& single, const ColumnKernels& paired) {
  const int blockWidth = width / kGridColumns, blockHeight = height / kGridRows;
  if (blockWidth <= 0 || blockHeight <= 0) return false;
  const int used = blockWidth * kGridColumns;
  const ColumnKernels& k = (blockWidth % 2 == 0 && blockHeight <= paired.maxRows) ? paired : single;
  if (used > kMaxColumnWidth || blockHeight > k.maxRows) return ComputeBlockTextureScalar(luma, width, height, out);
  alignas(32) uint16_t totals[kMaxColumnWidth];
  alignas(32) uint8_t meanRow[kMaxColumnWidth];
  const int perBlock = blockWidth / k.unit;
  const uint32_t area = static_cast<uint32_t>(blockWidth) * blockHeight;
  for (int r = 0; r < kGridRows; ++r) {
    const uint8_t* top = luma + static_cast<size_t>(r) * blockHeight * width;
    k.sums(top, width, blockHeight, used, totals);
    uint32_t sum[kGridColumns], mean[kGridColumns];
    for (int c = 0; c < kGridColumns; ++c) {
      uint32_t s = 0;
      for (int i = 0; i < perBlock; ++i) s += totals[c * perBlock + i];
      sum[c] = s;
      mean[c] = s / area;
      std::memset(meanRow + c * blockWidth, static_cast<int>(mean[c]), blockWidth);
    }
    k.below(top, width, blockHeight, used, meanRow, totals);
    for (int c = 0; c < kGridColumns; ++c) {
      uint32_t below = 0;
      for (int i = 0; i < perBlock; ++i) below += totals[c * perBlock + i];
      const uint32_t dev = sum[c] - mean[c] * area + 2 * below;
      out[r * kGridColumns + c] = static_cast<int32_t>(dev / area);
    }
  }
  return true;
}

}  // namespace detail

namespace {

void ColumnSumsSse2(const uint8_t* top, int stride, int rows, int columns, uint16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 16 <= columns; x += 16) {
    __m128i lo = zero, hi = zero;
    const uint8_t* p = top + x;
    for (int y = 0; y < rows; ++y, p += stride) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
      hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8), hi);
  }
  detail::ColumnSumsTail(top, stride, rows, x, columns, 1, out);
}

void ColumnBelowSse2(const uint8_t* top, int stride, int rows, int columns, const uint8_t* meanRow, uint16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 16 <= columns; x += 16) {
    __m128i lo = zero, hi = zero;
    const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(meanRow + x));
    const uint8_t* p = top + x;
    for (int y = 0; y < rows; ++y, p += stride) {
      __m128i d = _mm_subs_epu8(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(d, zero));
      hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(d, zero));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8), hi);
  }
  detail::ColumnBelowTail(top, stride, rows, x, columns, 1, meanRow, out);
}

bool ComputeBlockTextureSse2(const uint8_t* luma, int width, int height, int32_t* out) {
  // Sixteen-bit totals of single columns: up to 257 rows of 255.
  const detail::ColumnKernels single{1, 257, ColumnSumsSse2, ColumnBelowSse2};
  return detail::ComputeBlockTextureByColumns(luma, width, height, out, single, single);
}

BlockTextureFn ChooseBlockTexture() {
  if (auto f = ComputeBlockTextureAvx2Version()) return f;
  return ComputeBlockTextureSse2Version();
}

}  // namespace

BlockTextureFn ComputeBlockTextureSse2Version() { return &ComputeBlockTextureSse2; }
BlockTextureFn ComputeBlockTextureAvx2Version() {
  return __builtin_cpu_supports("avx2") ? &detail::ComputeBlockTextureAvx2 : nullptr;
}

bool ComputeBlockTexture(const uint8_t* luma, int width, int height, int32_t* out) {
  static const BlockTextureFn chosen = ChooseBlockTexture();
  return chosen(luma, width, height, out);
}

bool ChangedBlocksMeanMotion(int changed, int sensitivity) {
  constexpr int n = kGridBlocks;
  switch (sensitivity) {
    case 0: return changed >= 4;
    case 1: return changed >= 7;
    case 2: return changed > n / 24;
    case 3: return changed > n / 12;
    case 4: return changed > n / 10;
    case 5: return changed > n / 8;
    default: return false;
  }
}

bool DetectMotion(SurveillanceState& state, const uint8_t* picture, int sensitivity) {
  if (state.motionMode == 0) return true;
  int32_t blocks[kGridBlocks];
  if (!ComputeBlockTexture(picture, state.frameWidth, state.frameHeight, blocks)) return false;
  int changed = 0;
  for (int b = 0; b < kGridBlocks; ++b)
    if (std::abs(state.referenceBlocks[b] - blocks[b]) >= 2) ++changed;
  std::copy(blocks, blocks + kGridBlocks, state.referenceBlocks.begin());
  return ChangedBlocksMeanMotion(changed, sensitivity);
}

}  // namespace vigilorix::capture
