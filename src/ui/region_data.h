// Region data: a window outline stored as a list of rectangles, in the
// platform's region-data layout (what the numbered outline resources hold).
//
//   offset  size  field
//   0       4     dwSize    header size, always 32
//   4       4     iType     1 = rectangles
//   8       4     nCount    number of rectangles
//   12      4     nRgnSize  bytes of rectangle data (a hint; 0 is allowed)
//   16      16    rcBound   left, top, right, bottom of all rectangles
//   32      16×n  rectangles: left, top, right, bottom (right/bottom exclusive)
//
// Every field is a little-endian 32-bit integer. Plain C++ so that the build-
// time artwork generator and the widgets share one reader and one writer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vigilorix::ui {

constexpr uint32_t kRegionHeaderSize = 32;
constexpr uint32_t kRegionTypeRectangles = 1;

struct RegionRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;   // exclusive
  int32_t bottom = 0;  // exclusive
  bool operator==(const RegionRect&) const = default;
};

// Header plus rectangles; rcBound is the union of the rectangles (all zero
// when there are none).
std::vector<uint8_t> EncodeRegionData(std::span<const RegionRect> rects);

// The rectangles of a region-data block. Nothing (and *error says why) for a
// block shorter than its header, a header size other than 32, a type other
// than rectangles, a count whose rectangles do not fit in the block, or an
// empty or inverted rectangle.
std::optional<std::vector<RegionRect>> DecodeRegionData(std::span<const uint8_t> bytes, std::string* error = nullptr);

}  // namespace vigilorix::ui
