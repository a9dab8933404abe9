// The ISO/IEC 11172-3 Layer II tables the encoder needs, and the fixed
// signal-to-mask ratios that stand in for a psychoacoustic model.
#pragma once

#include <array>
#include <cstdint>

namespace vigilorix::codec::layer2 {

inline constexpr int kSubbands = 32;
inline constexpr int kWindowTaps = 512;
inline constexpr int kScaleFactorCount = 63;  // index 63 means "no scale factor"
inline constexpr int kQuantClasses = 17;

// Analysis window C[i] of Table C.1 (i = 0..511). Every entry is an exact
// multiple of 2^-21; the synthesis window a decoder uses is 32 * C[i], so using
// the exact multiples keeps the analysis/synthesis pair matched.
const std::array<float, kWindowTaps>& AnalysisWindow();
// C[i] * 2^21 as an integer.
int32_t AnalysisWindowUnits(int i);

// Scale factors of Table B.1: 2^(1 - i/3), i = 0..62 (descending).
const std::array<float, kScaleFactorCount>& ScaleFactors();

// One quantisation class of Table B.4.
struct QuantClass {
  int steps;     // number of quantisation levels (odd)
  int bits;      // bits per sample, or per group of three when grouped
  bool grouped;  // three samples coded in one codeword
};
const QuantClass& QuantClassOf(int cls);  // cls = 0..16 (3 .. 65535 steps)

// Signal-to-noise ratio in dB of Table C.5 for quantisation class cls, or
// for no allocation when cls is -1.
float QuantSnr(int cls);

// One of the allocation tables B.2a..B.2d.
struct AllocationTable {
  int sblimit;                          // subbands coded
  std::array<uint8_t, kSubbands> nbal;  // allocation bits per subband
  // class of allocation value a (1 .. 2^nbal - 1) in subband sb:
  // classes[sb][a - 1]; unused entries are -1.
  std::array<std::array<int8_t, 15>, kSubbands> classes;
};

enum class AllocTableId { kB2a, kB2b, kB2c, kB2d };
const AllocationTable& AllocationTableFor(AllocTableId id);

// The table the standard prescribes for a sampling rate and bit rate per
// channel (Table B.2 selection rule).
AllocTableId SelectAllocationTable(int samplingRateHz, int kbpsPerChannel);

// Layer II bit rates in kbit/s by bit-rate index 1..14; 0 when the index is
// not a fixed rate.
int BitRateForIndex(int index);
// The bit-rate index of a rate, or -1 for a rate Layer II does not have.
int IndexForBitRate(int kbps);
// Whether the standard allows the rate in the given mode: stereo modes
// forbid 32, 48, 56 and 80 kbit/s; single channel forbids 224 and above.
bool BitRateAllowed(int kbps, bool stereo);

// Fixed signal-to-mask ratio in dB per subband (replaces a psychoacoustic
// model; empirical values, the same for every channel and frame).
float FixedSmr(int subband);

// Scale-factor selection for one subband (Table C.4): from the indices of
// the three parts' scale factors, the scfsi code and the index each part is
// coded with. A part is never coded with a smaller factor than its own.
struct ScfsiChoice {
  uint8_t scfsi;
  uint8_t parts[3];
};
ScfsiChoice ChooseScfsi(const uint8_t scf[3]);

// Scale factors transmitted per scfsi code 0..3.
inline constexpr std::array<int, 4> kScaleFactorsPerScfsi = {3, 2, 1, 2};

}  // namespace vigilorix::codec::layer2
