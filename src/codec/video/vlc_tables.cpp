/*
 * Builds the MPEG-1 variable-length code tables, most of them from the standard's tables written
 * as bit strings. FromText turns each string into a Code whose bits are read most significant
 * first. The run/level and macroblock-type grids are filled by constexpr constructors before any
 * code runs. The coded-block-pattern grid is built on the first call to CodedBlockPatternCode.
 * Every grid cell not named in a source table stays {0, 0}, which callers read as no code. The
 * run/level grid is also repacked into kRunLevelPacked, whose words carry the code, a spare sign
 * bit and the length in one value.
 */
#include "codec/video/vlc_tables.h"

namespace vigilorix::codec::vlc {

// Index 0 is a length-0 placeholder so that the index equals the increment; increments above 33
// have no entry in this array.
const Code kAddressIncrement[34] = {
    {0, 0},    {0x1, 1},   {0x3, 3},   {0x2, 3},   {0x3, 4},   {0x2, 4},   {0x3, 5},   {0x2, 5},   {0x7, 7},
    {0x6, 7},  {0xB, 8},   {0xA, 8},   {0x9, 8},   {0x8, 8},   {0x7, 8},   {0x6, 8},   {0x17, 10}, {0x16, 10},
    {0x15, 10}, {0x14, 10}, {0x13, 10}, {0x12, 10}, {0x23, 11}, {0x22, 11}, {0x21, 11}, {0x20, 11}, {0x1F, 11},
    {0x1E, 11}, {0x1D, 11}, {0x1C, 11}, {0x1B, 11}, {0x1A, 11}, {0x19, 11}, {0x18, 11},
};

namespace {
// One row of Table B.3: a pattern value and its code as a string of '0' and '1'. No row has
// pattern 0, so grid cell 0 stays empty.
struct CbpEntry {
  uint8_t cbp;
  const char* code;
};
// Table B.3 as written in the standard.
const CbpEntry kCbpTable[] = {
    {60, "111"},       {4, "1101"},      {8, "1100"},      {16, "1011"},     {32, "1010"},     {12, "10011"},
    {48, "10010"},     {20, "10001"},    {40, "10000"},    {28, "01111"},    {44, "01110"},    {52, "01101"},
    {56, "01100"},     {1, "01011"},     {61, "01010"},    {2, "01001"},     {62, "01000"},    {24, "001111"},
    {36, "001110"},    {3, "001101"},    {63, "001100"},   {5, "0010111"},   {9, "0010110"},   {17, "0010101"},
    {33, "0010100"},   {6, "0010011"},   {10, "0010010"},  {18, "0010001"},  {34, "0010000"},  {7, "00011111"},
    {11, "00011110"},  {19, "00011101"}, {35, "00011100"}, {13, "00011011"}, {49, "00011010"}, {21, "00011001"},
    {41, "00011000"},  {14, "00010111"}, {50, "00010110"}, {22, "00010101"}, {42, "00010100"}, {15, "00010011"},
    {51, "00010010"},  {23, "00010001"}, {43, "00010000"}, {25, "00001111"}, {37, "00001110"}, {26, "00001101"},
    {38, "00001100"},  {29, "00001011"}, {45, "00001010"}, {53, "00001001"}, {57, "00001000"}, {30, "00000111"},
    {46, "00000110"},  {54, "00000101"}, {58, "00000100"}, {31, "000000111"}, {47, "000000110"}, {55, "000000101"},
    {59, "000000100"}, {27, "000000011"}, {39, "000000010"},
};

struct RunLevelEntry {
  uint8_t run, level;
  const char* code;  // without the sign bit
};
// Tables B.5c-f (first-coefficient form of (0,1) handled by the coder).
constexpr RunLevelEntry kRunLevelTable[] = {
    {0, 1, "11"},          {1, 1, "011"},         {0, 2, "0100"},        {2, 1, "0101"},
    {0, 3, "00101"},       {3, 1, "00111"},       {4, 1, "00110"},       {1, 2, "000110"},
    {5, 1, "000111"},      {6, 1, "000101"},      {7, 1, "000100"},      {0, 4, "0000110"},
    {2, 2, "0000100"},     {8, 1, "0000111"},     {9, 1, "0000101"},     {0, 5, "00100110"},
    {0, 6, "00100001"},    {1, 3, "00100101"},    {3, 2, "00100100"},    {10, 1, "00100111"},
    {11, 1, "00100011"},   {12, 1, "00100010"},   {13, 1, "00100000"},   {0, 7, "0000001010"},
    {1, 4, "0000001100"},  {2, 3, "0000001011"},  {4, 2, "0000001111"},  {5, 2, "0000001001"},
    {14, 1, "0000001110"}, {15, 1, "0000001101"}, {16, 1, "0000001000"}, {0, 8, "000000011101"},
    {0, 9, "000000011000"},  {0, 10, "000000010011"}, {0, 11, "000000010000"}, {1, 5, "000000011011"},
    {2, 4, "000000010100"},  {3, 3, "000000011100"},  {4, 3, "000000010010"},  {6, 2, "000000011110"},
    {7, 2, "000000010101"},  {8, 2, "000000010001"},  {17, 1, "000000011111"}, {18, 1, "000000011010"},
    {19, 1, "000000011001"}, {20, 1, "000000010111"}, {21, 1, "000000010110"}, {0, 12, "0000000011010"},
    {0, 13, "0000000011001"}, {0, 14, "0000000011000"}, {0, 15, "0000000010111"}, {1, 6, "0000000010110"},
    {1, 7, "0000000010101"},  {2, 5, "0000000010100"},  {3, 4, "0000000010011"},  {5, 3, "0000000010010"},
    {9, 2, "0000000010001"},  {10, 2, "0000000010000"}, {22, 1, "0000000011111"}, {23, 1, "0000000011110"},
    {24, 1, "0000000011101"}, {25, 1, "0000000011100"}, {26, 1, "0000000011011"}, {0, 16, "00000000011111"},
    {0, 17, "00000000011110"}, {0, 18, "00000000011101"}, {0, 19, "00000000011100"}, {0, 20, "00000000011011"},
    {0, 21, "00000000011010"}, {0, 22, "00000000011001"}, {0, 23, "00000000011000"}, {0, 24, "00000000010111"},
    {0, 25, "00000000010110"}, {0, 26, "00000000010101"}, {0, 27, "00000000010100"}, {0, 28, "00000000010011"},
    {0, 29, "00000000010010"}, {0, 30, "00000000010001"}, {0, 31, "00000000010000"}, {0, 32, "000000000011000"},
    {0, 33, "000000000010111"}, {0, 34, "000000000010110"}, {0, 35, "000000000010101"}, {0, 36, "000000000010100"},
    {0, 37, "000000000010011"}, {0, 38, "000000000010010"}, {0, 39, "000000000010001"}, {0, 40, "000000000010000"},
    {1, 8, "000000000011111"},  {1, 9, "000000000011110"},  {1, 10, "000000000011101"}, {1, 11, "000000000011100"},
    {1, 12, "000000000011011"}, {1, 13, "000000000011010"}, {1, 14, "000000000011001"}, {1, 15, "0000000000010011"},
    {1, 16, "0000000000010010"}, {1, 17, "0000000000010001"}, {1, 18, "0000000000010000"}, {6, 3, "0000000000010100"},
    {11, 2, "0000000000011010"}, {12, 2, "0000000000011001"}, {13, 2, "0000000000011000"}, {14, 2, "0000000000010111"},
    {15, 2, "0000000000010110"}, {16, 2, "0000000000010101"}, {27, 1, "0000000000011111"}, {28, 1, "0000000000011110"},
    {29, 1, "0000000000011101"}, {30, 1, "0000000000011100"}, {31, 1, "0000000000011011"},
};

// Shifts in one bit per character, most significant first, and counts any character other than '1'
// as 0. For example, "011" gives bits 0, then 1, then 3, so the result is {3, 3}. A uint16_t holds
// the longest string in these tables, which is 16 characters.
constexpr Code FromText(const char* text) {
  uint16_t bits = 0;
  uint8_t length = 0;
  for (; text[length] != 0; ++length) bits = static_cast<uint16_t>((bits << 1) | (text[length] == '1'));
  return Code{bits, length};
}

struct RunLevelGrid {
  // Indexed [run][level]. Level 0 and every pair the table does not list keep length 0, which is
  // the escape case.
  Code codes[32][41] = {};
  constexpr RunLevelGrid() {
    for (const auto& e : kRunLevelTable) codes[e.run][e.level] = FromText(e.code);
  }
};
constexpr RunLevelGrid kGrid;

struct CbpGrid {
  Code codes[64] = {};
  // Unlike the other grids this constructor is not constexpr, so the grid is filled at run time
  // when CodedBlockPatternCode first constructs its static instance.
  CbpGrid() {
    for (const auto& e : kCbpTable) codes[e.cbp] = FromText(e.code);
  }
};
}  // namespace

const Code kMotionCode[17] = {
    {0x1, 1}, {0x1, 2}, {0x1, 3}, {0x1, 4}, {0x3, 6}, {0x5, 7}, {0x4, 7}, {0x3, 7}, {0xB, 9},
    {0xA, 9}, {0x9, 9}, {0x11, 10}, {0x10, 10}, {0xF, 10}, {0xE, 10}, {0xD, 10}, {0xC, 10},
};

const Code kDcSizeLuma[9] = {{0x4, 3}, {0x0, 2}, {0x1, 2}, {0x5, 3}, {0x6, 3},
                             {0xE, 4}, {0x1E, 5}, {0x3E, 6}, {0x7E, 7}};
const Code kDcSizeChroma[9] = {{0x0, 2}, {0x1, 2}, {0x2, 2}, {0x6, 3}, {0xE, 4},
                               {0x1E, 5}, {0x3E, 6}, {0x7E, 7}, {0xFE, 8}};

// A reference bound to kGrid.codes under the extern name the header declares; binding a reference
// makes no copy.
const Code (&kRunLevel)[32][41] = kGrid.codes;

namespace {
constexpr RunLevelPacked PackRunLevel() {
  // Value-initialised, so levels 41..63, which the grid does not cover, stay 0 and read as
  // escapes.
  RunLevelPacked p{};
  for (int run = 0; run < 32; ++run)
    for (int level = 0; level < 41; ++level) {
      const Code c = kGrid.codes[run][level];
      // Puts bits << 7 above length + 1 in the low six bits, leaving bit 6 clear for the sign. For
      // example, {3, 3} becomes 384 | 4 = 388. A 16-bit code with length 17 still fits, since 17 <
      // 64 and bits << 7 needs at most 23 bits.
      p.entry[run][level] = c.length ? ((static_cast<uint32_t>(c.bits) << 1) << 6) | (c.length + 1u) : 0;
    }
  return p;
}
}  // namespace

constexpr RunLevelPacked kRunLevelPacked = PackRunLevel();

namespace {
struct MacroblockTypeEntry {
  uint8_t picture;
  uint8_t flags;
  const char* code;
};
// These are the same numbers MacroblockTypeCode takes as pictureCodingType, so each entry's
// picture field is its grid row.
constexpr int kI = 1, kP = 2, kB = 3;
constexpr MacroblockTypeEntry kMacroblockTypeTable[] = {
    // Table B.2a
    {kI, kMbIntra, "1"},
    {kI, kMbIntra | kMbQuant, "01"},
    // Table B.2b
    {kP, kMbForward | kMbPattern, "1"},
    {kP, kMbPattern, "01"},
    {kP, kMbForward, "001"},
    {kP, kMbIntra, "00011"},
    {kP, kMbForward | kMbPattern | kMbQuant, "00010"},
    {kP, kMbPattern | kMbQuant, "00001"},
    {kP, kMbIntra | kMbQuant, "000001"},
    // Table B.2c
    {kB, kMbForward | kMbBackward, "10"},
    {kB, kMbForward | kMbBackward | kMbPattern, "11"},
    {kB, kMbBackward, "010"},
    {kB, kMbBackward | kMbPattern, "011"},
    {kB, kMbForward, "0010"},
    {kB, kMbForward | kMbPattern, "0011"},
    {kB, kMbIntra, "00011"},
    {kB, kMbForward | kMbBackward | kMbPattern | kMbQuant, "00010"},
    {kB, kMbForward | kMbPattern | kMbQuant, "000011"},
    {kB, kMbBackward | kMbPattern | kMbQuant, "000010"},
    {kB, kMbIntra | kMbQuant, "000001"},
};

struct MacroblockTypeGrid {
  // Rows 0..3 are indexed by picture type and the 32 columns by flag combination. Row 0 is never
  // filled, and any combination a picture type does not list keeps length 0.
  Code codes[4][32] = {};
  constexpr MacroblockTypeGrid() {
    for (const auto& e : kMacroblockTypeTable) codes[e.picture][e.flags] = FromText(e.code);
  }
};
constexpr MacroblockTypeGrid kMacroblockTypes;
}  // namespace

const Code& MacroblockTypeCode(int pictureCodingType, int flags) {
  // Both arguments are masked to stay inside the grid. Type 4 lands in the empty row 0, and flags
  // of 32 or more wrap onto a lower combination. Out-of-range input therefore returns a length-0
  // code or another combination's code, never a read past the array.
  return kMacroblockTypes.codes[pictureCodingType & 3][flags & 31];
}

const Code& CodedBlockPatternCode(int cbp) {
  static const CbpGrid grid;
  // Masking with 63 keeps the index in range. Pattern 0, and 64, which masks to 0, both return the
  // empty code.
  return grid.codes[cbp & 63];
}

}  // namespace vigilorix::codec::vlc
