// AVX2 column passes of the block texture: 32 columns per step, in pairs of
// columns when the block width is even (one multiply-add sums a pair).
#include <immintrin.h>

#include "capture/block_texture_detail.h"
#include "capture/colour_convert_detail.h"

namespace vigilorix::capture::detail {

namespace {

// Sums each of `columns` columns over `rows` rows into a 16-bit total in out[x]. Each step widens
// 32 bytes to 16 bits by unpacking them with zero. Columns past the last full 32 go to
// ColumnSumsTail, so 40 columns make one step for 0..31 and a tail for 32..39.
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
  // The tail starts at the first column the vector loop left out; the 1 is the column width of an
  // output.
  ColumnSumsTail(top, stride, rows, x, columns, 1, out);
}

// Like ColumnSumsAvx2, but each column sums how far its pixels lie below that column's byte in
// meanRow, rather than the pixels themselves.
void ColumnBelowAvx2(const uint8_t* top, int stride, int rows, int columns, const uint8_t* meanRow, uint16_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  int x = 0;
  for (; x + 32 <= columns; x += 32) {
    __m256i lo = zero, hi = zero;
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(meanRow + x));
    const uint8_t* p = top + x;
    for (int y = 0; y < rows; ++y, p += stride) {
      // Unsigned saturating subtraction clamps at 0, so only pixels below the mean add anything.
      // With a mean of 100, a pixel of 90 adds 10 and a pixel of 120 adds 0.
      __m256i d = _mm256_subs_epu8(m, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
      lo = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(d, zero));
      hi = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(d, zero));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 16), _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  ColumnBelowTail(top, stride, rows, x, columns, 1, meanRow, out);
}

// Unaligned load, since `top + x` and the row starts carry no alignment.
inline __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// maddubs multiplies each unsigned byte by a signed 1 and adds neighbours, so one instruction sums
// columns 2k and 2k+1 into one 16-bit lane. 32 columns give 16 pair totals, already in order, so
// no lane permute is needed.
void PairSumsAvx2(const uint8_t* top, int stride, int rows, int columns, uint16_t* out) {
  const __m256i ones = _mm256_set1_epi8(1);
  int x = 0;
  for (; x + 32 <= columns; x += 32) {
    // Two accumulators and four rows a step keep the adds independent.
    __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
    const uint8_t* p = top + x;
    int y = 0;
    // With 10 rows, this loop takes rows 0..7 and the loop after it takes rows 8 and 9.
    for (; y + 4 <= rows; y += 4, p += 4 * stride) {
      a = _mm256_add_epi16(a, _mm256_maddubs_epi16(Load(p), ones));
      b = _mm256_add_epi16(b, _mm256_maddubs_epi16(Load(p + stride), ones));
      a = _mm256_add_epi16(a, _mm256_maddubs_epi16(Load(p + 2 * stride), ones));
      b = _mm256_add_epi16(b, _mm256_maddubs_epi16(Load(p + 3 * stride), ones));
    }
    for (; y < rows; ++y, p += stride) a = _mm256_add_epi16(a, _mm256_maddubs_epi16(Load(p), ones));
    // Each output covers two columns, so the 16 totals of columns x..x+31 start at out[x / 2].
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x / 2), _mm256_add_epi16(a, b));
  }
  // Width 2 makes the tail write pair totals for the columns past the last full 32.
  ColumnSumsTail(top, stride, rows, x, columns, 2, out);
}

// The pair version of ColumnBelowAvx2: the saturated shortfall below meanRow is summed two columns
// per 16-bit lane.
void PairBelowAvx2(const uint8_t* top, int stride, int rows, int columns, const uint8_t* meanRow, uint16_t* out) {
  const __m256i ones = _mm256_set1_epi8(1);
  int x = 0;
  for (; x + 32 <= columns; x += 32) {
    __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
    const __m256i m = Load(meanRow + x);
    const uint8_t* p = top + x;
    int y = 0;
    for (; y + 4 <= rows; y += 4, p += 4 * stride) {
      a = _mm256_add_epi16(a, _mm256_maddubs_epi16(_mm256_subs_epu8(m, Load(p)), ones));
      b = _mm256_add_epi16(b, _mm256_maddubs_epi16(_mm256_subs_epu8(m, Load(p + stride)), ones));
      a = _mm256_add_epi16(a, _mm256_maddubs_epi16(_mm256_subs_epu8(m, Load(p + 2 * stride)), ones));
      b = _mm256_add_epi16(b, _mm256_maddubs_epi16(_mm256_subs_epu8(m, Load(p + 3 * stride)), ones));
    }
    for (; y < rows; ++y, p += stride)
      a = _mm256_add_epi16(a, _mm256_maddubs_epi16(_mm256_subs_epu8(m, Load(p)), ones));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x / 2), _mm256_add_epi16(a, b));
  }
  ColumnBelowTail(top, stride, rows, x, columns, 2, meanRow, out);
}

}  // namespace

// Bundles both column widths with their row limits; ComputeBlockTextureByColumns does the block
// arithmetic with them.
bool ComputeBlockTextureAvx2(const uint8_t* luma, int width, int height, int32_t* out) {
  // Pair totals reach 510 a row: 128 rows fit in 16 bits; single columns 257.
  const ColumnKernels single{1, 257, ColumnSumsAvx2, ColumnBelowAvx2};
  const ColumnKernels paired{2, 128, PairSumsAvx2, PairBelowAvx2};
  return ComputeBlockTextureByColumns(luma, width, height, out, single, paired);
}

}  // namespace vigilorix::capture::detail
