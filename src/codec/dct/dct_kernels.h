// Batch DCT kernels behind ForwardDct/InverseDct, one table per instruction
// set. All tables compute bit-identical results (the SIMD versions are exact
// twins of the scalar code), so an encoder may pick any of them.
#pragma once

#include <cstdint>

namespace vigilorix::codec {

enum class SimdLevel { kScalar = 0, kSse2 = 1, kAvx2 = 2 };

struct DctKernels {
  // Each transforms `count` consecutive 8x8 blocks (64 int16 each) in place.
  void (*forward)(int16_t* blocks, int count);
  void (*inverse)(int16_t* blocks, int count);
};

// The best level this CPU runs (AVX2 when present, else SSE2).
SimdLevel BestSimdLevel();
// The kernels of a level; a level the CPU lacks falls back to the best one it has.
const DctKernels& GetDctKernels(SimdLevel level);

// The value every sample of InverseDct takes for a block whose only non-zero
// coefficient is the DC `dc`: the same arithmetic as the full transform.
int16_t InverseDctDcOnly(int dc);

// Fixed-point layout shared by every implementation.
namespace dct_detail {
// kMatrix[x][u] = round(2^15 * C(u)/2 * cos((2x+1) u pi / 16)), x < 4.
extern const int16_t kMatrix[4][8];
constexpr int kConstBits = 15;
constexpr int kInverseFracBits = 3;   // fraction bits kept between the passes
constexpr int kForwardFracBits = 4;
void ForwardScalar(int16_t* blocks, int count);
void InverseScalar(int16_t* blocks, int count);
void ForwardSse2(int16_t* blocks, int count);
void InverseSse2(int16_t* blocks, int count);
void ForwardAvx2(int16_t* blocks, int count);
void InverseAvx2(int16_t* blocks, int count);
}  // namespace dct_detail

}  // namespace vigilorix::codec
