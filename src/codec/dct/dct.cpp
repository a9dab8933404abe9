#include "codec/dct/dct.h"

#include <array>
#include <cmath>

namespace vigilorix::codec {
namespace {

// c[u][x] = C(u)/2 * cos((2x+1)u*pi/16)
struct Basis {
  std::array<std::array<double, 8>, 8> c{};
  Basis() {
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x)
        c[u][x] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16.0);
  }
};

const Basis& GetBasis() {
  static const Basis basis;
  return basis;
}

int16_t RoundClamp(double v, int lo, int hi) {
  long r = std::lround(v);
  if (r < lo) r = lo;
  if (r > hi) r = hi;
  return static_cast<int16_t>(r);
}

}  // namespace

void ForwardDct(int16_t block[64]) {
  const auto& c = GetBasis().c;
  double tmp[64];
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int x = 0; x < 8; ++x) s += c[u][x] * block[y * 8 + x];
      tmp[y * 8 + u] = s;
    }
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) {
      double s = 0;
      for (int y = 0; y < 8; ++y) s += c[v][y] * tmp[y * 8 + u];
      block[v * 8 + u] = RoundClamp(s, -2048, 2047);
    }
}

void InverseDct(int16_t block[64]) {
  const auto& c = GetBasis().c;
  double tmp[64];
  for (int v = 0; v < 8; ++v)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int u = 0; u < 8; ++u) s += c[u][x] * block[v * 8 + u];
      tmp[v * 8 + x] = s;
    }
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) {
      double s = 0;
      for (int v = 0; v < 8; ++v) s += c[v][y] * tmp[v * 8 + x];
      block[y * 8 + x] = RoundClamp(s, -256, 255);
    }
}

}  // namespace vigilorix::codec
