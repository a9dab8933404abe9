#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "codec/dct/dct.h"

namespace vigilorix::codec {
namespace {

TEST(Dct, ForwardThenInverseRestoresPixelBlocks) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pixel(-255, 255);
  for (int trial = 0; trial < 200; ++trial) {
    int16_t original[64], block[64];
    for (int i = 0; i < 64; ++i) original[i] = block[i] = static_cast<int16_t>(pixel(rng));
    ForwardDct(block);
    InverseDct(block);
    for (int i = 0; i < 64; ++i) ASSERT_NEAR(block[i], original[i], 1) << "trial " << trial << " i " << i;
  }
}

TEST(Dct, DcOnlyBlockIsFlat) {
  int16_t block[64] = {};
  block[0] = 80;  // DC 80 -> every sample 80/8 = 10
  InverseDct(block);
  for (int16_t v : block) EXPECT_EQ(v, 10);
}

}  // namespace
}  // namespace vigilorix::codec
