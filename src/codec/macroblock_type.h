// macroblock_type (ISO/IEC 11172-2, 2.4.3.6 and Tables B.2a-d): what a
// macroblock carries, as flags, and the code that sends each combination in
// each picture type. The encoder writes from this table and the decoder reads
// with it.
#pragma once

#include "codec/stream_records.h"

namespace vigilorix::codec {

enum MacroblockFlags : int { kMbIntra = 1, kMbPattern = 2, kMbBackward = 4, kMbForward = 8, kMbQuant = 16 };

struct MacroblockTypeEntry {
  int pictureCodingType;
  int flags;
  const char* bits;
};

inline constexpr MacroblockTypeEntry kMacroblockTypeTable[] = {
    // Table B.2a, I pictures
    {kPictureI, kMbIntra, "1"},
    {kPictureI, kMbIntra | kMbQuant, "01"},
    // Table B.2b, P pictures
    {kPictureP, kMbForward | kMbPattern, "1"},
    {kPictureP, kMbPattern, "01"},
    {kPictureP, kMbForward, "001"},
    {kPictureP, kMbIntra, "00011"},
    {kPictureP, kMbForward | kMbPattern | kMbQuant, "00010"},
    {kPictureP, kMbPattern | kMbQuant, "00001"},
    {kPictureP, kMbIntra | kMbQuant, "000001"},
    // Table B.2c, B pictures
    {kPictureB, kMbForward | kMbBackward, "10"},
    {kPictureB, kMbForward | kMbBackward | kMbPattern, "11"},
    {kPictureB, kMbBackward, "010"},
    {kPictureB, kMbBackward | kMbPattern, "011"},
    {kPictureB, kMbForward, "0010"},
    {kPictureB, kMbForward | kMbPattern, "0011"},
    {kPictureB, kMbIntra, "00011"},
    {kPictureB, kMbForward | kMbBackward | kMbPattern | kMbQuant, "00010"},
    {kPictureB, kMbForward | kMbPattern | kMbQuant, "000011"},
    {kPictureB, kMbBackward | kMbPattern | kMbQuant, "000010"},
    {kPictureB, kMbIntra | kMbQuant, "000001"},
    // Table B.2d, D pictures
    {kPictureD, kMbIntra, "1"},
};

}  // namespace vigilorix::codec
