#include "codec/audio/layer2_tables.h"

#include <algorithm>
#include <cmath>

#include "codec/audio_bit_rates.h"

namespace vigilorix::codec::layer2 {
namespace {

// First half of the analysis window of Table C.1, C[0..256], in units of
// 2^-21. The second half follows from the window's symmetry about C[256]:
// C[512 - i] = -C[i], except at multiples of 64 where the sign is kept.
constexpr int32_t kHalfWindow[257] = {
    0,      -1,     -1,     -1,     -1,     -1,     -1,     -2,     -2,     -2,     -2,     -3,     -3,     -4,
    -4,     -5,     -5,     -6,     -7,     -7,     -8,     -9,     -10,    -11,    -13,    -14,    -16,    -17,
    -19,    -21,    -24,    -26,    -29,    -31,    -35,    -38,    -41,    -45,    -49,    -53,    -58,    -63,
    -68,    -73,    -79,    -85,    -91,    -97,    -104,   -111,   -117,   -125,   -132,   -139,   -147,   -154,
    -161,   -169,   -176,   -183,   -190,   -196,   -202,   -208,   213,    218,    222,    225,    227,    228,
    228,    227,    224,    221,    215,    208,    200,    189,    177,    163,    146,    127,    106,    83,
    57,     29,     -2,     -36,    -72,    -111,   -153,   -197,   -244,   -294,   -347,   -401,   -459,   -519,
    -581,   -645,   -711,   -779,   -848,   -919,   -991,   -1064,  -1137,  -1210,  -1283,  -1356,  -1428,  -1498,
    -1567,  -1634,  -1698,  -1759,  -1817,  -1870,  -1919,  -1962,  -2001,  -2032,  -2057,  -2075,  -2085,  -2087,
    -2080,  -2063,  2037,   2000,   1952,   1893,   1822,   1739,   1644,   1535,   1414,   1280,   1131,   970,
    794,    605,    402,    185,    -45,    -288,   -545,   -814,   -1095,  -1388,  -1692,  -2006,  -2330,  -2663,
    -3004,  -3351,  -3705,  -4063,  -4425,  -4788,  -5153,  -5517,  -5879,  -6237,  -6589,  -6935,  -7271,  -7597,
    -7910,  -8209,  -8491,  -8755,  -8998,  -9219,  -9416,  -9585,  -9727,  -9838,  -9916,  -9959,  -9966,  -9935,
    -9863,  -9750,  -9592,  -9389,  -9139,  -8840,  -8492,  -8092,  -7640,  -7134,  6574,   5959,   5288,   4561,
    3776,   2935,   2037,   1082,   70,     -998,   -2122,  -3300,  -4533,  -5818,  -7154,  -8540,  -9975,  -11455,
    -12980, -14548, -16155, -17799, -19478, -21189, -22929, -24694, -26482, -28289, -30112, -31947, -33791, -35640,
    -37489, -39336, -41176, -43006, -44821, -46617, -48390, -50137, -51853, -53534, -55178, -56778, -58333, -59838,
    -61289, -62684, -64019, -65290, -66494, -67629, -68692, -69679, -70590, -71420, -72169, -72835, -73415, -73908,
    -74313, -74630, -74856, -74992, 75038,
};

// Table B.4: levels, bits per sample (per codeword when grouped).
constexpr QuantClass kClasses[kQuantClasses] = {
    {3, 5, true},      {5, 7, true},      {7, 3, false},      {9, 10, true},      {15, 4, false},     {31, 5, false},
    {63, 6, false},    {127, 7, false},   {255, 8, false},    {511, 9, false},    {1023, 10, false},  {2047, 11, false},
    {4095, 12, false}, {8191, 13, false}, {16383, 14, false}, {32767, 15, false}, {65535, 16, false},
};

// Table C.5, indexed by class + 1 (0: nothing allocated).
constexpr float kSnr[kQuantClasses + 1] = {0.00f,  7.00f,  11.00f, 16.00f, 20.84f, 25.28f, 31.59f, 37.75f, 43.84f,
                                           49.89f, 55.93f, 61.96f, 67.98f, 74.01f, 80.03f, 86.05f, 92.01f, 98.01f};

// Empirical per-subband signal-to-mask ratios (dB); subband 24 is set so low
// that it never wins bits before the rest are well served.
constexpr float kFixedSmr[kSubbands] = {
    -79.398f,  -76.818f,  -73.888f,  -70.758f,  -69.868f,  -70.038f,  -72.788f,  -75.318f,
    -76.588f,  -77.298f,  -78.098f,  -79.168f,  -80.998f,  -83.692f,  -86.331f,  -89.58f,
    -93.527f,  -98.266f,  -103.886f, -110.502f, -118.225f, -127.18f,  -137.493f, -143.978f,
    -287.956f, -143.978f, -143.978f, -158.684f, -170.848f, -170.848f, -171.111f, 0.0f,
};

// Rows of the allocation tables: the classes reachable with nbal bits.
// Classes are indices into kClasses (0 = 3 levels ... 16 = 65535 levels).
struct Row {
  int nbal;
  int8_t classes[15];
};
// B.2a/B.2b, subbands 0-2: every class from 3 levels up, skipping 5, 7, 9.
constexpr Row kRowLow4 = {4, {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
// B.2a/B.2b, subbands 3-10.
constexpr Row kRowMid4 = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}};
// B.2a/B.2b, subbands 11-22.
constexpr Row kRowMid3 = {3, {0, 1, 2, 3, 4, 5, 16, -1, -1, -1, -1, -1, -1, -1, -1}};
// B.2a/B.2b, subbands 23 up.
constexpr Row kRowHigh2 = {2, {0, 1, 16, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}};
// B.2c/B.2d, subbands 0-1: 3 levels, then 5 and 9 up to 32767 (no 7).
constexpr Row kRowLowRate4 = {4, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
// B.2c/B.2d, subbands 2 up.
constexpr Row kRowLowRate3 = {3, {0, 1, 3, 4, 5, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1}};

AllocationTable Build(int sblimit, const Row& (*rowFor)(int sb)) {
  AllocationTable t{};
  t.sblimit = sblimit;
  for (int sb = 0; sb < kSubbands; ++sb) {
    for (auto& c : t.classes[sb]) c = -1;
    t.nbal[sb] = 0;
    if (sb >= sblimit) continue;
    const Row& r = rowFor(sb);
    t.nbal[sb] = static_cast<uint8_t>(r.nbal);
    for (int a = 0; a < (1 << r.nbal) - 1; ++a) t.classes[sb][a] = r.classes[a];
  }
  return t;
}

const Row& HighRateRow(int sb) {
  if (sb < 3) return kRowLow4;
  if (sb < 11) return kRowMid4;
  if (sb < 23) return kRowMid3;
  return kRowHigh2;
}

const Row& LowRateRow(int sb) { return sb < 2 ? kRowLowRate4 : kRowLowRate3; }

// Table C.4 classes of a scale-factor index difference.
int DifferenceClass(int d) {
  if (d <= -3) return 0;
  if (d < 0) return 1;
  if (d == 0) return 2;
  if (d < 3) return 3;
  return 4;
}

// Table C.4: transmission pattern by the classes of (scf1 - scf2, scf2 - scf3).
// Digits name the scale factor each part uses (4: the largest of the three);
// the scfsi code says which ones are sent.
struct Pattern {
  char parts[3];
  uint8_t scfsi;
};
constexpr Pattern kPatterns[5][5] = {
    {{{'1', '2', '3'}, 0}, {{'1', '2', '2'}, 3}, {{'1', '2', '2'}, 3}, {{'1', '3', '3'}, 3}, {{'1', '2', '3'}, 0}},
    {{{'1', '1', '3'}, 1}, {{'1', '1', '1'}, 2}, {{'1', '1', '1'}, 2}, {{'4', '4', '4'}, 2}, {{'1', '1', '3'}, 1}},
    {{{'1', '1', '1'}, 2}, {{'1', '1', '1'}, 2}, {{'1', '1', '1'}, 2}, {{'3', '3', '3'}, 2}, {{'1', '1', '3'}, 1}},
    {{{'2', '2', '2'}, 2}, {{'2', '2', '2'}, 2}, {{'2', '2', '2'}, 2}, {{'3', '3', '3'}, 2}, {{'1', '2', '3'}, 0}},
    {{{'1', '2', '3'}, 0}, {{'1', '2', '2'}, 3}, {{'1', '2', '2'}, 3}, {{'1', '3', '3'}, 3}, {{'1', '2', '3'}, 0}},
};

}  // namespace

const std::array<float, kWindowTaps>& AnalysisWindow() {
  static const std::array<float, kWindowTaps> window = [] {
    std::array<float, kWindowTaps> w{};
    for (int i = 0; i < kWindowTaps; ++i) w[i] = std::ldexp(static_cast<float>(AnalysisWindowUnits(i)), -21);
    return w;
  }();
  return window;
}

int32_t AnalysisWindowUnits(int i) {
  if (i <= 256) return kHalfWindow[i];
  const int mirror = kWindowTaps - i;
  return (i % 64 == 0) ? kHalfWindow[mirror] : -kHalfWindow[mirror];
}

const std::array<float, kScaleFactorCount>& ScaleFactors() {
  static const std::array<float, kScaleFactorCount> table = [] {
    std::array<float, kScaleFactorCount> t{};
    for (int i = 0; i < kScaleFactorCount; ++i) t[i] = static_cast<float>(std::exp2(1.0 - i / 3.0));
    return t;
  }();
  return table;
}

const QuantClass& QuantClassOf(int cls) { return kClasses[cls]; }

float QuantSnr(int cls) { return kSnr[cls + 1]; }

const AllocationTable& AllocationTableFor(AllocTableId id) {
  static const AllocationTable tables[4] = {
      Build(27, HighRateRow),
      Build(30, HighRateRow),
      Build(8, LowRateRow),
      Build(12, LowRateRow),
  };
  return tables[static_cast<int>(id)];
}

AllocTableId SelectAllocationTable(int samplingRateHz, int kbpsPerChannel) {
  const bool is48k = samplingRateHz == 48000;
  const bool is32k = samplingRateHz == 32000;
  if ((kbpsPerChannel >= 56 && kbpsPerChannel <= 80) || (is48k && kbpsPerChannel >= 56)) return AllocTableId::kB2a;
  if (!is48k && kbpsPerChannel >= 96) return AllocTableId::kB2b;
  if (!is32k && kbpsPerChannel <= 48) return AllocTableId::kB2c;
  return AllocTableId::kB2d;
}

int BitRateForIndex(int index) { return index >= 1 ? AudioBitRateForLayer(2, index) : 0; }

int IndexForBitRate(int kbps) {
  for (int i = 1; i <= 14; ++i) {
    if (AudioBitRateForLayer(2, i) == kbps) return i;
  }
  return -1;
}

bool BitRateAllowed(int kbps, bool stereo) {
  if (IndexForBitRate(kbps) < 0) return false;
  if (stereo) return kbps != 32 && kbps != 48 && kbps != 56 && kbps != 80;
  return kbps <= 192;
}

float FixedSmr(int subband) { return kFixedSmr[subband]; }

ScfsiChoice ChooseScfsi(const uint8_t scf[3]) {
  const Pattern& p = kPatterns[DifferenceClass(scf[0] - scf[1])][DifferenceClass(scf[1] - scf[2])];
  const uint8_t largest = std::min({scf[0], scf[1], scf[2]});  // smallest index, largest factor
  ScfsiChoice choice{p.scfsi, {}};
  for (int part = 0; part < 3; ++part) choice.parts[part] = p.parts[part] == '4' ? largest : scf[p.parts[part] - '1'];
  return choice;
}

}  // namespace vigilorix::codec::layer2
