// Per-block arithmetic of the video encoder, one table per instruction set.
// Every table computes exactly what the scalar one does, so streams do not
// depend on the CPU they were made on.
#pragma once

#include <cstdint>

#include "simd/cpu_level.h"

namespace vigilorix::codec {

struct PixelKernels {
  // 16x16 luminance measures; strides in bytes.
  int (*sad16)(const uint8_t* a, int aStride, const uint8_t* b, int bStride);
  int (*sse16)(const uint8_t* a, int aStride, const uint8_t* b, int bStride);
  // Sum and sum of squares of each 8x8 quarter of a 16x16 block (Y0..Y3 order).
  void (*sums8x8x4)(const uint8_t* a, int stride, int sum[4], int sumSq[4]);
  // Quantisation of the 64 coefficients of one block (raster order, values
  // within -2048..2047 as the forward DCT delivers them) with the encoder's
  // reciprocal arithmetic; intra fills all 64 with the AC rule (the caller
  // sets the DC). Non-intra returns 1 when any level is non-zero.
  void (*quantIntra)(const int16_t* coef, int16_t* level, int mquant);
  int (*quantNonIntra)(const int16_t* coef, int16_t* level, int mquant);
  // ISO/IEC 11172-2 inverse quantisation with mismatch control (odd values,
  // saturation to -2048..2047) of levels within -255..255; intra fills all 64
  // with the AC rule.
  void (*dequantIntra)(const int16_t* level, int16_t* coef, int mquant);
  void (*dequantNonIntra)(const int16_t* level, int16_t* coef, int mquant);
  // 8x8 residual and reconstruction.
  void (*sub8)(const uint8_t* src, int srcStride, const uint8_t* pred, int predStride, int16_t* out);
  void (*add8)(const int16_t* residual, const uint8_t* pred, int predStride, uint8_t* dst, int dstStride);
  // Bidirectional and half-pel prediction: the rounded average
  // (a + b + 1) >> 1 of `rows` rows of 16 pixels.
  void (*average16)(const uint8_t* a, int aStride, const uint8_t* b, int bStride, uint8_t* out, int outStride,
                    int rows);
  // Bit k set when coefficient k of the 64 is non-zero.
  uint64_t (*nonZeroMask)(const int16_t* coef);
};

// The kernels of a level; a level the CPU lacks falls back to the best one it has.
const PixelKernels& GetPixelKernels(SimdLevel level);

}  // namespace vigilorix::codec
