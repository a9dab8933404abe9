// The default intra quantiser matrix of ISO/IEC 11172-2 (2.4.3.2), in raster
// order, and the tables the encoder's reciprocal quantiser derives from it.
#pragma once

#include <cstdint>

namespace vigilorix::codec {

// Row-major 8x8 weights; index 0 is the DC weight.
inline constexpr uint8_t kDefaultIntraMatrix[64] = {8,  16, 19, 22, 26, 27, 29, 34,  //
                                                    16, 16, 22, 24, 27, 29, 34, 37,  //
                                                    19, 22, 26, 27, 29, 34, 34, 38,  //
                                                    22, 22, 26, 27, 29, 34, 37, 40,  //
                                                    22, 26, 27, 29, 32, 35, 40, 48,  //
                                                    26, 27, 29, 32, 35, 40, 48, 58,  //
                                                    26, 27, 29, 34, 38, 46, 56, 69,  //
                                                    27, 29, 35, 38, 46, 56, 69, 83};

namespace intra_matrix_detail {
// Filled by a constexpr constructor, so the three arrays are computed at compile time.
struct Derived {
  uint16_t matrix[64];      // W(i) in 16-bit lanes
  uint16_t reciprocal[64];  // floor(65536 / W(i))
  uint16_t half[64];        // floor(W(i) / 2)
  constexpr Derived() : matrix(), reciprocal(), half() {
    for (int i = 0; i < 64; ++i) {
      matrix[i] = kDefaultIntraMatrix[i];
      // Every weight is at least 8, so the largest quotient is 65536 / 8 = 8192, which fits in 16
      // bits. For W = 83 the quotient is 789.
      reciprocal[i] = static_cast<uint16_t>(65536 / kDefaultIntraMatrix[i]);
      // Integer halving rounds down: W = 19 gives 9.
      half[i] = static_cast<uint16_t>(kDefaultIntraMatrix[i] / 2);
    }
  }
};
// An inline constexpr variable, so one object is shared across all translation units that include
// this header.
inline constexpr Derived kDerived;
}  // namespace intra_matrix_detail

// Named references into kDerived that expose its arrays as plain uint16_t[64], without copying
// them.
inline constexpr const uint16_t (&kDefaultIntraMatrix16)[64] = intra_matrix_detail::kDerived.matrix;
inline constexpr const uint16_t (&kDefaultIntraReciprocal)[64] = intra_matrix_detail::kDerived.reciprocal;
inline constexpr const uint16_t (&kDefaultIntraHalf)[64] = intra_matrix_detail::kDerived.half;

}  // namespace vigilorix::codec
