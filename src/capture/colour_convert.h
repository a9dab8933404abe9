// Colour conversion between the capture formats and the planar YUV 4:2:0
// picture, in the fixed-point arithmetic that the recordings and the snapshots
// depend on (results are reproduced bit for bit by every version).
//
// Picture layout: Y plane (width × height), then U, then V (each
// width/2 × height/2), rows top-down. RGB frames are bottom-up device-
// independent bitmaps: rows of width × 3 bytes B, G, R, the last row first in
// picture order. Width and height must be even.
#pragma once

#include <cstdint>

#include "simd/cpu_level.h"

namespace vigilorix::capture {

// Full-range luma and 0.492/0.877-scaled colour differences, 15-bit fixed point.
void ConvertRgb24ToYuv420(uint8_t* picture, const uint8_t* rgb, int width, int height);
// Video-range YUV to RGB (16.16 fixed point), written bottom-up as B, G, R.
void ConvertYuv420ToRgb24(uint8_t* rgb, const uint8_t* picture, int width, int height);

// The versions behind ConvertRgb24ToYuv420, one table per instruction-set
// level (for the tests and the benchmark); ConvertRgb24ToYuv420 uses the
// table of BestSimdLevel(), chosen once.
using Rgb24ToYuv420Fn = void (*)(uint8_t* picture, const uint8_t* rgb, int width, int height);
struct ColourKernels {
  Rgb24ToYuv420Fn rgb24ToYuv420;
};
// The kernels of a level; a level the CPU lacks falls back to the best one it has.
const ColourKernels& GetColourKernels(SimdLevel level);

}  // namespace vigilorix::capture
