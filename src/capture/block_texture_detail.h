// Internal to capture/: the block texture computed a block row at a time from
// 16-bit column totals, so that the SIMD versions only add rows vertically.
// The deviation pass needs only the samples below the block mean:
//   Σ|x − m| = (Σx − m·n) + 2·Σ max(m − x, 0),
// which is one saturating subtraction per sample.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace vigilorix::capture::detail {

constexpr int kMaxColumnWidth = 4096;

// Column totals over `rows` rows for columns [0, columns), in units of one or
// two neighbouring columns (out gets columns / unit entries).
using ColumnSumsFn = void (*)(const uint8_t* top, int stride, int rows, int columns, uint16_t* out);
// The same for max(meanRow[x] − sample, 0).
using ColumnBelowFn = void (*)(const uint8_t* top, int stride, int rows, int columns, const uint8_t* meanRow,
                               uint16_t* out);

struct ColumnKernels {
  int unit = 1;     // columns per total
  int maxRows = 0;  // most rows whose totals still fit in 16 bits
  ColumnSumsFn sums = nullptr;
  ColumnBelowFn below = nullptr;
};

bool ComputeBlockTextureScalar(const uint8_t* luma, int width, int height, int32_t* out);

// Uses `paired` (unit 2) when the block width is even and `single` otherwise;
// falls back to the scalar version where neither fits.
bool ComputeBlockTextureByColumns(const uint8_t* luma, int width, int height, int32_t* out, const ColumnKernels& single,
                                  const ColumnKernels& paired);

inline void ColumnSumsTail(const uint8_t* top, int stride, int rows, int from, int columns, int unit, uint16_t* out) {
  for (int x = from; x < columns; x += unit) {
    uint32_t s = 0;
    for (int y = 0; y < rows; ++y)
      for (int i = 0; i < unit; ++i) s += top[static_cast<size_t>(y) * stride + x + i];
    out[x / unit] = static_cast<uint16_t>(s);
  }
}

inline void ColumnBelowTail(const uint8_t* top, int stride, int rows, int from, int columns, int unit,
                            const uint8_t* meanRow, uint16_t* out) {
  for (int x = from; x < columns; x += unit) {
    uint32_t s = 0;
    for (int y = 0; y < rows; ++y)
      for (int i = 0; i < unit; ++i) {
        int d = meanRow[x + i] - top[static_cast<size_t>(y) * stride + x + i];
        s += d > 0 ? static_cast<uint32_t>(d) : 0;
      }
    out[x / unit] = static_cast<uint16_t>(s);
  }
}

}  // namespace vigilorix::capture::detail
