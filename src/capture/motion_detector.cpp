/*
 * Measures the texture of a luma plane over a fixed grid of blocks and decides motion by counting
 * watched blocks whose texture changed since the last call. A block's texture is the truncated
 * mean absolute deviation of its samples from their truncated mean. The scalar version is the
 * reference. The column-kernel path (SSE2 here, AVX2 elsewhere) reaches the same integers by
 * another identity. ComputeBlockTexture picks one version on its first call. DetectMotion replaces
 * state.referenceBlocks on every measured frame, so each picture is compared with the one measured
 * before it.
 */
#include "capture/motion_detector.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "capture/block_texture_detail.h"
#include "capture/colour_convert_detail.h"

namespace vigilorix::capture {

namespace detail {

bool ComputeBlockTextureScalar(const uint8_t* luma, int width, int height, int32_t* out) {
  // Blocks cover only width/kGridColumns × kGridColumns columns and the matching rows; the
  // leftover right and bottom edges are ignored, and a picture smaller than the grid gives false
  // with out untouched.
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
  // Truncating mean: the deviation pass measures against this integer, not the exact average.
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
  // Example: a block of two samples 10 and 20 has sum 30, mean 15, deviation 5 + 5 = 10, so its
  // texture is 10 / 2 = 5.
  for (int b = 0; b < kGridBlocks; ++b) out[b] = static_cast<int32_t>(dev[b] / area);
  return true;
}

namespace {

// floor(x / d) for x < 2^26 and d < 2^17 by a multiplication: (x + ½)/d lies
// at least 1/(2d) from any integer, far more than the rounding error of the
// product, so truncation gives the exact quotient.
inline uint32_t DivideExactly(uint32_t x, double inverse) {
  return static_cast<uint32_t>((static_cast<double>(x) + 0.5) * inverse);
}

// Adds eight 16-bit totals into four 32-bit sums.
inline __m128i AddWidened(__m128i acc, __m128i x) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_add_epi32(acc, _mm_add_epi32(_mm_unpacklo_epi16(x, zero), _mm_unpackhi_epi16(x, zero)));
}

// Sums each run of `perBlock` totals into one block value (16 of them), eight
// totals a load; a run's last load is masked to the run. Reads up to seven
// totals past the last run: the caller zeroes them.
void SumPerBlock(const uint16_t* totals, int perBlock, uint32_t* out) {
  const int full = perBlock / 8, rest = perBlock % 8;
  const __m128i keep =
      _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<int16_t>(rest)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
  for (int c = 0; c < kGridColumns; c += 4) {
    __m128i acc[4];
    for (int k = 0; k < 4; ++k) {
      const uint16_t* p = totals + (c + k) * perBlock;
      __m128i a = _mm_setzero_si128();
      for (int j = 0; j < full; ++j, p += 8) a = AddWidened(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
      if (rest) a = AddWidened(a, _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), keep));
      acc[k] = a;
    }
    // Transpose-add: lane k of the result is the total of acc[k].
    __m128i t0 = _mm_add_epi32(_mm_unpacklo_epi32(acc[0], acc[1]), _mm_unpackhi_epi32(acc[0], acc[1]));
    __m128i t1 = _mm_add_epi32(_mm_unpacklo_epi32(acc[2], acc[3]), _mm_unpackhi_epi32(acc[2], acc[3]));
    __m128i sums = _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c), sums);
  }
}

}  // namespace

bool ComputeBlockTextureByColumns(const uint8_t* luma, int width, int height, int32_t* out, const ColumnKernels& single,
                                  const ColumnKernels& paired) {
  const int blockWidth = width / kGridColumns, blockHeight = height / kGridRows;
  if (blockWidth <= 0 || blockHeight <= 0) return false;
  const int used = blockWidth * kGridColumns;
  // Paired kernels need an even block width and a block short enough for their totals; otherwise
  // single kernels are used, and whatever neither fits goes to the scalar version.
  const ColumnKernels& k = (blockWidth % 2 == 0 && blockHeight <= paired.maxRows) ? paired : single;
  if (used > kMaxColumnWidth || blockHeight > k.maxRows) return ComputeBlockTextureScalar(luma, width, height, out);
  // Eight spare totals, zeroed, for SumPerBlock's last load.
  alignas(32) uint16_t totals[kMaxColumnWidth + 8];
  // Room for the last block's 16-byte fill to run past its end.
  alignas(32) uint8_t meanRow[kMaxColumnWidth + 16];
  // Each total covers k.unit columns of one block row, so a block is perBlock consecutive totals.
  const int perBlock = blockWidth / k.unit;
  const uint32_t area = static_cast<uint32_t>(blockWidth) * blockHeight;
  // Keeps DivideExactly's bounds: sums stay below 255 · area < 2^25, within the 2^26 it needs.
  static_assert(kMaxColumnWidth / kGridColumns * 257 < (1 << 17), "block area below 2^17");
  const double inverse = 1.0 / area;
  const int runs = perBlock * kGridColumns;
  for (int r = 0; r < kGridRows; ++r) {
    const uint8_t* top = luma + static_cast<size_t>(r) * blockHeight * width;
    k.sums(top, width, blockHeight, used, totals);
    // Zeroes the eight totals SumPerBlock may read past the last run, so they add nothing.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(totals + runs), _mm_setzero_si128());
    uint32_t sum[kGridColumns], mean[kGridColumns];
    SumPerBlock(totals, perBlock, sum);
    for (int c = 0; c < kGridColumns; ++c) {
      mean[c] = DivideExactly(sum[c], inverse);
      // Fill in order, so each block's overrun is overwritten by the next block.
      const __m128i m = _mm_set1_epi8(static_cast<char>(mean[c]));
      uint8_t* fill = meanRow + c * blockWidth;
      for (int i = 0; i < blockWidth; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(fill + i), m);
    }
    // Totals now hold, per column, the sum of max(0, mean − sample), the parts below the mean.
    k.below(top, width, blockHeight, used, meanRow, totals);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(totals + runs), _mm_setzero_si128());
    uint32_t below[kGridColumns];
    SumPerBlock(totals, perBlock, below);
    for (int c = 0; c < kGridColumns; ++c) {
      // Sum of |p − m| equals (sum − m·area) + 2·below; the first term is never negative because m
      // is the floor of sum/area. With samples 10 and 20: 30 − 30 + 2·5 = 10, as in the scalar
      // version.
      const uint32_t dev = sum[c] - mean[c] * area + 2 * below[c];
      out[r * kGridColumns + c] = static_cast<int32_t>(DivideExactly(dev, inverse));
    }
  }
  return true;
}

}  // namespace detail

namespace {

// Sixteen columns per step, each summed down `rows` rows in its own 16-bit lane; columns left over
// from x onward go to ColumnSumsTail.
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
    // An aligned load: x is a multiple of 16 and meanRow is 32-byte aligned.
    const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(meanRow + x));
    const uint8_t* p = top + x;
    for (int y = 0; y < rows; ++y, p += stride) {
      // Saturating subtraction gives max(0, mean − sample) per byte, the "below" part of the
      // deviation.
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
  // SSE2 has only single-column kernels, so both choices are the same.
  return detail::ComputeBlockTextureByColumns(luma, width, height, out, single, single);
}

}  // namespace

// Each level's table is built once; the level asked for is first passed through UsableSimdLevel.
const BlockTextureKernels& GetBlockTextureKernels(SimdLevel level) {
  static const BlockTextureKernels scalar{detail::ComputeBlockTextureScalar};
  static const BlockTextureKernels sse2{ComputeBlockTextureSse2};
  static const BlockTextureKernels avx2{detail::ComputeBlockTextureAvx2};
  switch (UsableSimdLevel(level)) {
    case SimdLevel::kScalar: return scalar;
    case SimdLevel::kSse2: return sse2;
    case SimdLevel::kAvx2: return avx2;
  }
  // Reached only if the level matches none of the cases.
  return scalar;
}

bool ComputeBlockTexture(const uint8_t* luma, int width, int height, int32_t* out) {
  // Chosen once, on the first call, from BestSimdLevel; later calls reuse that function.
  static const BlockTextureFn chosen = GetBlockTextureKernels(BestSimdLevel()).compute;
  return chosen(luma, width, height, out);
}

// Sensitivities 0 and 1 need a fixed count of changed blocks, 2 to 5 a growing share of the grid
// (n/24 up to n/8); any other value never means motion.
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

// The smallest changed-block count that counts as motion, e.g. 7 for sensitivity 1; −1 for a
// sensitivity that never reports motion.
int MotionThreshold(int sensitivity) {
  for (int changed = 0; changed <= kGridBlocks; ++changed)
    if (ChangedBlocksMeanMotion(changed, sensitivity)) return changed;
  return -1;
}

int CountChangedBlocks(const int32_t* reference, const int32_t* blocks, const std::bitset<kGridBlocks>& watched) {
  int changed = 0;
  for (int b = 0; b < kGridBlocks; ++b)
    if (watched[b] && std::abs(reference[b] - blocks[b]) >= 2) ++changed;
  return changed;
}

bool DetectMotion(SurveillanceState& state, const uint8_t* picture, int sensitivity) {
  // With motionMode 0 every picture counts as motion, and the reference is neither measured nor
  // updated.
  if (state.motionMode == 0) return true;
  int32_t blocks[kGridBlocks];
  // A picture smaller than the grid reports no motion and keeps the old reference.
  if (!ComputeBlockTexture(picture, state.frameWidth, state.frameHeight, blocks)) return false;
  const int changed = CountChangedBlocks(state.referenceBlocks.data(), blocks, state.watchedBlocks);
  // changedBlocksPeak only grows here; nothing in this function lowers it.
  state.changedBlocksPeak = std::max(state.changedBlocksPeak, changed);
  // The reference becomes this picture, so the next call compares consecutive pictures, not a
  // fixed background.
  std::copy(blocks, blocks + kGridBlocks, state.referenceBlocks.begin());
  return ChangedBlocksMeanMotion(changed, sensitivity);
}

}  // namespace vigilorix::capture
