// Tests over instruction-set levels: one test per level, and a level this CPU
// lacks is skipped with the reason instead of testing the fallback again.
//
//   class PixelKernelLevel : public vigilorix::test::SimdLevelTest {};
//   TEST_P(PixelKernelLevel, MatchesScalar) { const auto& k = GetPixelKernels(level()); ... }
//   VIGILORIX_PACKED_LEVELS(PixelKernelLevel);
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "simd/cpu_level.h"

namespace vigilorix::test {

class SimdLevelTest : public ::testing::TestWithParam<SimdLevel> {
 protected:
  void SetUp() override {
    if (!CpuHasSimdLevel(GetParam())) GTEST_SKIP() << "this CPU lacks " << SimdLevelName(GetParam());
  }
  SimdLevel level() const { return GetParam(); }
};

inline std::string SimdLevelParamName(const ::testing::TestParamInfo<SimdLevel>& info) {
  return SimdLevelName(info.param);
}

}  // namespace vigilorix::test

// The packed levels (each compared with the scalar code), or every level.
#define VIGILORIX_PACKED_LEVELS(suite)                                                                      \
  INSTANTIATE_TEST_SUITE_P(Packed, suite,                                                                   \
                           ::testing::Values(::vigilorix::SimdLevel::kSse2, ::vigilorix::SimdLevel::kAvx2), \
                           ::vigilorix::test::SimdLevelParamName)
#define VIGILORIX_ALL_LEVELS(suite)                                                                          \
  INSTANTIATE_TEST_SUITE_P(Every, suite,                                                                     \
                           ::testing::Values(::vigilorix::SimdLevel::kScalar, ::vigilorix::SimdLevel::kSse2, \
                                             ::vigilorix::SimdLevel::kAvx2),                                 \
                           ::vigilorix::test::SimdLevelParamName)
