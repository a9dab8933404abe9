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

namespace vigilorix::capture {

// Full-range luma and 0.492/0.877-scaled colour differences, 15-bit fixed point.
void ConvertRgb24ToYuv420(uint8_t* picture, const uint8_t* rgb, int width, int height);
// Video-range YUV to RGB (16.16 fixed point), written bottom-up as B, G, R.
void ConvertYuv420ToRgb24(uint8_t* rgb, const uint8_t* picture, int width, int height);

// The individual versions, for the tests and the benchmark. The SIMD ones are
// null when the CPU lacks the instructions.
using Rgb24ToYuv420Fn = void (*)(uint8_t* picture, const uint8_t* rgb, int width, int height);
void ConvertRgb24ToYuv420Scalar(uint8_t* picture, const uint8_t* rgb, int width, int height);
Rgb24ToYuv420Fn ConvertRgb24ToYuv420Sse2Version();
Rgb24ToYuv420Fn ConvertRgb24ToYuv420Avx2Version();

}  // namespace vigilorix::capture
