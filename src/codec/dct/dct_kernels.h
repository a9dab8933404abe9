// Batch DCT kernels behind ForwardDct/InverseDct, one table per instruction
// set. All tables compute bit-identical results (the SIMD versions are exact
// twins of the scalar code), so an encoder may pick any of them.
#pragma once

#include <cstdint>

#include "simd/cpu_level.h"

namespace vigilorix::codec {

struct DctKernels {
  // Each transforms `count` consecutive 8x8 blocks (64 int16 each) in place.
  void (*forward)(int16_t* blocks, int count);
  void (*inverse)(int16_t* blocks, int count);
};

// The kernels of a level; a level the CPU lacks falls back to the best one it has.
const DctKernels& GetDctKernels(SimdLevel level);

// The value every sample of InverseDct takes for a block whose only non-zero
// coefficient is the DC `dc`: the same arithmetic as the full transform.
int16_t InverseDctDcOnly(int dc);

}  // namespace vigilorix::codec
