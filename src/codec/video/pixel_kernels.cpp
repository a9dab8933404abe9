/*
 * Scalar forms of the encoder's per-block arithmetic, bundled as the kScalar table that the SSE2
 * and AVX2 tables must match bit for bit. The quantisers combine per-mquant reciprocals and a bias
 * from the pixel_detail helpers with per-position tables, and saturate at 65535 wherever a 16-bit
 * SIMD lane would, so every step has an exact lane equivalent. GetPixelKernels passes the
 * requested level through UsableSimdLevel and returns one of the three tables.
 */
#include "codec/video/pixel_kernels.h"

#include <algorithm>
#include <cstdlib>

#include "codec/intra_matrix.h"
#include "codec/video/pixel_kernels_detail.h"

namespace vigilorix::codec {
namespace pixel_detail {

namespace {

int Sad16(const uint8_t* a, int as, const uint8_t* b, int bs) {
  int s = 0;
  for (int y = 0; y < 16; ++y, a += as, b += bs)
    for (int x = 0; x < 16; ++x) s += std::abs(a[x] - b[x]);
  return s;
}

int Sse16(const uint8_t* a, int as, const uint8_t* b, int bs) {
  int s = 0;
  for (int y = 0; y < 16; ++y, a += as, b += bs)
    for (int x = 0; x < 16; ++x) {
      int d = a[x] - b[x];
      s += d * d;
    }
  return s;
}

void Sums8x8x4(const uint8_t* a, int stride, int sum[4], int sumSq[4]) {
  for (int q = 0; q < 4; ++q) {
    // q picks a quarter: q >> 1 chooses the top or bottom eight rows and q & 1 the left or right
    // eight columns, so q = 3 starts at row 8, column 8.
    const uint8_t* p = a + (q >> 1) * 8 * stride + (q & 1) * 8;
    int s = 0, s2 = 0;
    for (int y = 0; y < 8; ++y, p += stride)
      for (int x = 0; x < 8; ++x) {
        s += p[x];
        s2 += p[x] * p[x];
      }
    sum[q] = s;
    sumSq[q] = s2;
  }
}

inline int SatU16(int v) { return std::min(v, 65535); }

void QuantIntra(const int16_t* coef, int16_t* level, int mquant) {
  const int recip = IntraQuantReciprocal(mquant), bias = IntraQuantBias(mquant);
  for (int i = 0; i < 64; ++i) {
    int a = std::abs(coef[i]);
    // |coef| is at most 2048, so 32|coef| leaves 16 bits only at -2048. SatU16 holds it at 65535,
    // as a saturating lane add does, and the >> 16 of the product equals a 16-bit high-half
    // multiply.
    int y = (SatU16(32 * a + kDefaultIntraHalf[i]) * kDefaultIntraReciprocal[i]) >> 16;
    // With mquant 8 the bias is 26 >> 2 = 6 and the reciprocal 4096, so y = 100 gives (106 * 4096)
    // >> 16 = 6; levels are capped at 255.
    int l = std::min((SatU16(y + bias) * recip) >> 16, 255);
    level[i] = static_cast<int16_t>(coef[i] < 0 ? -l : l);
  }
}

int QuantNonIntra(const int16_t* coef, int16_t* level, int mquant) {
  const int recip = NonIntraQuantReciprocal(mquant);
  int any = 0;
  for (int i = 0; i < 64; ++i) {
    int a = std::abs(coef[i]);
    // With mquant 2 the reciprocal is 262143 / 8 = 32767, and coefficient 100 gives (401 * 32767)
    // >> 16 = 200, then >> 2 = 50, about |coef| / mquant.
    int l = std::min(((4 * a + 1) * recip >> 16) >> 2, 255);
    level[i] = static_cast<int16_t>(coef[i] < 0 ? -l : l);
    any |= l;
  }
  return any != 0;
}

// Magnitude m (already limited to 4095) made odd and saturated with its sign.
inline int16_t Reconstruct(int m, bool negative) {
  if (m != 0 && (m & 1) == 0) --m;
  return static_cast<int16_t>(negative ? -std::min(m, 2048) : std::min(m, 2047));
}

void DequantIntra(const int16_t* level, int16_t* coef, int mquant) {
  for (int i = 0; i < 64; ++i) {
    int a = std::abs(level[i]);
    int m = std::min((a * mquant * kDefaultIntraMatrix[i]) >> 4, 4095);
    coef[i] = Reconstruct(m, level[i] < 0);
  }
}

void DequantNonIntra(const int16_t* level, int16_t* coef, int mquant) {
  const int qs = mquant >> 1;
  for (int i = 0; i < 64; ++i) {
    int a = std::abs(level[i]);
    // Zero levels skip the formula because (2*0+1) * qs is not zero. Level 3 with mquant 8 gives
    // qs 4 and 7 * 4 = 28, which Reconstruct makes 27.
    int m = a == 0 ? 0 : std::min((2 * a + 1) * qs, 4095);
    coef[i] = Reconstruct(m, level[i] < 0);
  }
}

void Sub8(const uint8_t* src, int ss, const uint8_t* pred, int ps, int16_t* out) {
  for (int y = 0; y < 8; ++y, src += ss, pred += ps, out += 8)
    for (int x = 0; x < 8; ++x) out[x] = static_cast<int16_t>(src[x] - pred[x]);
}

void Add8(const int16_t* res, const uint8_t* pred, int ps, uint8_t* dst, int ds) {
  for (int y = 0; y < 8; ++y, res += 8, pred += ps, dst += ds)
    for (int x = 0; x < 8; ++x) dst[x] = static_cast<uint8_t>(std::clamp(pred[x] + res[x], 0, 255));
}

void Average16(const uint8_t* a, int as, const uint8_t* b, int bs, uint8_t* out, int os, int rows) {
  for (int y = 0; y < rows; ++y, a += as, b += bs, out += os)
    for (int x = 0; x < 16; ++x) out[x] = static_cast<uint8_t>((a[x] + b[x] + 1) >> 1);
}

uint64_t NonZeroMask(const int16_t* coef) {
  uint64_t mask = 0;
  for (int i = 0; i < 64; ++i)
    if (coef[i] != 0) mask |= uint64_t{1} << i;
  return mask;
}

}  // namespace

// Positional aggregate initialisation, so the order must follow the member order of PixelKernels.
const PixelKernels kScalar{Sad16,           Sse16, Sums8x8x4, QuantIntra, QuantNonIntra, DequantIntra,
                           DequantNonIntra, Sub8,  Add8,      Average16,  NonZeroMask};

}  // namespace pixel_detail

const PixelKernels& GetPixelKernels(SimdLevel level) {
  switch (UsableSimdLevel(level)) {
    case SimdLevel::kScalar: return pixel_detail::kScalar;
    case SimdLevel::kSse2: return pixel_detail::kSse2;
    case SimdLevel::kAvx2: return pixel_detail::kAvx2;
  }
  return pixel_detail::kScalar;
}

}  // namespace vigilorix::codec
