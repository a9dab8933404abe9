// Internal to codec/video: the per-instruction-set pixel-kernel tables behind
// GetPixelKernels and the quantiser constants they share.
#pragma once

#include "codec/video/pixel_kernels.h"

namespace vigilorix::codec::pixel_detail {

// Internal linkage on purpose: the AVX2 file includes this header, and a
// shared inline copy compiled there must never serve the other files.
static inline int IntraQuantReciprocal(int mquant) { return 32768 / mquant; }
static inline int IntraQuantBias(int mquant) { return (3 * mquant + 2) >> 2; }
static inline int NonIntraQuantReciprocal(int mquant) { return 262143 / (4 * mquant); }
extern const PixelKernels kScalar;
extern const PixelKernels kSse2;
extern const PixelKernels kAvx2;

}  // namespace vigilorix::codec::pixel_detail
