// Internal to codec/dct: the fixed-point layout every DCT implementation
// shares, and the per-instruction-set entry points behind GetDctKernels.
#pragma once

#include <cstdint>

namespace vigilorix::codec::dct_detail {

// kMatrix[x][u] = round(2^15 * C(u)/2 * cos((2x+1) u pi / 16)), x < 4.
extern const int16_t kMatrix[4][8];
constexpr int kConstBits = 15;
constexpr int kInverseFracBits = 3;  // fraction bits kept between the passes
constexpr int kForwardFracBits = 4;
void ForwardScalar(int16_t* blocks, int count);
void InverseScalar(int16_t* blocks, int count);
void ForwardSse2(int16_t* blocks, int count);
void InverseSse2(int16_t* blocks, int count);
void ForwardAvx2(int16_t* blocks, int count);
void InverseAvx2(int16_t* blocks, int count);

}  // namespace vigilorix::codec::dct_detail
