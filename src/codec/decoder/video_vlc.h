// Variable-length code tables of ISO/IEC 11172-2 Annex B, as lookup tables
// indexed by the next `bits` bits of the stream.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/macroblock_type.h"

namespace vigilorix::codec::detail {

struct VlcEntry {
  int16_t value = 0;
  uint8_t length = 0;  // 0: no code starts with these bits
};

struct VlcTable {
  int bits = 0;
  std::vector<VlcEntry> entries;  // 1 << bits
};

// macroblock_address_increment (Table B.1): 1..33, or these two.
constexpr int kMbaStuffing = 34;
constexpr int kMbaEscape = 35;

// dct_coeff_next (Table B.5c): run and level, or these runs.
constexpr int kDctEndOfBlock = 64;
constexpr int kDctEscape = 65;
struct DctEntry {
  uint8_t run = 0;
  uint8_t level = 0;
  uint8_t length = 0;  // without the sign bit; 0: invalid
};
struct DctTable {
  int bits = 16;
  std::vector<DctEntry> entries;
};

const VlcTable& MacroblockAddressTable();
// pictureCodingType 1..4 (I, P, B, D); flags above.
const VlcTable& MacroblockTypeTable(int pictureCodingType);
const VlcTable& CodedBlockPatternTable();
// motion_code with its sign bit included: -16..16.
const VlcTable& MotionCodeTable();
const VlcTable& DcSizeLuminanceTable();
const VlcTable& DcSizeChrominanceTable();
const DctTable& DctCoefficientTable();

// True when every table is prefix-free as built (a wrong code in a table
// would overwrite another's entries).
bool VlcTablesConsistent();

}  // namespace vigilorix::codec::detail
