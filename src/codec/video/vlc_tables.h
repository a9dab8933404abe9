// Variable-length codes and fixed tables of ISO/IEC 11172-2 used by the
// encoder (Annex B and clause 2.4.4).
#pragma once

#include <cstdint>

#include "codec/macroblock_type.h"

namespace vigilorix::codec::vlc {

struct Code {
  uint16_t bits;
  uint8_t length;  // 0: no entry
};

// Table B.1, increments 1..33 (index = increment).
extern const Code kAddressIncrement[34];
constexpr Code kAddressEscape{0x08, 11};

// Tables B.2a-c: the macroblock_type code for a picture coding type (1 I,
// 2 P, 3 B) and a combination of MacroblockFlags; length 0 when that
// picture type has no such macroblock type.
const Code& MacroblockTypeCode(int pictureCodingType, int flags);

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

}  // namespace vigilorix::codec::vlc
