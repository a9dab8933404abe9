// The standard's tables as we typed or generated them, checked against values
// printed in ISO/IEC 11172-3 and against the properties that make them work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "codec/audio/layer2_tables.h"

namespace vigilorix::codec::layer2 {
namespace {

TEST(Layer2Tables, AnalysisWindowMatchesPrintedValuesInBothHalves) {
  // Table C.1 prints C[i] to nine decimals.
  const struct {
    int i;
    double c;
  } printed[] = {
      {0, 0.000000000},    {1, -0.000000477},  {31, -0.000012398}, {63, -0.000099182},
      {64, 0.000101566},   {128, 0.000971317}, {192, 0.003134727}, {200, 0.000033379},
      {255, -0.035758972}, {256, 0.035780907}, {257, 0.035758972}, {312, -0.000033379},
      {320, 0.003134727},  {384, 0.000971317}, {448, 0.000101566}, {511, 0.000000477},
  };
  const auto& window = AnalysisWindow();
  for (const auto& p : printed) EXPECT_NEAR(window[p.i], p.c, 6e-10) << "C[" << p.i << "]";
}

TEST(Layer2Tables, AnalysisWindowIsExactMultiplesOfTheSynthesisStep) {
  // 32 * C[i] must be the decoder's window, whose entries are multiples of
  // 2^-16; any float rounding here would unmatch the pair.
  const auto& window = AnalysisWindow();
  double energy = 0.0;
  for (int i = 0; i < kWindowTaps; ++i) {
    EXPECT_EQ(std::ldexp(static_cast<double>(window[i]), 21), AnalysisWindowUnits(i)) << i;
    energy += static_cast<double>(window[i]) * window[i];
  }
  // The window's energy is 1/16 to within its rounding (this catches a
  // mistyped digit in any of the larger values).
  EXPECT_NEAR(energy * 16.0, 1.0, 2e-6);
}

TEST(Layer2Tables, ScaleFactorsFollowTheirFormula) {
  const auto& scf = ScaleFactors();
  EXPECT_DOUBLE_EQ(scf[0], 2.0);
  EXPECT_NEAR(scf[1], 1.58740105196820, 1e-7);
  EXPECT_NEAR(scf[2], 1.25992104989487, 1e-7);
  EXPECT_DOUBLE_EQ(scf[3], 1.0);
  EXPECT_NEAR(scf[62], 0.00000120155435, 1e-13);
  for (int i = 1; i < kScaleFactorCount; ++i) EXPECT_NEAR(scf[i] / scf[i - 1], std::exp2(-1.0 / 3.0), 1e-6);
}

TEST(Layer2Tables, QuantisationClassesAndTheirSnr) {
  for (int c = 0; c < kQuantClasses; ++c) {
    const QuantClass& q = QuantClassOf(c);
    if (q.grouped) {
      // Three samples of `steps` levels in the fewest bits that hold steps^3.
      const int combos = q.steps * q.steps * q.steps;
      EXPECT_LE(combos, 1 << q.bits) << q.steps;
      EXPECT_GT(combos, 1 << (q.bits - 1)) << q.steps;
    } else {
      EXPECT_EQ(q.steps, (1 << q.bits) - 1) << q.steps;
    }
    EXPECT_GT(QuantSnr(c), QuantSnr(c - 1));
  }
  EXPECT_EQ(QuantClassOf(0).steps, 3);
  EXPECT_EQ(QuantClassOf(3).steps, 9);
  EXPECT_EQ(QuantClassOf(16).steps, 65535);
  EXPECT_FLOAT_EQ(QuantSnr(-1), 0.0f);
  EXPECT_FLOAT_EQ(QuantSnr(4), 25.28f);
  EXPECT_FLOAT_EQ(QuantSnr(16), 98.01f);
}

TEST(Layer2Tables, AllocationTablesHaveTheStandardShape) {
  const struct {
    AllocTableId id;
    int sblimit;
    int bitsPerChannel;   // sum of nbal
    int firstRowClasses;  // classes reachable in subband 0
    int topClassSb0;      // highest class of subband 0
  } expected[] = {
      {AllocTableId::kB2a, 27, 4 * 11 + 3 * 12 + 2 * 4, 15, 16},
      {AllocTableId::kB2b, 30, 4 * 11 + 3 * 12 + 2 * 7, 15, 16},
      {AllocTableId::kB2c, 8, 4 * 2 + 3 * 6, 15, 15},
      {AllocTableId::kB2d, 12, 4 * 2 + 3 * 10, 15, 15},
  };
  for (const auto& e : expected) {
    const AllocationTable& t = AllocationTableFor(e.id);
    EXPECT_EQ(t.sblimit, e.sblimit);
    int bits = 0;
    for (int sb = 0; sb < kSubbands; ++sb) {
      bits += t.nbal[sb];
      const int entries = sb < t.sblimit ? (1 << t.nbal[sb]) - 1 : 0;
      for (int a = 0; a < 15; ++a) {
        if (a >= entries) {
          EXPECT_EQ(t.classes[sb][a], -1);
          continue;
        }
        ASSERT_GE(t.classes[sb][a], 0);
        ASSERT_LT(t.classes[sb][a], kQuantClasses);
        if (a > 0) {
          EXPECT_GT(t.classes[sb][a], t.classes[sb][a - 1]) << "sb " << sb;
        }
      }
      // Every coded subband starts with the 3-level class.
      if (entries > 0) {
        EXPECT_EQ(t.classes[sb][0], 0);
      }
    }
    EXPECT_EQ(bits, e.bitsPerChannel);
    EXPECT_EQ(t.classes[0][e.firstRowClasses - 1], e.topClassSb0);
  }
  // B.2a/b subbands 0-2 skip 5 and 9 levels; 3-10 have them; high rows end at 65535.
  const AllocationTable& b = AllocationTableFor(AllocTableId::kB2b);
  EXPECT_EQ(QuantClassOf(b.classes[0][1]).steps, 7);
  EXPECT_EQ(QuantClassOf(b.classes[3][1]).steps, 5);
  EXPECT_EQ(QuantClassOf(b.classes[10][14]).steps, 65535);
  EXPECT_EQ(QuantClassOf(b.classes[11][6]).steps, 65535);
  EXPECT_EQ(QuantClassOf(b.classes[29][2]).steps, 65535);
  const AllocationTable& c = AllocationTableFor(AllocTableId::kB2c);
  EXPECT_EQ(QuantClassOf(c.classes[0][2]).steps, 9);
  EXPECT_EQ(QuantClassOf(c.classes[7][6]).steps, 127);
}

TEST(Layer2Tables, TableChoiceBySamplingRateAndRatePerChannel) {
  const struct {
    int hz, kbps;
    AllocTableId id;
  } cases[] = {
      {44100, 112, AllocTableId::kB2b}, {44100, 96, AllocTableId::kB2b},  {44100, 192, AllocTableId::kB2b},
      {44100, 80, AllocTableId::kB2a},  {44100, 56, AllocTableId::kB2a},  {44100, 48, AllocTableId::kB2c},
      {44100, 32, AllocTableId::kB2c},  {48000, 112, AllocTableId::kB2a}, {48000, 32, AllocTableId::kB2c},
      {32000, 48, AllocTableId::kB2d},  {32000, 96, AllocTableId::kB2b},
  };
  for (const auto& c : cases) EXPECT_EQ(SelectAllocationTable(c.hz, c.kbps), c.id) << c.hz << " " << c.kbps;
  EXPECT_EQ(AllocationTableFor(SelectAllocationTable(44100, 112)).sblimit, 30);
}

TEST(Layer2Tables, BitRatesAndWhichModesAllowThem) {
  const int rates[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(BitRateForIndex(i + 1), rates[i]);
    EXPECT_EQ(IndexForBitRate(rates[i]), i + 1);
  }
  EXPECT_EQ(IndexForBitRate(224), 11);
  EXPECT_EQ(IndexForBitRate(100), -1);
  EXPECT_EQ(IndexForBitRate(0), -1);
  const std::set<int> stereoForbidden = {32, 48, 56, 80};
  for (int r : rates) {
    EXPECT_EQ(BitRateAllowed(r, true), !stereoForbidden.count(r)) << r;
    EXPECT_EQ(BitRateAllowed(r, false), r <= 192) << r;
  }
}

TEST(Layer2Tables, ScfsiNeverCodesAPartWithASmallerFactorThanItsOwn) {
  for (int a = 0; a < 12; ++a) {
    for (int b = 0; b < 12; ++b) {
      for (int c = 0; c < 12; ++c) {
        const uint8_t scf[3] = {uint8_t(20 + a), uint8_t(20 + b), uint8_t(20 + c)};
        const ScfsiChoice got = ChooseScfsi(scf);
        SCOPED_TRACE(::testing::Message() << int(scf[0]) << "," << int(scf[1]) << "," << int(scf[2]));
        ASSERT_LE(got.scfsi, 3);
        for (int part = 0; part < 3; ++part) {
          EXPECT_LE(got.parts[part], scf[part]) << "part " << part << " would clip";
          EXPECT_GE(got.parts[part], std::min({scf[0], scf[1], scf[2]}));
        }
        // What the code says is sent must be what the parts use.
        switch (got.scfsi) {
          case 1: EXPECT_EQ(got.parts[0], got.parts[1]); break;
          case 2: EXPECT_TRUE(got.parts[0] == got.parts[1] && got.parts[1] == got.parts[2]); break;
          case 3: EXPECT_EQ(got.parts[1], got.parts[2]); break;
          default: EXPECT_TRUE(got.parts[0] == scf[0] && got.parts[1] == scf[1] && got.parts[2] == scf[2]);
        }
      }
    }
  }
  const struct {
    uint8_t in[3];
    int scfsi;
    uint8_t parts[3];
  } known[] = {
      {{10, 10, 10}, 2, {10, 10, 10}},  // steady: one factor
      {{10, 11, 12}, 2, {10, 10, 10}},  // slowly falling: the first covers all
      {{10, 20, 30}, 0, {10, 20, 30}},  // falling fast: all three
      {{30, 20, 10}, 0, {30, 20, 10}},  // rising fast: all three
      {{12, 11, 11}, 2, {11, 11, 11}},  // slowly rising: the second covers all
      {{20, 10, 10}, 3, {20, 10, 10}},  // attack after the first part
      {{10, 10, 20}, 2, {10, 10, 10}},  // decay in the last part: the first covers it
      {{20, 20, 10}, 1, {20, 20, 10}},  // attack in the last part
      {{11, 12, 10}, 2, {10, 10, 10}},  // small wobble: the largest factor
  };
  for (const auto& k : known) {
    const ScfsiChoice got = ChooseScfsi(k.in);
    EXPECT_EQ(got.scfsi, k.scfsi) << int(k.in[0]) << "," << int(k.in[1]) << "," << int(k.in[2]);
    for (int part = 0; part < 3; ++part) EXPECT_EQ(got.parts[part], k.parts[part]);
  }
}

TEST(Layer2Tables, FixedSignalToMaskTable) {
  EXPECT_FLOAT_EQ(FixedSmr(0), -79.398f);
  EXPECT_FLOAT_EQ(FixedSmr(15), -89.58f);
  EXPECT_FLOAT_EQ(FixedSmr(24), -287.956f);
  EXPECT_FLOAT_EQ(FixedSmr(30), -171.111f);
  EXPECT_FLOAT_EQ(FixedSmr(31), 0.0f);
}

}  // namespace
}  // namespace vigilorix::codec::layer2
