/*
 * Checks the 8x8 DCT kernels at each SIMD level against a double-precision transform. The
 * transform is built directly from the orthonormal cosine basis. The IEEE 1180 test runs random
 * pixel blocks through the reference forward transform, rounds and clamps the coefficients, and
 * feeds the same integers to the kernel's inverse and to the reference inverse. It then
 * accumulates the per-position error statistics. The other tests check that zero blocks stay zero,
 * that the scalar forward transform is accurate, that the DC-only shortcut agrees with the full
 * inverse, and that packed kernels match the scalar ones bit for bit on unaligned buffers.
 * Parameterised fixtures read their level through level().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "codec/dct/dct.h"
#include "codec/dct/dct_kernels.h"
#include "support/simd_levels.h"

namespace vigilorix::codec {
namespace {

// Double-precision transforms: the judge for the fixed-point ones.
double Basis(int u, int x) { return (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * M_PI / 16.0); }

// Direct separable sum with 64 terms per coefficient. out[v * 8 + u] holds vertical frequency v
// and horizontal frequency u. Because Basis scales u == 0 by sqrt(1/8), the DC coefficient is the
// block sum divided by 8: a flat block of 10 gives 640 / 8 = 80.
void ReferenceForward(const double in[64], double out[64]) {
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) s += Basis(v, y) * Basis(u, x) * in[y * 8 + x];
      out[v * 8 + u] = s;
    }
}

// The same basis, summed over frequencies instead of positions. The basis is orthonormal, so this
// undoes ReferenceForward up to floating-point rounding.
void ReferenceInverse(const double in[64], double out[64]) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) s += Basis(v, y) * Basis(u, x) * in[v * 8 + u];
      out[y * 8 + x] = s;
    }
}

// The pseudo-random source of the IEEE 1180-1990 accuracy test.
class Ieee1180Random {
 public:
  // Each call advances a 32-bit linear congruential state and keeps bits 1..30 of it. It scales
  // that value to [0, hi - lo + 1) and truncates. Since i is at most 0x7ffffffe, which is below
  // 2147483647, the result never exceeds hi. For example, lo = -5 and hi = 5 give the 11 values
  // -5..5.
  long Next(long lo, long hi) {
    // state_ is uint32_t, so the product wraps modulo 2^32 and has no overflow.
    state_ = state_ * 1103515245 + 12345;
    long i = state_ & 0x7ffffffe;
    double x = static_cast<double>(i) / 2147483647.0 * (hi - lo + 1);
    return static_cast<long>(x) + lo;
  }

 private:
  uint32_t state_ = 1;
};

struct AccuracyCase {
  long lo, hi;
  // -1 negates every drawn sample, so each range is also tested mirrored.
  int sign;
};

class DctLevel : public vigilorix::test::SimdLevelTest {};
class DctPackedLevel : public vigilorix::test::SimdLevelTest {};

// IEEE 1180: 10 000 blocks per range, both signs; peak error 1, per-position
// mean square error 0.06 and mean 0.015, overall 0.02 and 0.0015.
TEST_P(DctLevel, InverseMeetsIeee1180) {
  const AccuracyCase cases[] = {{-256, 255, 1},  {-5, 5, 1},  {-300, 300, 1},
                                {-256, 255, -1}, {-5, 5, -1}, {-300, 300, -1}};
  const DctKernels& k = GetDctKernels(level());
  for (const AccuracyCase& c : cases) {
    // Re-seeded per case, so results do not depend on the order of the cases.
    Ieee1180Random rng;
    double sumErr[64] = {}, sumSq[64] = {};
    int peak = 0;
    constexpr int kBlocks = 10000;
    for (int n = 0; n < kBlocks; ++n) {
      double pixels[64], coef[64], ref[64];
      for (double& p : pixels) p = static_cast<double>(rng.Next(c.lo, c.hi) * c.sign);
      ReferenceForward(pixels, coef);
      int16_t block[64];
      double rounded[64];
      for (int i = 0; i < 64; ++i) {
        // The coefficients are rounded to the nearest integer and clamped to the 12-bit range
        // [-2048, 2047]. The double copy lets the reference inverse see exactly the integers the
        // kernel gets.
        rounded[i] = std::clamp(std::nearbyint(coef[i]), -2048.0, 2047.0);
        block[i] = static_cast<int16_t>(rounded[i]);
      }
      // The reference is computed from the rounded coefficients, not from coef, so only the
      // kernel's inverse error is measured.
      ReferenceInverse(rounded, ref);
      k.inverse(block, 1);
      for (int i = 0; i < 64; ++i) {
        // The expected output is rounded and clamped to the 9-bit pixel range [-256, 255].
        int want = static_cast<int>(std::clamp(std::nearbyint(ref[i]), -256.0, 255.0));
        int err = block[i] - want;
        peak = std::max(peak, std::abs(err));
        sumErr[i] += err;
        sumSq[i] += err * err;
      }
    }
    double totalErr = 0, totalSq = 0;
    for (int i = 0; i < 64; ++i) {
      // Per-position mean square error over the 10 000 blocks.
      EXPECT_LE(sumSq[i] / kBlocks, 0.06) << "range " << c.hi << " i " << i;
      EXPECT_LE(std::abs(sumErr[i]) / kBlocks, 0.015) << "range " << c.hi << " i " << i;
      totalErr += sumErr[i];
      totalSq += sumSq[i];
    }
    EXPECT_LE(peak, 1) << "range " << c.hi;
    // Overall figures divide by 64 * 10 000 = 640 000 samples.
    EXPECT_LE(totalSq / (64.0 * kBlocks), 0.02) << "range " << c.hi;
    EXPECT_LE(std::abs(totalErr) / (64.0 * kBlocks), 0.0015) << "range " << c.hi;
  }
}

TEST_P(DctLevel, ZeroBlockStaysZero) {
  int16_t block[64] = {};
  GetDctKernels(level()).inverse(block, 1);
  for (int16_t v : block) ASSERT_EQ(v, 0);
  // The forward transform runs on the block the inverse just produced, which is still all zeros.
  GetDctKernels(level()).forward(block, 1);
  for (int16_t v : block) ASSERT_EQ(v, 0);
}

// Only the scalar forward transform is checked here. Odd trials use signed differences in [-255,
// 255] and even trials use intra samples in [0, 255].
TEST(Dct, ForwardIsWithinOneOfExactTransform) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> pixel(-255, 255), intra(0, 255);
  int peak = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    int16_t block[64];
    double in[64], out[64];
    // block gets the int16 value first, and in gets that same value as a double.
    for (int i = 0; i < 64; ++i) in[i] = block[i] = static_cast<int16_t>(trial % 2 ? pixel(rng) : intra(rng));
    ReferenceForward(in, out);
    GetDctKernels(SimdLevel::kScalar).forward(block, 1);
    // The difference is taken in double and truncated to int, so an error of 1.5 counts as 1.
    for (int i = 0; i < 64; ++i) peak = std::max(peak, static_cast<int>(std::abs(block[i] - std::nearbyint(out[i]))));
  }
  EXPECT_LE(peak, 1);
}

TEST(Dct, DcOnlyShortcutMatchesFullTransform) {
  // Every 12-bit DC value. The full inverse must give a flat block equal to the shortcut's single
  // value.
  for (int dc = -2048; dc <= 2047; ++dc) {
    int16_t block[64] = {};
    block[0] = static_cast<int16_t>(dc);
    InverseDct(block);
    ASSERT_EQ(block[0], InverseDctDcOnly(dc)) << dc;
    ASSERT_TRUE(std::all_of(block, block + 64, [&](int16_t v) { return v == block[0]; })) << dc;
  }
  int16_t block[64] = {};
  block[0] = 80;  // DC 80: every sample 80 / 8 = 10
  InverseDct(block);
  EXPECT_EQ(block[63], 10);
}

// Packed twins must equal the scalar code bit for bit, on random data,
// extreme values (where saturation and wrap-around matter) and odd batch sizes.
TEST_P(DctPackedLevel, EqualsScalar) {
  // Fixed seeds make any mismatch reproducible.
  std::mt19937 rng(5);
  // Coefficient range, pixel-difference range and the full int16 range. The last reaches the
  // saturation and wrap-around paths.
  std::uniform_int_distribution<int> coef(-2048, 2047), pixel(-255, 255), any(-32768, 32767);
  for (int count : {1, 2, 3, 5, 6}) {
    for (int kind = 0; kind < 4; ++kind) {
      std::vector<int16_t> data(64 * count);
      for (size_t i = 0; i < data.size(); ++i) {
        switch (kind) {
          case 0: data[i] = static_cast<int16_t>(coef(rng)); break;
          case 1: data[i] = static_cast<int16_t>(pixel(rng)); break;
          case 2: data[i] = static_cast<int16_t>(any(rng)); break;
          // Every third element, starting at i = 0, gets -2048; i = 1 and 2 give 7 % 3 and 14 % 3,
          // both non-zero, so they get 2047.
          default: data[i] = static_cast<int16_t>((i * 7 % 3) ? 2047 : -2048); break;
        }
      }
      for (bool forward : {false, true}) {
        // Reference result: the scalar kernel applied in place to a copy.
        std::vector<int16_t> want = data;
        auto& scalar = GetDctKernels(SimdLevel::kScalar);
        (forward ? scalar.forward : scalar.inverse)(want.data(), count);
        // Offset by one element so the loads are not 16-byte aligned.
        std::vector<int16_t> got(data.size() + 1);
        // Element 0 is padding, so got.data() + 1 starts 2 bytes past the vector's start.
        std::copy(data.begin(), data.end(), got.begin() + 1);
        auto& k = GetDctKernels(level());
        (forward ? k.forward : k.inverse)(got.data() + 1, count);
        ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin() + 1))
            << "forward " << forward << " kind " << kind << " count " << count;
      }
    }
  }
}

// Instantiates the tests for the levels each macro lists. DctPackedLevel only compares non-scalar
// kernels to scalar.
VIGILORIX_ALL_LEVELS(DctLevel);
VIGILORIX_PACKED_LEVELS(DctPackedLevel);

}  // namespace
}  // namespace vigilorix::codec
