// Planar YUV 4:2:0 pictures as baseline JPEG, plane for plane: libjpeg codes
// the samples as they are (no colour conversion, no resampling), so a
// picture comes back in the same layout with only the quantiser's loss.
// Width and height must be multiples of 16.
//
//   std::vector<uint8_t> jpeg;
//   if (CompressYuv420Jpeg(picture, width, height, 90, jpeg)) ...
//   DecompressYuv420Jpeg(jpeg, width, height, picture);   // false: damaged or another size
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vigilorix::imaging {

// Replaces out with the JPEG form of the width × height × 3 / 2 picture.
// quality 1..100 as libjpeg's scale. False for sizes that are not multiples of 16.
bool CompressYuv420Jpeg(const uint8_t* picture, int width, int height, int quality, std::vector<uint8_t>& out);
// Decodes into the width × height × 3 / 2 picture; false when the data is not a
// 4:2:0 JPEG of exactly that size or is damaged (the picture is then undefined).
bool DecompressYuv420Jpeg(std::span<const uint8_t> jpeg, int width, int height, uint8_t* picture);

}  // namespace vigilorix::imaging
