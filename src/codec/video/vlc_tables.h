// Variable-length codes and fixed tables of ISO/IEC 11172-2 used by the
// encoder (Annex B and clause 2.4.4).
#pragma once

#include <cstdint>

namespace vigilorix::codec::vlc {

struct Code {
  uint16_t bits;
  uint8_t length;  // 0: no entry
};

// Table B.1, increments 1..33 (index = increment).
extern const Code kAddressIncrement[34];
constexpr Code kAddressEscape{0x08, 11};

// Table B.3, coded_block_pattern 1..63.
const Code& CodedBlockPatternCode(int cbp);

// Table B.4, index = |motion_code| 0..16; a sign bit follows non-zero codes.
extern const Code kMotionCode[17];

// Tables B.5a and B.5b, index = dct_dc_size 0..8.
extern const Code kDcSizeLuma[9];
extern const Code kDcSizeChroma[9];

// Tables B.5c-f without the sign bit: run 0..31, level 1..40; length 0 means
// the pair needs the escape form.
extern const Code (&kRunLevel)[32][41];
inline const Code& RunLevel(int run, int level) {
  static constexpr Code kNone{0, 0};
  if (run > 31 || level > 40) return kNone;
  return kRunLevel[run][level];
}
// The same codes ready for the coder: (code << 1) << 6 | (length + 1), the
// free bit taking the sign; 0 means escape. Levels 41..63 are escapes too.
struct RunLevelPacked {
  uint32_t entry[32][64];
};
extern const RunLevelPacked kRunLevelPacked;
constexpr Code kEndOfBlock{0x2, 2};
constexpr Code kEscape{0x1, 6};

// Zigzag scan (Figure D.30): kZigzag[k] is the raster position of the k-th
// coefficient.
inline constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
// Default intra quantiser matrix, raster order (clause 2.4.3.2).
extern const uint8_t kIntraMatrix[64];

}  // namespace vigilorix::codec::vlc
