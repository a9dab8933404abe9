/*
 * Writes and reads the rectangle-list region layout. EncodeRegionData computes the bounding box of
 * all rectangles and writes the header and the rectangles as little-endian 32-bit words.
 * DecodeRegionData checks the header and every rectangle before returning the list. Negative
 * coordinates pass through the unsigned casts with their bits unchanged, so they round-trip.
 */
#include "ui/region_data.h"

#include <algorithm>
#include <limits>

namespace vigilorix::ui {
namespace {

// Lowest byte first: 0x01020304 is written as 04 03 02 01.
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The caller keeps at+3 inside bytes; DecodeRegionData's count check guarantees this for every
// rectangle it reads.
uint32_t GetLe32(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

}  // namespace

// For example, {0,0,10,5} and {4,2,20,8} give the bound {0,0,20,8} and 32 + 2×16 = 64 bytes. An
// empty list leaves the bound at its zero defaults.
std::vector<uint8_t> EncodeRegionData(std::span<const RegionRect> rects) {
  RegionRect bound;
  if (!rects.empty()) {
    bound = rects.front();
    for (const RegionRect& r : rects) {
      bound.left = std::min(bound.left, r.left);
      bound.top = std::min(bound.top, r.top);
      bound.right = std::max(bound.right, r.right);
      bound.bottom = std::max(bound.bottom, r.bottom);
    }
  }
  std::vector<uint8_t> out;
  out.reserve(kRegionHeaderSize + rects.size() * 16);
  PutLe32(out, kRegionHeaderSize);                                      // dwSize
  PutLe32(out, kRegionTypeRectangles);                                  // iType
  PutLe32(out, static_cast<uint32_t>(rects.size()));                    // nCount
  PutLe32(out, static_cast<uint32_t>(rects.size() * 16));               // nRgnSize
  for (int32_t v : {bound.left, bound.top, bound.right, bound.bottom})  // rcBound
    PutLe32(out, static_cast<uint32_t>(v));
  for (const RegionRect& r : rects)
    for (int32_t v : {r.left, r.top, r.right, r.bottom}) PutLe32(out, static_cast<uint32_t>(v));
  return out;
}

// nRgnSize and rcBound are not read, and bytes past the counted rectangles are ignored.
std::optional<std::vector<RegionRect>> DecodeRegionData(std::span<const uint8_t> bytes, std::string* error) {
  if (bytes.size() < kRegionHeaderSize) {
    SetError(error, "region data of " + std::to_string(bytes.size()) + " bytes is shorter than its 32-byte header");
    return std::nullopt;
  }
  const uint32_t size = GetLe32(bytes, 0);
  const uint32_t type = GetLe32(bytes, 4);
  const uint32_t count = GetLe32(bytes, 8);
  if (size != kRegionHeaderSize) {
    SetError(error, "region data header size is " + std::to_string(size) + ", not 32");
    return std::nullopt;
  }
  if (type != kRegionTypeRectangles) {
    SetError(error, "region data type is " + std::to_string(type) + ", not 1 (rectangles)");
    return std::nullopt;
  }
  // Dividing the room, rather than multiplying count by 16, keeps a huge count from overflowing. A
  // 70-byte block holds (70-32)/16 = 2 rectangles.
  if (count > (bytes.size() - kRegionHeaderSize) / 16) {
    SetError(error, "region data names " + std::to_string(count) + " rectangles but holds room for " +
                        std::to_string((bytes.size() - kRegionHeaderSize) / 16));
    return std::nullopt;
  }
  std::vector<RegionRect> rects;
  rects.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = kRegionHeaderSize + size_t(i) * 16;
    RegionRect r{static_cast<int32_t>(GetLe32(bytes, at)), static_cast<int32_t>(GetLe32(bytes, at + 4)),
                 static_cast<int32_t>(GetLe32(bytes, at + 8)), static_cast<int32_t>(GetLe32(bytes, at + 12))};
    // Each rectangle needs a positive width and height, so {5,0,5,3} is rejected and the error
    // names its index.
    if (r.left >= r.right || r.top >= r.bottom) {
      SetError(error, "region data rectangle " + std::to_string(i) + " is empty or inverted");
      return std::nullopt;
    }
    rects.push_back(r);
  }
  return rects;
}

}  // namespace vigilorix::ui
