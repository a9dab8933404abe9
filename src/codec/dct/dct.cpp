/*
 * Holds the scalar fixed-point 8 x 8 DCT pair, the coefficient matrix every variant shares,
 * per-level kernel lookup, a DC-only shortcut and the single-block entry points. Each transform
 * runs a 1-D pass down the columns into a scratch block, then along the rows back into place,
 * keeping 3 (inverse) or 4 (forward) fraction bits between the passes, and clamps at the end.
 */
#include "codec/dct/dct.h"

#include <algorithm>

#include "codec/dct/dct_detail.h"
#include "codec/dct/dct_kernels.h"

namespace vigilorix::codec {
namespace dct_detail {

// Only x = 0..3 is stored. Cosines at 7 - x equal those at x with the sign of (-1)^u, which is why
// the passes pair out[x] with out[7 - x] and split even and odd u. Example: 11585 = round(2^15 *
// cos(pi/4) / 2).
const int16_t kMatrix[4][8] = {
    {11585, 16069, 15137, 13623, 11585, 9102, 6270, 3196},
    {11585, 13623, 6270, -3196, -11585, -16069, -15137, -9102},
    {11585, 9102, -6270, -16069, -11585, 3196, 15137, 13623},
    {11585, 3196, -15137, -9102, 11585, 13623, -6270, -16069},
};

namespace {

// The scalar code mirrors the packed arithmetic exactly: 16x16-bit products
// summed in wrapping 32-bit lanes, arithmetic shifts, saturating packs to 16
// bits and wrapping 16-bit adds. That is what makes SIMD and scalar encoders
// produce identical streams.
inline uint32_t Mul(int a, int b) { return static_cast<uint32_t>(a * b); }
// Like packs_epi32, this saturates to 16 bits instead of wrapping.
inline int16_t Sat16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }
// Reads the wrapped unsigned sum as signed and shifts arithmetically, as srai_epi32 does.
inline int32_t Shift(uint32_t v, int shift) { return static_cast<int32_t>(v) >> shift; }
// Keeps the low 16 bits, as the packed 16-bit add and subtract do.
inline int16_t Wrap16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// One inverse 1-D pass down the columns of `in` (stride `is`), result into
// `out` (stride `os`), rounding away `shift` bits.
void InversePass(const int16_t* in, int is, int16_t* out, int os, int shift) {
  // Adding half the dropped weight rounds to nearest, with ties toward plus infinity. The shifts
  // used are 12 and 18 for the inverse and 11 and 19 for the forward, so shift is never 0.
  const uint32_t round = 1u << (shift - 1);
  for (int x = 0; x < 4; ++x) {
    const int16_t* k = kMatrix[x];
    // Even coefficients multiply k[0,2,4,6] and odd ones k[1,3,5,7]. Their sum gives out[x], and
    // their difference gives out[7 - x].
    uint32_t even = Mul(in[0], k[0]) + Mul(in[2 * is], k[2]) + Mul(in[4 * is], k[4]) + Mul(in[6 * is], k[6]);
    uint32_t odd = Mul(in[1 * is], k[1]) + Mul(in[3 * is], k[3]) + Mul(in[5 * is], k[5]) + Mul(in[7 * is], k[7]);
    out[x * os] = Sat16(Shift(even + odd + round, shift));
    out[(7 - x) * os] = Sat16(Shift(even - odd + round, shift));
  }
}

void ForwardPass(const int16_t* in, int is, int16_t* out, int os, int shift) {
  const uint32_t round = 1u << (shift - 1);
  int16_t s[4], d[4];
  for (int x = 0; x < 4; ++x) {
    // Sums feed the even outputs u and differences the odd ones, both wrapped to 16 bits as
    // Add16/Sub16 do.
    s[x] = Wrap16(in[x * is] + in[(7 - x) * is]);
    d[x] = Wrap16(in[x * is] - in[(7 - x) * is]);
  }
  for (int u = 0; u < 8; ++u) {
    const int16_t* v = (u & 1) ? d : s;
    uint32_t acc =
        Mul(v[0], kMatrix[0][u]) + Mul(v[1], kMatrix[1][u]) + Mul(v[2], kMatrix[2][u]) + Mul(v[3], kMatrix[3][u]);
    out[u * os] = Sat16(Shift(acc + round, shift));
  }
}

}  // namespace

void InverseScalar(int16_t* blocks, int count) {
  for (int b = 0; b < count; ++b) {
    int16_t* block = blocks + 64 * b;
    int16_t tmp[64];
    // Stride 8 walks column c. The first pass keeps 3 fraction bits (shift 12), and the row pass
    // removes them along with the matrix's 2^15 (shift 18).
    for (int c = 0; c < 8; ++c) InversePass(block + c, 8, tmp + c, 8, kConstBits - kInverseFracBits);
    for (int r = 0; r < 8; ++r) InversePass(tmp + 8 * r, 1, block + 8 * r, 1, kConstBits + kInverseFracBits);
    // The 16-bit results are saturated to the decoder's -256..255 sample range.
    for (int i = 0; i < 64; ++i) block[i] = std::clamp<int16_t>(block[i], -256, 255);
  }
}

void ForwardScalar(int16_t* blocks, int count) {
  for (int b = 0; b < count; ++b) {
    int16_t* block = blocks + 64 * b;
    int16_t tmp[64];
    for (int c = 0; c < 8; ++c) ForwardPass(block + c, 8, tmp + c, 8, kConstBits - kForwardFracBits);
    for (int r = 0; r < 8; ++r) ForwardPass(tmp + 8 * r, 1, block + 8 * r, 1, kConstBits + kForwardFracBits);
    for (int i = 0; i < 64; ++i) block[i] = std::clamp<int16_t>(block[i], -2048, 2047);
  }
}

}  // namespace dct_detail

using namespace dct_detail;

const DctKernels& GetDctKernels(SimdLevel level) {
  static const DctKernels scalar{ForwardScalar, InverseScalar};
  static const DctKernels sse2{ForwardSse2, InverseSse2};
  static const DctKernels avx2{ForwardAvx2, InverseAvx2};
  switch (UsableSimdLevel(level)) {
    case SimdLevel::kScalar: return scalar;
    case SimdLevel::kSse2: return sse2;
    case SimdLevel::kAvx2: return avx2;
  }
  // Reached only for a value outside the three enumerators.
  return scalar;
}

// With only DC set, the column pass gives one equal value down column 0 and zeros elsewhere. The
// row pass then gives every sample the same value. Example: dc 8 gives (8 * 11585 + 2048) >> 12 =
// 23, then (23 * 11585 + 2^17) >> 18 = 1.
int16_t InverseDctDcOnly(int dc) {
  auto pass = [](int v, int shift) {
    uint32_t acc = static_cast<uint32_t>(v * kMatrix[0][0]) + (1u << (shift - 1));
    return std::clamp<int32_t>(static_cast<int32_t>(acc) >> shift, -32768, 32767);
  };
  // dc is first truncated to 16 bits, as it would be when stored in a block.
  int v = pass(pass(static_cast<int16_t>(dc), kConstBits - kInverseFracBits), kConstBits + kInverseFracBits);
  return static_cast<int16_t>(std::clamp(v, -256, 255));
}

namespace {
const DctKernels& Chosen() {
  // The table is looked up for BestSimdLevel on the first call and then reused.
  static const DctKernels& kernels = GetDctKernels(BestSimdLevel());
  return kernels;
}
}  // namespace

// A single block: under AVX2 it takes the SSE2 path for the unpaired block.
void ForwardDct(int16_t block[64]) { Chosen().forward(block, 1); }
void InverseDct(int16_t block[64]) { Chosen().inverse(block, 1); }

}  // namespace vigilorix::codec
