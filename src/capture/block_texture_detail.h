// Internal to capture/: the block texture computed a block row at a time from
// 16-bit column totals, so that the SIMD versions only add rows vertically.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace vigilorix::capture::detail {

// Column totals stay within 16 bits: at most 257 rows of 255.
constexpr int kMaxColumnRows = 257;
constexpr int kMaxColumnWidth = 4096;

// out[x] = sum of `rows` samples of column x, for x in [0, columns).
using ColumnSumsFn = void (*)(const uint8_t* top, int stride, int rows, int columns, uint16_t* out);
// out[x] = sum over the rows of |sample − meanRow[x]|.
using ColumnDeviationsFn = void (*)(const uint8_t* top, int stride, int rows, int columns, const uint8_t* meanRow,
                                    uint16_t* out);

bool ComputeBlockTextureByColumns(const uint8_t* luma, int width, int height, int32_t* out, ColumnSumsFn sums,
                                  ColumnDeviationsFn deviations);

inline void ColumnSumsTail(const uint8_t* top, int stride, int rows, int from, int columns, uint16_t* out) {
  for (int x = from; x < columns; ++x) {
    uint32_t s = 0;
    for (int y = 0; y < rows; ++y) s += top[static_cast<size_t>(y) * stride + x];
    out[x] = static_cast<uint16_t>(s);
  }
}

inline void ColumnDeviationsTail(const uint8_t* top, int stride, int rows, int from, int columns,
                                 const uint8_t* meanRow, uint16_t* out) {
  for (int x = from; x < columns; ++x) {
    uint32_t s = 0;
    for (int y = 0; y < rows; ++y) s += static_cast<uint32_t>(std::abs(top[static_cast<size_t>(y) * stride + x] - meanRow[x]));
    out[x] = static_cast<uint16_t>(s);
  }
}

}  // namespace vigilorix::capture::detail
