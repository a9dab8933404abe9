// The filterbank against a direct transcription of the standard's equations,
// its AVX2 twin against the scalar one, and the fast allocation against the
// straight iterative search.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "codec/audio/layer2_allocation.h"
#include "codec/audio/layer2_tables.h"
#include "codec/audio/polyphase.h"
#include "support/simd_levels.h"

namespace vigilorix::codec::layer2 {
namespace {

// ISO/IEC 11172-3 Figure C.4 in double precision: shift in 32 samples
// (newest at X[0]), window, partial sums Y, matrixing with M[i][k].
std::vector<double> ReferenceAnalysis(const std::vector<float>& chronological, int runs) {
  // x is the 512-sample FIFO with the newest sample at x[0]. The first kAnalysisHistory samples
  // only fill it. After that, each run shifts in 32 more and emits 32 subband values, so the input
  // must hold kAnalysisHistory + 32 * runs samples.
  const auto& c = AnalysisWindow();
  std::vector<double> x(512, 0.0), out;
  // History enters 32 samples at a time like any other input.
  for (int n = 0; n < kAnalysisHistory; n += 32) {
    // Copying from the top index down moves each sample before it is overwritten. A forward loop
    // would smear x[0..31] through the whole buffer.
    for (int i = 511; i >= 32; --i) x[i] = x[i - 32];
    // Chronological sample n + 31 is the newest of the block, so it lands at x[0].
    for (int i = 31; i >= 0; --i) x[i] = chronological[n + 31 - i];
  }
  for (int r = 0; r < runs; ++r) {
    const int base = kAnalysisHistory + 32 * r;
    for (int i = 511; i >= 32; --i) x[i] = x[i - 32];
    for (int i = 31; i >= 0; --i) x[i] = chronological[base + 31 - i];
    double y[64];
    for (int i = 0; i < 64; ++i) {
      y[i] = 0.0;
      // Folds the 512 windowed taps into 64 partial sums, adding the eight samples spaced 64
      // apart.
      for (int j = 0; j < 8; ++j) y[i] += c[i + 64 * j] * x[i + 64 * j];
    }
    for (int i = 0; i < 32; ++i) {
      double s = 0.0;
      // The matrixing coefficient is cos((2i + 1)(k - 16)π / 64). Summing it over all 64 partial
      // sums gives subband i.
      for (int k = 0; k < 64; ++k) s += std::cos((2 * i + 1) * (k - 16) * M_PI / 64) * y[k];
      out.push_back(s);
    }
  }
  return out;
}

// The same seed always yields the same samples, uniform in [-amplitude, amplitude].
std::vector<float> RandomSignal(size_t n, uint32_t seed, float amplitude) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-amplitude, amplitude);
  std::vector<float> v(n);
  for (auto& s : v) s = d(rng);
  return v;
}

TEST(Layer2Analysis, ScalarMatchesTheStandardsEquations) {
  const int runs = 36;
  // 36 runs of 32 give 1152 output samples. The tolerance of 2e-6 covers the float kernel's
  // rounding against the double reference.
  const std::vector<float> input = RandomSignal(kAnalysisHistory + 32 * runs, 7, 1.0f);
  const std::vector<double> want = ReferenceAnalysis(input, runs);
  std::vector<float> got(32 * runs);
  GetFilterbankKernels(SimdLevel::kScalar).analyze(input.data(), runs, got.data());
  for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 2e-6) << "run " << i / 32 << " sb " << i % 32;
}

TEST(Layer2Analysis, SineLandsInItsSubbandWithUnitGain) {
  // Centre of subband 5: (5 + 0.5) * 44100 / 64 Hz.
  const int runs = 72;
  std::vector<float> input(kAnalysisHistory + 32 * runs);
  // Each subband is 44100 / 64 ≈ 689 Hz wide, so the tone sits near 3790 Hz, midway through
  // subband 5.
  const double hz = 5.5 * 44100.0 / 64.0;
  for (size_t n = 0; n < input.size(); ++n) input[n] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * n / 44100.0));
  std::vector<float> out(32 * runs);
  GetFilterbankKernels(SimdLevel::kScalar).analyze(input.data(), runs, out.data());
  double energy[32] = {};
  // Only runs 36 to 71 are summed, which is why the mean below divides by 36.
  for (int r = 36; r < runs; ++r) {
    for (int sb = 0; sb < 32; ++sb) energy[sb] += out[32 * r + sb] * out[32 * r + sb];
  }
  // A subband carries the sine's amplitude: mean square 0.125.
  EXPECT_NEAR(energy[5] / 36, 0.125, 0.002);
  for (int sb = 0; sb < 32; ++sb) {
    // The neighbouring subbands 4 and 6 are exempt. Every other subband must sit at least 90 dB
    // below subband 5, and the 1e-30 keeps the logarithm finite if a band is silent.
    if (sb >= 4 && sb <= 6) continue;
    EXPECT_LT(10 * std::log10(energy[sb] / energy[5] + 1e-30), -90.0) << "leak into " << sb;
  }
}

// Only AVX2 has a filterbank of its own; the SSE2 level runs the scalar code.
class FilterbankPackedLevel : public vigilorix::test::SimdLevelTest {};

TEST_P(FilterbankPackedLevel, MatchesScalar) {
  const AnalyzeFn packed = GetFilterbankKernels(level()).analyze;
  // Without this check, a level that fell back to the scalar kernel would pass by comparing the
  // scalar code with itself.
  ASSERT_NE(packed, GetFilterbankKernels(SimdLevel::kScalar).analyze);
  // The run counts cover one run, a few runs, and a frame's worth (36). The seed equals the run
  // count, and the tolerance scales with amplitude, e.g. 1e-10 at 1e-4.
  for (int runs : {1, 2, 3, 35, 36}) {
    for (float amplitude : {1.0f, 32767.0f / 32768.0f, 1e-4f}) {
      // Offset by one float so the loads are unaligned.
      std::vector<float> buffer = RandomSignal(1 + kAnalysisHistory + 32 * runs, runs, amplitude);
      const float* input = buffer.data() + 1;
      std::vector<float> a(32 * runs), b(32 * runs);
      GetFilterbankKernels(SimdLevel::kScalar).analyze(input, runs, a.data());
      packed(input, runs, b.data());
      for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6f * amplitude) << runs << " " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Packed, FilterbankPackedLevel, ::testing::Values(SimdLevel::kAvx2),
                         vigilorix::test::SimdLevelParamName);

// 4 tables × 2 channel counts × 40 trials give 320 comparisons.
TEST(Layer2Allocation, HeapGivesTheSameAsTheIterativeSearch) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> scfsiDist(0, 3);
  std::uniform_real_distribution<float> levelDist(-120.0f, 6.0f);
  const AllocTableId tables[] = {AllocTableId::kB2a, AllocTableId::kB2b, AllocTableId::kB2c, AllocTableId::kB2d};
  for (AllocTableId id : tables) {
    for (int channels = 1; channels <= 2; ++channels) {
      for (int trial = 0; trial < 40; ++trial) {
        uint8_t scfsi[2][kSubbands];
        float smr[2][kSubbands];
        for (int ch = 0; ch < 2; ++ch) {
          for (int sb = 0; sb < kSubbands; ++sb) {
            // Both channel rows are filled even when channels is 1.
            scfsi[ch][sb] = static_cast<uint8_t>(scfsiDist(rng));
            // Some trials use levels that tie across channels and subbands.
            smr[ch][sb] = FixedSmr(sb) + (trial % 4 == 0 ? 0.0f : std::round(levelDist(rng) / 6.0f) * 6.0f);
          }
        }
        AllocationInput in;
        in.table = &AllocationTableFor(id);
        in.channels = channels;
        // The budget range includes zero bits.
        in.availableBits = std::uniform_int_distribution<int>(0, 12000)(rng);
        in.scfsi = scfsi;
        in.smr = smr;
        uint8_t want[2][kSubbands], got[2][kSubbands];
        // Both searches must agree on the bits used and on every allocation. Only the first
        // `channels` rows are compared.
        const int usedWant = AllocateIterative(in, want);
        const int usedGot = Allocate(in, got);
        EXPECT_EQ(usedGot, usedWant);
        EXPECT_LE(usedGot, in.availableBits);
        for (int ch = 0; ch < channels; ++ch) {
          for (int sb = 0; sb < kSubbands; ++sb) ASSERT_EQ(got[ch][sb], want[ch][sb]) << ch << " " << sb;
        }
      }
    }
  }
}

TEST(Layer2Allocation, LouderSubbandGetsTheBits) {
  uint8_t scfsi[2][kSubbands] = {};
  float smr[2][kSubbands];
  // Every subband in both channels starts at the level of scale factor 62.
  for (int sb = 0; sb < kSubbands; ++sb) smr[0][sb] = smr[1][sb] = FixedSmr(sb) + LevelFromScaleFactor(62);
  smr[0][1] = FixedSmr(1) + LevelFromScaleFactor(5);  // a tone at about -4 dB
  AllocationInput in;
  in.table = &AllocationTableFor(AllocTableId::kB2b);
  in.channels = 2;
  // 731 × 8 = 5848 bits, less 32 and 188, leaves 5628 bits for both channels.
  in.availableBits = 731 * 8 - 32 - 2 * 94;
  in.scfsi = scfsi;
  in.smr = smr;
  uint8_t got[2][kSubbands];
  Allocate(in, got);
  EXPECT_EQ(got[0][1], 15) << "the tone's subband reaches the finest class";
  EXPECT_LT(got[1][1], got[0][1]);
  // 20·log10(2) ≈ 6.02, so factor 0 sits about 6 dB above factor 3, which is at 0 dB.
  EXPECT_NEAR(LevelFromScaleFactor(0), 6.02f, 0.01f);
  EXPECT_NEAR(LevelFromScaleFactor(3), 0.0f, 1e-5f);
}

}  // namespace
}  // namespace vigilorix::codec::layer2
