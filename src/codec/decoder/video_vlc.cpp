/*
 * Builds direct lookup tables for the Annex B variable-length codes, so that indexing a table with
 * the next `bits` bits of the stream gives the decoded value and how many bits the code used. Each
 * code is kept as a text bit string; Fill parses it and writes every slot whose top bits equal the
 * code. A length of zero marks bits that no code starts with. Each public getter builds its table
 * in a function-local static on first use. A bad code string, or two codes that overlap, sets one
 * shared atomic flag, which VlcTablesConsistent reads after forcing every table to be built.
 */
#include "codec/decoder/video_vlc.h"

#include <atomic>
#include <string>
#include <string_view>

namespace vigilorix::codec::detail {

namespace {

// Codes are written as in the standard's tables; blanks are ignored.
struct Code {
  // Only '0', '1' and blanks are accepted; ParseBits rejects any other character and flags the
  // table as broken.
  std::string_view bits;
  // Narrowed to the entry's int16_t, so kMbaStuffing, kMbaEscape and the coded block patterns
  // 1..63 all fit.
  int value;
};

// One row of the coefficient table. The special codes are told apart by a run of kDctEndOfBlock or
// kDctEscape, with level 0.
struct DctCode {
  std::string_view bits;  // without the trailing sign bit
  // Stored as uint8_t; runs up to 65 (the escape marker) fit.
  int run;
  int level;
};

// Table B.1
constexpr Code kMacroblockAddress[] = {
    {"1", 1},
    {"011", 2},
    {"010", 3},
    {"0011", 4},
    {"0010", 5},
    {"0001 1", 6},
    {"0001 0", 7},
    {"0000 111", 8},
    {"0000 110", 9},
    {"0000 1011", 10},
    {"0000 1010", 11},
    {"0000 1001", 12},
    {"0000 1000", 13},
    {"0000 0111", 14},
    {"0000 0110", 15},
    {"0000 0101 11", 16},
    {"0000 0101 10", 17},
    {"0000 0101 01", 18},
    {"0000 0101 00", 19},
    {"0000 0100 11", 20},
    {"0000 0100 10", 21},
    {"0000 0100 011", 22},
    {"0000 0100 010", 23},
    {"0000 0100 001", 24},
    {"0000 0100 000", 25},
    {"0000 0011 111", 26},
    {"0000 0011 110", 27},
    {"0000 0011 101", 28},
    {"0000 0011 100", 29},
    {"0000 0011 011", 30},
    {"0000 0011 010", 31},
    {"0000 0011 001", 32},
    {"0000 0011 000", 33},
    {"0000 0001 111", kMbaStuffing},
    {"0000 0001 000", kMbaEscape},
};

// Table B.3
constexpr Code kCodedBlockPattern[] = {
    {"111", 60},         {"1101", 4},         {"1100", 8},         {"1011", 16},        {"1010", 32},
    {"1001 1", 12},      {"1001 0", 48},      {"1000 1", 20},      {"1000 0", 40},      {"0111 1", 28},
    {"0111 0", 44},      {"0110 1", 52},      {"0110 0", 56},      {"0101 1", 1},       {"0101 0", 61},
    {"0100 1", 2},       {"0100 0", 62},      {"0011 11", 24},     {"0011 10", 36},     {"0011 01", 3},
    {"0011 00", 63},     {"0010 111", 5},     {"0010 110", 9},     {"0010 101", 17},    {"0010 100", 33},
    {"0010 011", 6},     {"0010 010", 10},    {"0010 001", 18},    {"0010 000", 34},    {"0001 1111", 7},
    {"0001 1110", 11},   {"0001 1101", 19},   {"0001 1100", 35},   {"0001 1011", 13},   {"0001 1010", 49},
    {"0001 1001", 21},   {"0001 1000", 41},   {"0001 0111", 14},   {"0001 0110", 50},   {"0001 0101", 22},
    {"0001 0100", 42},   {"0001 0011", 15},   {"0001 0010", 51},   {"0001 0001", 23},   {"0001 0000", 43},
    {"0000 1111", 25},   {"0000 1110", 37},   {"0000 1101", 26},   {"0000 1100", 38},   {"0000 1011", 29},
    {"0000 1010", 45},   {"0000 1001", 53},   {"0000 1000", 57},   {"0000 0111", 30},   {"0000 0110", 46},
    {"0000 0101", 54},   {"0000 0100", 58},   {"0000 0011 1", 31}, {"0000 0011 0", 47}, {"0000 0010 1", 55},
    {"0000 0010 0", 59}, {"0000 0001 1", 27}, {"0000 0001 0", 39},
};

// Table B.4, magnitudes; the sign bit follows every code but "1".
constexpr Code kMotionCode[] = {
    {"1", 0},
    {"01", 1},
    {"001", 2},
    {"0001", 3},
    {"0000 11", 4},
    {"0000 101", 5},
    {"0000 100", 6},
    {"0000 011", 7},
    {"0000 0101 1", 8},
    {"0000 0101 0", 9},
    {"0000 0100 1", 10},
    {"0000 0100 01", 11},
    {"0000 0100 00", 12},
    {"0000 0011 11", 13},
    {"0000 0011 10", 14},
    {"0000 0011 01", 15},
    {"0000 0011 00", 16},
};

// Tables B.5a and B.5b
constexpr Code kDcSizeLuminance[] = {
    {"100", 0},  {"00", 1},     {"01", 2},      {"101", 3},      {"110", 4},
    {"1110", 5}, {"1111 0", 6}, {"1111 10", 7}, {"1111 110", 8},
};
// Same sizes 0..8 as luminance, but longer codes; the longest, "1111 1110", exactly fills the
// 8-bit table the getter builds.
constexpr Code kDcSizeChrominance[] = {
    {"00", 0},     {"01", 1},      {"10", 2},       {"110", 3},       {"1110", 4},
    {"1111 0", 5}, {"1111 10", 6}, {"1111 110", 7}, {"1111 1110", 8},
};

// Table B.5c (dct_coeff_next; dct_coeff_first differs only in "1s" for run 0, level 1).
constexpr DctCode kDctCoefficients[] = {
    {"10", kDctEndOfBlock, 0},
    {"0000 01", kDctEscape, 0},
    {"11", 0, 1},
    {"011", 1, 1},
    {"0100", 0, 2},
    {"0101", 2, 1},
    {"0010 1", 0, 3},
    {"0011 1", 3, 1},
    {"0011 0", 4, 1},
    {"0001 10", 1, 2},
    {"0001 11", 5, 1},
    {"0001 01", 6, 1},
    {"0001 00", 7, 1},
    {"0000 110", 0, 4},
    {"0000 100", 2, 2},
    {"0000 111", 8, 1},
    {"0000 101", 9, 1},
    {"0010 0110", 0, 5},
    {"0010 0001", 0, 6},
    {"0010 0101", 1, 3},
    {"0010 0100", 3, 2},
    {"0010 0111", 10, 1},
    {"0010 0011", 11, 1},
    {"0010 0010", 12, 1},
    {"0010 0000", 13, 1},
    {"0000 0010 10", 0, 7},
    {"0000 0011 00", 1, 4},
    {"0000 0010 11", 2, 3},
    {"0000 0011 11", 4, 2},
    {"0000 0010 01", 5, 2},
    {"0000 0011 10", 14, 1},
    {"0000 0011 01", 15, 1},
    {"0000 0010 00", 16, 1},
    {"0000 0001 1101", 0, 8},
    {"0000 0001 1000", 0, 9},
    {"0000 0001 0011", 0, 10},
    {"0000 0001 0000", 0, 11},
    {"0000 0001 1011", 1, 5},
    {"0000 0001 0100", 2, 4},
    {"0000 0001 1100", 3, 3},
    {"0000 0001 0010", 4, 3},
    {"0000 0001 1110", 6, 2},
    {"0000 0001 0101", 7, 2},
    {"0000 0001 0001", 8, 2},
    {"0000 0001 1111", 17, 1},
    {"0000 0001 1010", 18, 1},
    {"0000 0001 1001", 19, 1},
    {"0000 0001 0111", 20, 1},
    {"0000 0001 0110", 21, 1},
    {"0000 0000 1101 0", 0, 12},
    {"0000 0000 1100 1", 0, 13},
    {"0000 0000 1100 0", 0, 14},
    {"0000 0000 1011 1", 0, 15},
    {"0000 0000 1011 0", 1, 6},
    {"0000 0000 1010 1", 1, 7},
    {"0000 0000 1010 0", 2, 5},
    {"0000 0000 1001 1", 3, 4},
    {"0000 0000 1001 0", 5, 3},
    {"0000 0000 1000 1", 9, 2},
    {"0000 0000 1000 0", 10, 2},
    {"0000 0000 1111 1", 22, 1},
    {"0000 0000 1111 0", 23, 1},
    {"0000 0000 1110 1", 24, 1},
    {"0000 0000 1110 0", 25, 1},
    {"0000 0000 1101 1", 26, 1},
    {"0000 0000 0111 11", 0, 16},
    {"0000 0000 0111 10", 0, 17},
    {"0000 0000 0111 01", 0, 18},
    {"0000 0000 0111 00", 0, 19},
    {"0000 0000 0110 11", 0, 20},
    {"0000 0000 0110 10", 0, 21},
    {"0000 0000 0110 01", 0, 22},
    {"0000 0000 0110 00", 0, 23},
    {"0000 0000 0101 11", 0, 24},
    {"0000 0000 0101 10", 0, 25},
    {"0000 0000 0101 01", 0, 26},
    {"0000 0000 0101 00", 0, 27},
    {"0000 0000 0100 11", 0, 28},
    {"0000 0000 0100 10", 0, 29},
    {"0000 0000 0100 01", 0, 30},
    {"0000 0000 0100 00", 0, 31},
    {"0000 0000 0011 000", 0, 32},
    {"0000 0000 0010 111", 0, 33},
    {"0000 0000 0010 110", 0, 34},
    {"0000 0000 0010 101", 0, 35},
    {"0000 0000 0010 100", 0, 36},
    {"0000 0000 0010 011", 0, 37},
    {"0000 0000 0010 010", 0, 38},
    {"0000 0000 0010 001", 0, 39},
    {"0000 0000 0010 000", 0, 40},
    {"0000 0000 0011 111", 1, 8},
    {"0000 0000 0011 110", 1, 9},
    {"0000 0000 0011 101", 1, 10},
    {"0000 0000 0011 100", 1, 11},
    {"0000 0000 0011 011", 1, 12},
    {"0000 0000 0011 010", 1, 13},
    {"0000 0000 0011 001", 1, 14},
    {"0000 0000 0001 0011", 1, 15},
    {"0000 0000 0001 0010", 1, 16},
    {"0000 0000 0001 0001", 1, 17},
    {"0000 0000 0001 0000", 1, 18},
    {"0000 0000 0001 0100", 6, 3},
    {"0000 0000 0001 1010", 11, 2},
    {"0000 0000 0001 1001", 12, 2},
    {"0000 0000 0001 1000", 13, 2},
    {"0000 0000 0001 0111", 14, 2},
    {"0000 0000 0001 0110", 15, 2},
    {"0000 0000 0001 0101", 16, 2},
    {"0000 0000 0001 1111", 27, 1},
    {"0000 0000 0001 1110", 28, 1},
    {"0000 0000 0001 1101", 29, 1},
    {"0000 0000 0001 1100", 30, 1},
    {"0000 0000 0001 1011", 31, 1},
};

// Parses "0000 01" into its value and length.
bool ParseBits(std::string_view text, uint32_t* code, int* length) {
  *code = 0;
  *length = 0;
  // Blanks only group the digits for reading; each '0' or '1' shifts in one bit, so "0000 01"
  // gives code 1 with length 6.
  for (char c : text) {
    if (c == ' ') continue;
    if (c != '0' && c != '1') return false;
    *code = (*code << 1) | static_cast<uint32_t>(c - '0');
    ++*length;
  }
  // An empty or all-blank string counts as a parse failure, so it can never fill a whole table.
  return *length > 0;
}

// Set when a table turns out not prefix-free while it is built.
std::atomic<bool>& TablesBroken() {
  // Shared by every table and never cleared, so one bad build keeps VlcTablesConsistent false. It
  // is atomic because the statics may first be built from different threads.
  static std::atomic<bool> broken{false};
  return broken;
}

// Fills every entry whose top bits are the code.
template <typename Entry, typename Setter>
void Fill(std::vector<Entry>& entries, int bits, std::string_view text, Setter set) {
  uint32_t code;
  int length;
  // A code longer than the table width could not be placed; the table is flagged, and the code's
  // slots are left at length 0.
  if (!ParseBits(text, &code, &length) || length > bits) {
    TablesBroken() = true;
    return;
  }
  // The code is left-aligned to the table width and every combination of the trailing bits is
  // filled. For example, "01" in an 8-bit table gives first = 64 and count = 64, so slots 64..127
  // decode as that code.
  const uint32_t first = code << (bits - length);
  const uint32_t count = 1u << (bits - length);
  for (uint32_t i = 0; i < count; ++i) {
    Entry& e = entries[first + i];
    // A slot that already has a length means an earlier code is a prefix of this one, or the
    // reverse. The table is flagged, but the write still happens, so the later code wins.
    if (e.length != 0) TablesBroken() = true;
    set(e, length);
  }
}

// Every slot starts as the default entry, with length 0, so bits that no listed code covers read
// as invalid.
template <size_t N>
VlcTable Build(const Code (&codes)[N], int bits) {
  VlcTable table;
  table.bits = bits;
  table.entries.assign(size_t{1} << bits, VlcEntry{});
  for (const Code& c : codes) {
    Fill(table.entries, bits, c.bits, [&](VlcEntry& e, int length) {
      e.value = static_cast<int16_t>(c.value);
      e.length = static_cast<uint8_t>(length);
    });
  }
  return table;
}

// The rows of Tables B.2a-d for one picture type.
VlcTable BuildMacroblockType(int pictureCodingType) {
  VlcTable table;
  table.bits = 6;
  table.entries.assign(size_t{1} << table.bits, VlcEntry{});
  // Only the rows for the requested picture type go into the table. Six bits covers the longest
  // macroblock_type code, "000001", and the value is the flag set.
  for (const MacroblockTypeEntry& c : kMacroblockTypeTable) {
    if (c.pictureCodingType != pictureCodingType) continue;
    Fill(table.entries, table.bits, c.bits, [&](VlcEntry& e, int length) {
      e.value = static_cast<int16_t>(c.flags);
      e.length = static_cast<uint8_t>(length);
    });
  }
  return table;
}

// Motion codes carry their sign bit inside the table so one lookup gives the value.
VlcTable BuildMotion() {
  VlcTable table;
  // Eleven bits holds the longest magnitude code (10 bits) plus its sign bit.
  table.bits = 11;
  table.entries.assign(size_t{1} << table.bits, VlcEntry{});
  for (const Code& c : kMotionCode) {
    // Copied into a std::string so that a sign character can be appended to it.
    std::string base(c.bits);
    // Zero has no sign bit, so its code fills the table as it stands.
    if (c.value == 0) {
      Fill(table.entries, table.bits, base, [&](VlcEntry& e, int length) {
        e.value = 0;
        e.length = static_cast<uint8_t>(length);
      });
      continue;
    }
    // Each non-zero magnitude is filled twice, once with '0' appended (positive) and once with '1'
    // (negative). For example, "01" becomes "010" for +1 and "011" for -1, both with length 3.
    for (int sign = 0; sign < 2; ++sign) {
      Fill(table.entries, table.bits, base + (sign ? "1" : "0"), [&](VlcEntry& e, int length) {
        e.value = static_cast<int16_t>(sign ? -c.value : c.value);
        e.length = static_cast<uint8_t>(length);
      });
    }
  }
  return table;
}

DctTable BuildDct() {
  DctTable table;
  // The width comes from DctTable's default of 16, which is the length of the longest coefficient
  // codes, so the table has 65536 slots. Lengths exclude the sign bit, which the caller reads
  // separately.
  table.entries.assign(size_t{1} << table.bits, DctEntry{});
  for (const DctCode& c : kDctCoefficients) {
    Fill(table.entries, table.bits, c.bits, [&](DctEntry& e, int length) {
      // The end-of-block (64) and escape (65) markers fit in uint8_t, as does the largest level in
      // the table, 40.
      e.run = static_cast<uint8_t>(c.run);
      e.level = static_cast<uint8_t>(c.level);
      e.length = static_cast<uint8_t>(length);
    });
  }
  return table;
}

}  // namespace

const VlcTable& MacroblockAddressTable() {
  // Eleven bits is the length of the longest address-increment codes, including stuffing and
  // escape.
  static const VlcTable table = Build(kMacroblockAddress, 11);
  return table;
}

// All four tables are built on the first call, whichever type is asked for.
const VlcTable& MacroblockTypeTable(int pictureCodingType) {
  static const VlcTable i = BuildMacroblockType(kPictureI);
  static const VlcTable p = BuildMacroblockType(kPictureP);
  static const VlcTable b = BuildMacroblockType(kPictureB);
  static const VlcTable d = BuildMacroblockType(kPictureD);
  switch (pictureCodingType) {
    case kPictureP: return p;
    case kPictureB: return b;
    case kPictureD: return d;
    // Any value other than P, B or D, including out-of-range ones, gets the I-picture table.
    default: return i;
  }
}

const VlcTable& CodedBlockPatternTable() {
  // Nine bits is the length of the longest coded_block_pattern codes.
  static const VlcTable table = Build(kCodedBlockPattern, 9);
  return table;
}

const VlcTable& MotionCodeTable() {
  static const VlcTable table = BuildMotion();
  return table;
}

const VlcTable& DcSizeLuminanceTable() {
  static const VlcTable table = Build(kDcSizeLuminance, 8);
  return table;
}

const VlcTable& DcSizeChrominanceTable() {
  static const VlcTable table = Build(kDcSizeChrominance, 8);
  return table;
}

const DctTable& DctCoefficientTable() {
  static const DctTable table = BuildDct();
  return table;
}

bool VlcTablesConsistent() {
  // Building every table records any overlap.
  MacroblockAddressTable();
  // Builds all four picture types; this is harmless here, since the first call already builds
  // every one.
  for (int t = 1; t <= 4; ++t) MacroblockTypeTable(t);
  CodedBlockPatternTable();
  MotionCodeTable();
  DcSizeLuminanceTable();
  DcSizeChrominanceTable();
  DctCoefficientTable();
  // Read only after every static has been built, so each table's overlaps have been recorded.
  return !TablesBroken();
}

}  // namespace vigilorix::codec::detail
