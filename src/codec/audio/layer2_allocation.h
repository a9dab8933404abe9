// Layer II bit allocation: the standard's iterative procedure (ISO/IEC
// 11172-3, C.1.5.2.7) of giving one more quantisation step to the subband and
// channel with the lowest mask-to-noise ratio while the frame's bits last.
//
// The signal-to-mask ratio of a subband is the fixed per-subband table plus
// the subband's level in dB (from its largest scale factor). The table alone
// would hand out the same bits every frame whatever the sound, spending most
// of them on empty subbands; adding the level gives them to the subbands that
// carry the signal.
#pragma once

#include <cstdint>

#include "codec/audio/layer2_tables.h"

namespace vigilorix::codec::layer2 {

// Bits of the samples of one subband in one frame (36 samples) for a class,
// 0 for no allocation (cls -1).
int SampleBitsPerFrame(int cls);

// Level of a subband in dB relative to full scale, from the index of its
// largest scale factor.
float LevelFromScaleFactor(int index);

struct AllocationInput {
  const AllocationTable* table = nullptr;
  int channels = 1;
  int availableBits = 0;                        // frame bits minus header and allocation fields
  const uint8_t (*scfsi)[kSubbands] = nullptr;  // [channel][subband]
  const float (*smr)[kSubbands] = nullptr;      // [channel][subband], dB
};

// Straight search over all candidates at every step, as the standard words
// it; kept as the reference for Allocate. Returns the bits used.
int AllocateIterative(const AllocationInput& in, uint8_t allocation[2][kSubbands]);

// The same result with a heap ordered by (ratio, subband, channel).
int Allocate(const AllocationInput& in, uint8_t allocation[2][kSubbands]);

}  // namespace vigilorix::codec::layer2
