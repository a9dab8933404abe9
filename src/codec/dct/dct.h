// 8 x 8 discrete cosine transforms shared by the video encoder and the decoder.
//
// Both work in place on 64 coefficients in row-major order. InverseDct is
// accurate to IEEE 1180 and saturates its output to -256..255 as
// ISO/IEC 11172-2 requires, so the encoder's reference pictures equal what
// any conforming decoder reconstructs.
#pragma once

#include <cstdint>

namespace vigilorix::codec {

void ForwardDct(int16_t block[64]);
void InverseDct(int16_t block[64]);

}  // namespace vigilorix::codec
