// AVX2 column passes of the block texture: 32 columns per step.
#include <immintrin.h>

#include "capture/block_texture_detail.h"
#include "capture/colour_convert_detail.h"

namespace vigilorix::capture::detail {

namespace {

void ColumnSumsAvx2(const uint8_t* top, int stride, int rows, int columns, uint16_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  int x = 0;
  for (; x + 32 <= columns; x += 32) {
    __m256i lo = zero, hi = zero;
    const uint8_t* p = top + x;
    for (int y = 0; y < rows; ++y, p += stride) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      lo = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(v, zero));
      hi = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(v, zero));
    }
    // unpack works per 128-bit lane: lo holds columns 0-7 | 16-23, hi 8-15 | 24-31.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  ColumnSumsTail(top, stride, rows, x, columns, out);
}

void ColumnDeviationsAvx2(const uint8_t* top, int stride, int rows, int columns, const uint8_t* meanRow,
                          uint16_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  int x = 0;
  for (; x + 32 <= columns; x += 32) {
    __m256i lo = zero, hi = zero;
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(meanRow + x));
    const uint8_t* p = top + x;
    for (int y = 0; y < rows; ++y, p += stride) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      __m256i d = _mm256_or_si256(_mm256_subs_epu8(v, m), _mm256_subs_epu8(m, v));
      lo = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(d, zero));
      hi = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(d, zero));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  ColumnDeviationsTail(top, stride, rows, x, columns, meanRow, out);
}

}  // namespace

bool ComputeBlockTextureAvx2(const uint8_t* luma, int width, int height, int32_t* out) {
  return ComputeBlockTextureByColumns(luma, width, height, out, ColumnSumsAvx2, ColumnDeviationsAvx2);
}

}  // namespace vigilorix::capture::detail
