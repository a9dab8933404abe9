// Every packed kernel against its scalar twin (random, extreme and unaligned
// input), the scalar arithmetic against the standard's formulas, and whole
// encoders built on each kernel set against each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "codec/intra_matrix.h"
#include "codec/video/mpeg_video_encoder.h"
#include "codec/video/pixel_kernels.h"
#include "codec/video/vlc_tables.h"
#include "support/simd_levels.h"
#include "video_test_util.h"

namespace vigilorix::codec {
namespace {

// GetParam() and level() come from SimdLevelTest; this suite checks each level on its own, and
// VIGILORIX_ALL_LEVELS at the end instantiates it.
class PixelLevel : public vigilorix::test::SimdLevelTest {};
// Tests on this suite compare each level with the scalar kernels; VIGILORIX_PACKED_LEVELS at the
// end instantiates it.
class PixelPackedLevel : public vigilorix::test::SimdLevelTest {};

// Buffers of pixels with a given fill: 0 random, 1 all zero, 2 all 255.
std::vector<uint8_t> Pixels(std::mt19937& rng, size_t n, int fill) {
  std::vector<uint8_t> v(n);
  std::uniform_int_distribution<int> d(0, 255);
  // Any fill other than 0 and 1 gives 255; rng is drawn only for random fill, so the fills chosen
  // shift the random sequence of later buffers.
  for (auto& p : v) p = static_cast<uint8_t>(fill == 0 ? d(rng) : fill == 1 ? 0 : 255);
  return v;
}

TEST_P(PixelPackedLevel, MeasuresEqualScalar) {
  // A fixed seed makes every failing case repeat exactly from run to run.
  std::mt19937 rng(1);
  const PixelKernels& scalar = GetPixelKernels(SimdLevel::kScalar);
  const SimdLevel level = GetParam();
  const PixelKernels& k = GetPixelKernels(level);
  // Strides 17 and 33 move each row to a new alignment, so packed loads that assume 16-byte rows
  // get exercised.
  for (int stride : {16, 17, 33, 320}) {
    for (int fa = 0; fa < 3; ++fa)
      for (int fb = 0; fb < 3; ++fb)
        for (int offset : {0, 1, 3}) {
          // 16 rows plus 32 bytes of slack: the last row starts at 15 * stride + 3 at most and
          // reads 16 bytes, which still fits when stride is 16.
          auto a = Pixels(rng, stride * 16 + 32, fa), b = Pixels(rng, stride * 16 + 32, fb);
          const uint8_t* pa = a.data() + offset;
          // Offsets 0, 1, 3 map to 1, 2, 0, so the two operands never share an alignment.
          const uint8_t* pb = b.data() + (offset + 1) % 4;
          SCOPED_TRACE(testing::Message() << "level " << int(level) << " stride " << stride << " fill " << fa << fb);
          EXPECT_EQ(k.sad16(pa, stride, pb, stride), scalar.sad16(pa, stride, pb, stride));
          EXPECT_EQ(k.sse16(pa, stride, pb, stride), scalar.sse16(pa, stride, pb, stride));
          // The second operand is read at stride 16 while the first keeps its own stride, so the
          // kernels must honour two different strides.
          EXPECT_EQ(k.sse16(pa, stride, pb, 16), scalar.sse16(pa, stride, pb, 16));
          int s1[4], q1[4], s2[4], q2[4];
          // Each output array takes four entries; every one is compared against the scalar result
          // below.
          k.sums8x8x4(pa, stride, s1, q1);
          scalar.sums8x8x4(pa, stride, s2, q2);
          for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(s1[i], s2[i]);
            EXPECT_EQ(q1[i], q2[i]);
          }
        }
  }
}

// Worst case: 0 against 255 everywhere.
TEST_P(PixelLevel, MeasuresOfZeroAgainstFull) {
  std::vector<uint8_t> zero(256, 0), full(256, 255);
  // 256 pixels each differing by 255 give a SAD of 65280 and an SSE of 16646400, both past what
  // 16-bit accumulation can hold.
  EXPECT_EQ(GetPixelKernels(level()).sad16(zero.data(), 16, full.data(), 16), 256 * 255);
  EXPECT_EQ(GetPixelKernels(level()).sse16(zero.data(), 16, full.data(), 16), 256 * 255 * 255);
}

// Coefficient blocks: random within the forward DCT's range, extremes, and
// sparse blocks like real residuals.
std::vector<int16_t> Coefficients(std::mt19937& rng, int kind) {
  std::vector<int16_t> c(64);
  // any covers the range quoted above for forward DCT output, small gives residual-sized values,
  // and pick decides sparsity.
  std::uniform_int_distribution<int> any(-2048, 2047), small(-40, 40), pick(0, 7);
  for (int i = 0; i < 64; ++i) {
    switch (kind) {
      case 0: c[i] = static_cast<int16_t>(any(rng)); break;
      // Alternating 2047 and -2048 puts both extremes in every block.
      case 1: c[i] = static_cast<int16_t>(i % 2 ? -2048 : 2047); break;
      // A value is kept only when pick gives 0, about one coefficient in eight.
      case 2: c[i] = static_cast<int16_t>(pick(rng) == 0 ? small(rng) : 0); break;
      default: c[i] = static_cast<int16_t>(small(rng)); break;
    }
  }
  return c;
}

TEST_P(PixelPackedLevel, QuantisationEqualsScalar) {
  std::mt19937 rng(2);
  const PixelKernels& scalar = GetPixelKernels(SimdLevel::kScalar);
  const SimdLevel level = GetParam();
  const PixelKernels& k = GetPixelKernels(level);
  // mquant takes the even values 2 to 62; the dequantisation test below halves it into a scale of
  // 1 to 31.
  for (int mquant = 2; mquant <= 62; mquant += 2)
    for (int kind = 0; kind < 4; ++kind) {
      SCOPED_TRACE(testing::Message() << "level " << int(level) << " mquant " << mquant << " kind " << kind);
      auto c = Coefficients(rng, kind);
      int16_t want[64], got[64];
      scalar.quantIntra(c.data(), want, mquant);
      k.quantIntra(c.data(), got, mquant);
      // ASSERT stops at the first mismatch, so the trace above names the first failing mquant and
      // kind.
      ASSERT_TRUE(std::equal(want, want + 64, got));
      // The return value acts as a flag: the spot test below gets 1 with three non-zero inputs,
      // and an all-zero block gets 0.
      const int anyWant = scalar.quantNonIntra(c.data(), want, mquant);
      const int anyGot = k.quantNonIntra(c.data(), got, mquant);
      ASSERT_EQ(anyWant, anyGot);
      ASSERT_TRUE(std::equal(want, want + 64, got));
    }
  int16_t zero[64] = {}, out[64];
  EXPECT_EQ(k.quantNonIntra(zero, out, 2), 0);
}

TEST_P(PixelLevel, DequantisationFollowsTheStandard) {
  std::mt19937 rng(3);
  // lv spans -255 to 255, the range the quantisers clip levels to.
  std::uniform_int_distribution<int> lv(-255, 255), small(-3, 3);
  for (int mquant = 2; mquant <= 62; mquant += 2) {
    const int qs = mquant / 2;
    for (int trial = 0; trial < 8; ++trial) {
      int16_t levels[64];
      for (int i = 0; i < 64; ++i)
        levels[i] = static_cast<int16_t>(trial == 0 ? (i % 2 ? 255 : -255) : trial < 4 ? lv(rng) : small(rng));
      // ISO/IEC 11172-2 clause 2.4.4: reconstruction, odd values, saturation.
      int16_t intra[64], nonIntra[64];
      for (int i = 0; i < 64; ++i) {
        const int l = levels[i];
        auto finish = [](int v) {
          // Even non-zero results move one step toward zero, so 200 becomes 199 and -4 becomes -3;
          // zero stays zero.
          if ((v & 1) == 0 && v != 0) v -= v > 0 ? 1 : -1;
          return static_cast<int16_t>(std::clamp(v, -2048, 2047));
        };
        // Division truncates toward zero. Example: level 1, qs 4, weight 16 gives 128 / 16 = 8,
        // which finish makes 7.
        intra[i] = finish((2 * l * qs * kDefaultIntraMatrix[i]) / 16);
        // This reduces to (2l + sign(l)) * qs. Example: level -2, qs 3 gives -5 * 3 = -15, already
        // odd. Zero levels stay zero without the sign term.
        nonIntra[i] = l == 0 ? 0 : finish(((2 * l + (l > 0 ? 1 : -1)) * qs * 16) / 16);
      }
      const SimdLevel level = GetParam();
      SCOPED_TRACE(testing::Message() << "level " << int(level) << " mquant " << mquant << " trial " << trial);
      int16_t got[64];
      GetPixelKernels(level).dequantIntra(levels, got, mquant);
      ASSERT_TRUE(std::equal(intra, intra + 64, got));
      GetPixelKernels(level).dequantNonIntra(levels, got, mquant);
      ASSERT_TRUE(std::equal(nonIntra, nonIntra + 64, got));
    }
  }
}

// Only the scalar kernels run here; the packed ones are tied to them by the tests above.
TEST(VideoKernels, QuantiserFormulasMatchTheirDefinition) {
  // Spot values worked out by hand from the quantiser definitions.
  const PixelKernels& k = GetPixelKernels(SimdLevel::kScalar);
  int16_t c[64] = {}, l[64];
  c[1] = 100;   // W = 16: y = ((3200 + 8) * 4096) >> 16 = 200; mquant 8: ((200 + 6) * 4096) >> 16 = 12
  c[2] = -100;  // W = 19: y = ((3200 + 9) * 3449) >> 16 = 168; ((168 + 6) * 4096) >> 16 = 10
  k.quantIntra(c, l, 8);
  EXPECT_EQ(l[1], 12);
  // The negative input follows the same magnitude path and keeps its sign.
  EXPECT_EQ(l[2], -10);
  // Non-intra, mquant 8: floor(floor((4|x| + 1) * 8191 / 65536) / 4).
  c[1] = 16;    // 65 * 8191 >> 16 = 8 -> 2
  c[2] = -7;    // 29 * 8191 >> 16 = 3 -> 0
  c[3] = 2047;  // clipped to 255
  // mquant 2 shows the clipping of 2047; the result is 1 even though three coefficients are
  // non-zero.
  EXPECT_EQ(k.quantNonIntra(c, l, 2), 1);
  EXPECT_EQ(l[3], 255);
  // This rerun overwrites l; c[3] still holds 2047, but only entries 1 and 2 are checked.
  k.quantNonIntra(c, l, 8);
  EXPECT_EQ(l[1], 2);
  EXPECT_EQ(l[2], 0);
}

TEST_P(PixelPackedLevel, ResidualAndReconstructionEqualScalar) {
  std::mt19937 rng(4);
  // -256 to 255 covers every difference of two pixels and one more step down, so add8 must clamp
  // at both ends.
  std::uniform_int_distribution<int> res(-256, 255);
  const PixelKernels& scalar = GetPixelKernels(SimdLevel::kScalar);
  const SimdLevel level = GetParam();
  const PixelKernels& k = GetPixelKernels(level);
  for (int fill = 0; fill < 3; ++fill) {
    // The prediction uses the opposite fill, so fill 1 gives 0 minus 255 and fill 2 gives 255
    // minus 0 in sub8.
    auto src = Pixels(rng, 8 * 40 + 8, fill), pred = Pixels(rng, 8 * 24 + 8, 2 - fill);
    int16_t want[64], got[64];
    // Source offset 1 and prediction offset 3 at strides 40 and 24 keep both reads unaligned.
    scalar.sub8(src.data() + 1, 40, pred.data() + 3, 24, want);
    k.sub8(src.data() + 1, 40, pred.data() + 3, 24, got);
    ASSERT_TRUE(std::equal(want, want + 64, got));
    int16_t r[64];
    // Fill 1 adds -256 to a zero prediction and fill 2 adds 255 to a random one, pushing sums past
    // both clamping limits.
    for (auto& v : r) v = static_cast<int16_t>(fill == 0 ? res(rng) : fill == 1 ? -256 : 255);
    // Both destinations start zeroed and are compared whole, so a write outside the 8 x 8 region
    // also shows up as a difference.
    std::vector<uint8_t> a(8 * 40), b(8 * 40);
    scalar.add8(r, pred.data() + 3, 24, a.data() + 1, 40);
    k.add8(r, pred.data() + 3, 24, b.data() + 1, 40);
    ASSERT_EQ(a, b) << "level " << int(level) << " fill " << fill;
  }
}

// Prediction averages (rows of 16 at any stride, in place too) and the
// non-zero mask that drives the coefficient coder.
TEST_P(PixelPackedLevel, AverageAndNonZeroMaskEqualScalar) {
  std::mt19937 rng(5);
  const PixelKernels& scalar = GetPixelKernels(SimdLevel::kScalar);
  const SimdLevel level = GetParam();
  const PixelKernels& k = GetPixelKernels(level);
  for (int fill = 0; fill < 3; ++fill)
    for (int rows : {1, 4, 16}) {
      SCOPED_TRACE(testing::Message() << "level " << int(level) << " fill " << fill << " rows " << rows);
      auto a = Pixels(rng, 33 * 16 + 8, fill), b = Pixels(rng, 40 * 16 + 8, 2 - fill);
      // Destination stride 20 with offset 2 keeps 16 rows of 16 inside 328 bytes; comparing the
      // whole vector also catches stray writes.
      std::vector<uint8_t> want(20 * 16 + 8), got(want.size());
      scalar.average16(a.data() + 1, 33, b.data() + 3, 40, want.data() + 2, 20, rows);
      k.average16(a.data() + 1, 33, b.data() + 3, 40, got.data() + 2, 20, rows);
      ASSERT_EQ(want, got);
      // Rounding is upward on halves: 3 and 4 average to 4.
      for (int i = 0; i < 16; ++i) EXPECT_EQ(want[2 + i], (a[1 + i] + b[3 + i] + 1) >> 1);
      std::vector<uint8_t> inPlace(a.begin(), a.begin() + 16 * rows);
      // Destination and first source are the same buffer, so the kernel must read each row before
      // it overwrites it.
      k.average16(inPlace.data(), 16, b.data(), 16, inPlace.data(), 16, rows);
      std::vector<uint8_t> expect(16 * rows);
      // The expected result is computed from the untouched copy in a.
      scalar.average16(a.data(), 16, b.data(), 16, expect.data(), 16, rows);
      ASSERT_EQ(inPlace, expect);
    }
  for (int kind = 0; kind < 4; ++kind) {
    auto c = Coefficients(rng, kind);
    EXPECT_EQ(k.nonZeroMask(c.data()), scalar.nonZeroMask(c.data())) << "kind " << kind;
  }
  int16_t one[64] = {};
  // Positions 15 and 16 sit either side of a 16-coefficient boundary and 63 is the top bit; the
  // signs alternate so negative values must count as non-zero.
  for (int i : {0, 1, 15, 16, 47, 63}) {
    one[i] = static_cast<int16_t>(i % 2 ? -1 : 1);
    EXPECT_EQ(k.nonZeroMask(one), uint64_t{1} << i) << "level " << int(level) << " position " << i;
    EXPECT_EQ(scalar.nonZeroMask(one), uint64_t{1} << i) << "position " << i;
    // Clearing the position again leaves exactly one non-zero coefficient for each check.
    one[i] = 0;
  }
  EXPECT_EQ(k.nonZeroMask(one), 0u);
}

// The kernels decide nothing on their own: streams, records and
// reconstructions must not depend on the instruction set.
TEST_P(PixelPackedLevel, EncoderMakesTheScalarEncodersStream) {
  struct Size {
    int w, h;
  };
  // 120 rows is not a multiple of 16, so the second size also covers a partial bottom row of
  // macroblocks.
  for (Size s : {Size{320, 240}, Size{176, 120}}) {
    const auto frames = test::MakeMovingContent(s.w, s.h, 28);
    MpegVideoEncoder scalar(SimdLevel::kScalar);
    // Passing true for keepRecon makes Encode collect every reconstructed picture through the
    // reconstruction sink.
    auto want = test::Encode(scalar, frames, s.w, s.h, 1150000, 2, true);
    // Without a successful Open there is nothing to compare.
    ASSERT_EQ(want.openResult, 0);
    const SimdLevel level = GetParam();
    MpegVideoEncoder packed(level);
    auto got = test::Encode(packed, frames, s.w, s.h, 1150000, 2, true);
    EXPECT_EQ(got.stream, want.stream) << "level " << int(level) << " " << s.w << "x" << s.h;
    EXPECT_EQ(got.info, want.info);
    ASSERT_EQ(got.recon.size(), want.recon.size());
    // Only the pictures are compared, not the display numbers stored beside them.
    for (size_t i = 0; i < got.recon.size(); ++i) EXPECT_EQ(got.recon[i].second, want.recon[i].second) << i;
  }
}

// Table B.3 and Tables B.5c-f must be prefix-free (with EOB and escape) for a
// decoder to read them; a single mistyped code breaks that.
TEST(VideoKernels, CodeTablesArePrefixFree) {
  struct Bits {
    // The code sits right-aligned in the low length bits.
    uint32_t code;
    int length;
  };
  auto prefixFree = [](const std::vector<Bits>& codes) {
    for (size_t i = 0; i < codes.size(); ++i)
      for (size_t j = 0; j < codes.size(); ++j) {
        // Codes of equal length are compared too, so a duplicate code counts as a prefix.
        if (i == j || codes[i].length > codes[j].length) continue;
        // Shifting the longer code right by the length difference leaves its leading bits.
        // Example: 10 of length 2 against 101 of length 3 gives 101 >> 1 = 10, so the set is not
        // prefix-free.
        if ((codes[j].code >> (codes[j].length - codes[i].length)) == codes[i].code) return false;
      }
    return true;
  };
  // End of block and escape are read at the same place as run-level codes, so they join the set.
  std::vector<Bits> coeff{{vlc::kEndOfBlock.bits, vlc::kEndOfBlock.length}, {vlc::kEscape.bits, vlc::kEscape.length}};
  int entries = 0;
  for (int run = 0; run < 32; ++run)
    for (int level = 1; level <= 40; ++level) {
      const auto& c = vlc::RunLevel(run, level);
      // Pairs with length zero have no entry in the table and are skipped.
      if (!c.length) continue;
      ++entries;
      // Each code is added with both possible trailing bits, 0 and 1, for the sign.
      coeff.push_back({static_cast<uint32_t>(c.bits) << 1, c.length + 1});
      coeff.push_back({(static_cast<uint32_t>(c.bits) << 1) | 1, c.length + 1});
    }
  // The count is pinned so that a dropped or added table entry fails even when the set stays
  // prefix-free.
  EXPECT_EQ(entries, 111);
  EXPECT_TRUE(prefixFree(coeff));
  std::vector<Bits> cbp;
  // Pattern 0 is left out; only patterns 1 to 63 must have codes.
  for (int p = 1; p < 64; ++p) {
    ASSERT_GT(vlc::CodedBlockPatternCode(p).length, 0) << p;
    cbp.push_back({vlc::CodedBlockPatternCode(p).bits, vlc::CodedBlockPatternCode(p).length});
  }
  EXPECT_TRUE(prefixFree(cbp));
  std::vector<Bits> mv, inc;
  // Motion codes 0 to 16 are checked without any trailing bits.
  for (int m = 0; m <= 16; ++m) mv.push_back({vlc::kMotionCode[m].bits, vlc::kMotionCode[m].length});
  for (int i = 1; i <= 33; ++i) inc.push_back({vlc::kAddressIncrement[i].bits, vlc::kAddressIncrement[i].length});
  // The address escape is read in place of an increment, so it must not clash with any of them.
  inc.push_back({vlc::kAddressEscape.bits, vlc::kAddressEscape.length});
  EXPECT_TRUE(prefixFree(mv));
  EXPECT_TRUE(prefixFree(inc));
}

VIGILORIX_ALL_LEVELS(PixelLevel);
VIGILORIX_PACKED_LEVELS(PixelPackedLevel);

}  // namespace
}  // namespace vigilorix::codec
