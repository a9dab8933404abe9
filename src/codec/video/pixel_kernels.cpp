#include "codec/video/pixel_kernels.h"

#include <algorithm>
#include <cstdlib>

#include "codec/video/vlc_tables.h"

namespace vigilorix::codec {
namespace pixel_detail {

// floor(65536 / W(i)) and floor(W(i) / 2) for the default intra matrix.
const uint16_t kIntraReciprocal[64] = {
    8192, 4096, 3449, 2978, 2520, 2427, 2259, 1927, 4096, 4096, 2978, 2730, 2427, 2259, 1927, 1771,
    3449, 2978, 2520, 2427, 2259, 1927, 1927, 1724, 2978, 2978, 2520, 2427, 2259, 1927, 1771, 1638,
    2978, 2520, 2427, 2259, 2048, 1872, 1638, 1365, 2520, 2427, 2259, 2048, 1872, 1638, 1365, 1129,
    2520, 2427, 2259, 1927, 1724, 1424, 1170, 949, 2427, 2259, 1872, 1724, 1424, 1170, 949, 789,
};
const uint16_t kIntraHalf[64] = {
    4, 8, 9, 11, 13, 13, 14, 17, 8, 8, 11, 12, 13, 14, 17, 18,
    9, 11, 13, 13, 14, 17, 17, 19, 11, 11, 13, 13, 14, 17, 18, 20,
    11, 13, 13, 14, 16, 17, 20, 24, 13, 13, 14, 16, 17, 20, 24, 29,
    13, 13, 14, 17, 19, 23, 28, 34, 13, 14, 17, 19, 23, 28, 34, 41,
};

// ISO/IEC 11172-2 default intra quantiser matrix (clause 2.4.3.2).
const uint16_t kIntraMatrix16[64] = {
    8, 16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};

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
    int y = (SatU16(32 * a + kIntraHalf[i]) * kIntraReciprocal[i]) >> 16;
    int l = std::min((SatU16(y + bias) * recip) >> 16, 255);
    level[i] = static_cast<int16_t>(coef[i] < 0 ? -l : l);
  }
}

int QuantNonIntra(const int16_t* coef, int16_t* level, int mquant) {
  const int recip = NonIntraQuantReciprocal(mquant);
  int any = 0;
  for (int i = 0; i < 64; ++i) {
    int a = std::abs(coef[i]);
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
    int m = std::min((a * mquant * vlc::kIntraMatrix[i]) >> 4, 4095);
    coef[i] = Reconstruct(m, level[i] < 0);
  }
}

void DequantNonIntra(const int16_t* level, int16_t* coef, int mquant) {
  const int qs = mquant >> 1;
  for (int i = 0; i < 64; ++i) {
    int a = std::abs(level[i]);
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

}  // namespace


const PixelKernels kScalar{Sad16,         Sse16,          Sums8x8x4,       QuantIntra, QuantNonIntra,
                           DequantIntra,  DequantNonIntra, Sub8,           Add8};

}  // namespace pixel_detail

const PixelKernels& GetPixelKernels(SimdLevel level) {
  if (level > BestSimdLevel()) level = BestSimdLevel();
  switch (level) {
    case SimdLevel::kScalar: return pixel_detail::kScalar;
    case SimdLevel::kSse2: return pixel_detail::kSse2;
    case SimdLevel::kAvx2: return pixel_detail::kAvx2;
  }
  return pixel_detail::kScalar;
}

}  // namespace vigilorix::codec
