// The motion detector: the luma plane cut into 12 rows × 16 columns of blocks,
// each described by its mean absolute deviation from its own mean (a texture
// value that ignores a uniform change of brightness); motion is a count of
// blocks whose value moved by 2 or more, against a threshold chosen by the
// sensitivity 0..5 (0 the most sensitive).
#pragma once

#include <bitset>
#include <cstdint>

#include "capture/surveillance_state.h"
#include "simd/cpu_level.h"

namespace vigilorix::capture {

// Block texture values of a luma plane (row stride = width) into out[192].
// False when the size leaves a block without pixels (below 16 × 12).
bool ComputeBlockTexture(const uint8_t* luma, int width, int height, int32_t* out);

// Compares the picture with state.referenceBlocks and replaces the reference.
// Only the blocks of state.watchedBlocks count; the count also raises
// state.changedBlocksPeak. With motionMode 0 every picture counts as motion
// (the reference is kept). Uses state.frameWidth/frameHeight; call with
// stateLock held.
bool DetectMotion(SurveillanceState& state, const uint8_t* picture, int sensitivity);

// Watched blocks whose texture value moved by 2 or more.
int CountChangedBlocks(const int32_t* reference, const int32_t* blocks, const std::bitset<kGridBlocks>& watched);

// True when `changed` blocks out of 192 mean motion at that sensitivity.
bool ChangedBlocksMeanMotion(int changed, int sensitivity);
// The fewest changed blocks that mean motion at that sensitivity; -1 when
// none do (a sensitivity outside 0..5).
int MotionThreshold(int sensitivity);

// The versions behind ComputeBlockTexture, one table per instruction-set
// level (for the tests and the benchmark); ComputeBlockTexture uses the table
// of BestSimdLevel(), chosen once.
using BlockTextureFn = bool (*)(const uint8_t* luma, int width, int height, int32_t* out);
struct BlockTextureKernels {
  BlockTextureFn compute;
};
// The kernels of a level; a level the CPU lacks falls back to the best one it has.
const BlockTextureKernels& GetBlockTextureKernels(SimdLevel level);

}  // namespace vigilorix::capture
