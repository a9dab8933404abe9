/*
 * Tests the per-block texture values that motion detection compares, and the motion decision built
 * on them. ComputeBlockTexture gives one mean absolute deviation per grid block, and every packed
 * version must match the scalar one on every size and pattern. DetectMotion compares each
 * picture's values with the reference held in SurveillanceState. It counts the watched blocks that
 * changed by at least two, and reports motion once that count reaches MotionThreshold for the
 * sensitivity. changedBlocksPeak keeps the largest count until a test sets it back to −1, and each
 * DetectMotionTest comparison follows a call that seeds the reference.
 */
#include <gtest/gtest.h>

#include <bitset>
#include <random>
#include <string>
#include <vector>

#include "capture/motion_detector.h"
#include "support/simd_levels.h"

namespace vigilorix::capture {
namespace {

// A 320 × 240 picture (20 × 20 blocks) whose block b has texture value
// amplitude[b]: columns alternate between 100 − a and 100 + a.
std::vector<uint8_t> TexturedPicture(const std::vector<int>& amplitude, int offset = 0) {
  // Sixteen 20-pixel columns by twelve 20-row bands give block indices 0 to 191 into amplitude;
  // the chroma planes stay 128.
  const int w = 320, h = 240;
  std::vector<uint8_t> pic(w * h * 3 / 2, 128);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int a = amplitude[(y / 20) * 16 + x / 20];
      // Every pixel lies a away from 100 + offset, so the block's deviation is a whatever the
      // offset; the value must stay within 0..255, e.g. a = 20 with offset 30 spans 130..150.
      pic[y * w + x] = static_cast<uint8_t>(100 + offset + (x % 2 ? a : -a));
    }
  return pic;
}

TEST(BlockTextureTest, MeanAbsoluteDeviationPerBlockIgnoringPixelsBeyondTheGrid) {
  // 330 × 245: blocks of 20 × 20; the last 10 columns and 5 rows are outside the grid.
  const int w = 330, h = 245;
  // The uniform 50 gives zero deviation to every block not drawn below.
  std::vector<uint8_t> luma(w * h, 50);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) luma[y * w + x] = (x + y) % 2 ? 80 : 0;  // block 0: mean 40, deviation 40
  for (int y = 20; y < 40; ++y)
    for (int x = 20; x < 40; ++x) luma[y * w + x] = x < 30 ? 10 : 13;  // block 17: mean 11, deviation 1 (truncated)
  // Pixels right of column 320 and below row 240 vary and are bright; had they been measured, the
  // edge blocks would not stay 0.
  for (int y = 0; y < h; ++y)
    for (int x = 320; x < w; ++x) luma[y * w + x] = static_cast<uint8_t>(y * 7);
  for (int y = 240; y < h; ++y)
    for (int x = 0; x < w; ++x) luma[y * w + x] = 255;
  int32_t out[kGridBlocks];
  ASSERT_TRUE(ComputeBlockTexture(luma.data(), w, h, out));
  EXPECT_EQ(out[0], 40);
  EXPECT_EQ(out[17], 1);
  for (int b = 1; b < kGridBlocks; ++b) {
    if (b != 17) {
      EXPECT_EQ(out[b], 0) << b;
    }
  }
}

TEST(BlockTextureTest, TooSmallForTheGridIsRefused) {
  std::vector<uint8_t> luma(16 * 12);
  int32_t out[kGridBlocks];
  // 16 × 12 is the smallest size with at least one pixel in each block; one column or row fewer is
  // refused.
  EXPECT_FALSE(ComputeBlockTexture(luma.data(), 15, 12, out));
  EXPECT_FALSE(ComputeBlockTexture(luma.data(), 16, 11, out));
  EXPECT_TRUE(ComputeBlockTexture(luma.data(), 16, 12, out));
}

class TexturePackedLevel : public vigilorix::test::SimdLevelTest {};

// Common and odd sizes (column tails, blocks too tall for 16-bit column
// totals), unaligned rows, random and extreme pictures.
void ExpectEqualToScalar(const std::vector<std::pair<const char*, BlockTextureFn>>& versions) {
  // At 64 × 1560 a block is 130 rows, and 130 × 255 = 33150 overflows a signed 16-bit total; at 32
  // × 3100 it is 258 rows, and 65790 overflows an unsigned one.
  struct Size {
    int w, h;
  } sizes[] = {{176, 144}, {320, 240}, {352, 288}, {1920, 1088}, {16, 12},
               {200, 150}, {517, 37},  {640, 480}, {64, 1560},   {32, 3100}};
  // A fixed seed makes every failing size and pattern repeat exactly.
  std::mt19937 random(99);
  for (Size s : sizes) {
    for (int pattern = 0; pattern < 4; ++pattern) {
      // One spare byte at the front shifts luma off the allocation's start, and the picture fills
      // every byte after it.
      std::vector<uint8_t> storage(static_cast<size_t>(s.w) * s.h + 1);
      uint8_t* luma = storage.data() + 1;  // unaligned rows, ending at the allocation's end
      for (size_t i = 0; i + 1 < storage.size(); ++i) {
        switch (pattern) {
          case 0: luma[i] = static_cast<uint8_t>(random()); break;
          case 1: luma[i] = 255; break;
          case 2: luma[i] = (i % 2) ? 255 : 0; break;  // the largest deviation
          // Row-dependent values with small noise, so blocks differ from one another.
          default: luma[i] = static_cast<uint8_t>(random() % 7 + (i / s.w) % 200); break;
        }
      }
      int32_t expected[kGridBlocks];
      // The scalar kernel's values are what every other version must give.
      ASSERT_TRUE(GetBlockTextureKernels(SimdLevel::kScalar).compute(luma, s.w, s.h, expected));
      for (auto [name, fn] : versions) {
        int32_t got[kGridBlocks];
        ASSERT_TRUE(fn(luma, s.w, s.h, got));
        for (int b = 0; b < kGridBlocks; ++b)
          ASSERT_EQ(got[b], expected[b]) << name << " " << s.w << "x" << s.h << " pattern " << pattern << " block "
                                         << b;
      }
    }
  }
}

TEST_P(TexturePackedLevel, MatchesTheScalarVersion) {
  ExpectEqualToScalar({{SimdLevelName(level()), GetBlockTextureKernels(level()).compute}});
}

TEST(BlockTextureTest, ChosenVersionMatchesTheScalarOne) { ExpectEqualToScalar({{"chosen", ComputeBlockTexture}}); }

VIGILORIX_PACKED_LEVELS(TexturePackedLevel);

class DetectMotionTest : public ::testing::Test {
 protected:
  // 320 × 240 matches TexturedPicture, and every block starts at amplitude 20.
  DetectMotionTest() {
    state.frameWidth = 320;
    state.frameHeight = 240;
    base.assign(kGridBlocks, 20);
  }
  // Seeds the reference with `base`, then asks about a picture in which the
  // first `count` blocks moved by `delta`.
  bool MotionAfterChange(int count, int delta, int sensitivity) {
    auto first = TexturedPicture(base);
    // The result is ignored: this call only makes `first` the reference.
    DetectMotion(state, first.data(), sensitivity);
    std::vector<int> changed = base;
    for (int b = 0; b < count; ++b) changed[b] += delta;
    auto second = TexturedPicture(changed);
    return DetectMotion(state, second.data(), sensitivity);
  }
  SurveillanceState state;
  std::vector<int> base;
};

TEST_F(DetectMotionTest, ThresholdsPerSensitivity) {
  struct Case {
    int sensitivity, quiet, moving;  // most changed blocks without motion, fewest with
  } cases[] = {{0, 3, 4}, {1, 6, 7}, {2, 8, 9}, {3, 16, 17}, {4, 19, 20}, {5, 24, 25}};
  for (const Case& c : cases) {
    EXPECT_FALSE(MotionAfterChange(c.quiet, 5, c.sensitivity)) << c.sensitivity;
    EXPECT_TRUE(MotionAfterChange(c.moving, 5, c.sensitivity)) << c.sensitivity;
  }
  // Sensitivities 6 and −1 have threshold −1, so even all blocks changed give no motion.
  EXPECT_FALSE(MotionAfterChange(kGridBlocks, 5, 6)) << "unknown sensitivities never see motion";
  EXPECT_FALSE(MotionAfterChange(kGridBlocks, 5, -1));
}

TEST_F(DetectMotionTest, AChangeOfOneIsNotCountedTwoIs) {
  // All blocks changed by 1 stay below sensitivity 0's threshold of 4, while 4 blocks changed by 2
  // reach it, in either direction.
  EXPECT_FALSE(MotionAfterChange(kGridBlocks, 1, 0));
  EXPECT_FALSE(MotionAfterChange(kGridBlocks, -1, 0));
  EXPECT_TRUE(MotionAfterChange(4, 2, 0));
  EXPECT_TRUE(MotionAfterChange(4, -2, 0));
}

TEST_F(DetectMotionTest, IdenticalPicturesAndUniformBrightnessChangesAreNotMotion) {
  auto picture = TexturedPicture(base);
  for (int s = 0; s <= 5; ++s) {
    DetectMotion(state, picture.data(), s);
    EXPECT_FALSE(DetectMotion(state, picture.data(), s)) << s;
    // A uniform shift leaves each block's deviation as it was, so the count stays 0.
    auto brighter = TexturedPicture(base, 30);  // every luma value + 30, none clipped
    EXPECT_FALSE(DetectMotion(state, brighter.data(), s)) << s;
  }
}

TEST_F(DetectMotionTest, ComparesConsecutivePicturesAndMotionModeZeroAlwaysMoves) {
  std::vector<int> moved = base;
  // 30 blocks go from 20 to 40, at least sensitivity 3's threshold of 17.
  for (int b = 0; b < 30; ++b) moved[b] = 40;
  auto a = TexturedPicture(base), b = TexturedPicture(moved);
  DetectMotion(state, a.data(), 3);
  EXPECT_TRUE(DetectMotion(state, b.data(), 3));
  EXPECT_FALSE(DetectMotion(state, b.data(), 3)) << "the reference is the previous picture";

  state.motionMode = 0;
  auto reference = state.referenceBlocks;
  // With motion mode 0 every call is motion, whatever the pictures or the sensitivity.
  EXPECT_TRUE(DetectMotion(state, a.data(), 5));
  EXPECT_TRUE(DetectMotion(state, a.data(), 99));
  EXPECT_EQ(state.referenceBlocks, reference) << "motion mode 0 leaves the reference alone";
}

// Which blocks count: "MotionMask" as stored, through the settings into the
// state, against the blocks that moved.
TEST_F(DetectMotionTest, MaskedBlocksNeverCountAsChanged) {
  auto range = [](int first, int count, int step = 1) {
    std::vector<int> blocks;
    for (int i = 0; i < count; ++i) blocks.push_back(first + i * step);
    return blocks;
  };
  // 48 hex digits are 192 bits, one per block; four digits cover one row of 16 blocks, and the
  // first digit's high bit is block 0.
  const std::string all(48, 'F'), none(48, '0');
  // For example, "top row masked" moves blocks 0 to 16, but only block 16 is watched: 1 < 17.
  // "Only the top row watched" moves 0 to 19 and counts 16, reaching 9 at sensitivity 2 but not 17
  // at sensitivity 3. A mask shorter than 48 digits watches all blocks.
  struct Case {
    const char* what;
    std::string mask;
    std::vector<int> moved;
    int sensitivity;
    int counted;
    bool motion;
  } cases[] = {
      {"every block watched", all, range(0, 17), 3, 17, true},
      {"lower-case digits", std::string(48, 'f'), range(0, 17), 3, 17, true},
      {"top row masked", "0000" + all.substr(4), range(0, 17), 3, 1, false},
      {"only the top row watched", "FFFF" + none.substr(4), range(0, 20), 2, 16, true},
      {"only the top row watched, less sensitive", "FFFF" + none.substr(4), range(0, 20), 3, 16, false},
      {"the left column moves", all, range(0, 12, 16), 0, 12, true},
      {"left column masked",
       [] {
         std::string m;
         // "7FFF" clears each row's high bit, its leftmost block.
         for (int r = 0; r < 12; ++r) m += "7FFF";
         return m;
       }(),
       range(0, 12, 16), 0, 0, false},
      {"the high bit is the leftmost block", "8000" + none.substr(4), range(0, 16), 0, 1, false},
      {"the low bit is the rightmost block of the last row", none.substr(4) + "0001", range(176, 16), 0, 1, false},
      {"nothing watched", none, range(0, kGridBlocks), 0, 0, false},
      {"an unusable mask watches everything", "FFF", range(0, 4), 0, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app::AppSettings settings;
    settings.motionMask = c.mask;
    settings.sencetive = static_cast<uint32_t>(c.sensitivity);
    // The mask reaches the state only through the settings, before any comparison.
    ApplyStreamingSettings(state, settings);
    auto before = TexturedPicture(base);
    // This seeding call compares against the previous case's picture, so neither its result nor
    // its count is checked.
    DetectMotion(state, before.data(), c.sensitivity);
    std::vector<int> moved = base;
    for (int b : c.moved) moved[b] += 5;
    auto after = TexturedPicture(moved);
    // Reset so the peak holds only the next comparison's count.
    state.changedBlocksPeak = -1;
    EXPECT_EQ(DetectMotion(state, after.data(), c.sensitivity), c.motion);
    EXPECT_EQ(state.changedBlocksPeak, c.counted);
  }
}

TEST_F(DetectMotionTest, ThePeakIsTheMostChangedBlocksSinceItWasReset) {
  std::vector<int> some = base, more = base;
  for (int b = 0; b < 5; ++b) some[b] = 40;
  for (int b = 0; b < 30; ++b) more[b] = 60;
  auto a = TexturedPicture(base), b = TexturedPicture(some), c = TexturedPicture(more);
  EXPECT_EQ(state.changedBlocksPeak, -1) << "nothing compared yet";
  DetectMotion(state, a.data(), 3);
  state.changedBlocksPeak = -1;
  for (auto* picture : {&c, &b, &b}) DetectMotion(state, picture->data(), 3);
  // a to c changes blocks 0 to 29 (20 to 60), and c to b changes them again (to 40 or 20), so both
  // give 30.
  EXPECT_EQ(state.changedBlocksPeak, 30) << "a then c: 30 blocks; c then b: 30; b then b: 0";
  state.changedBlocksPeak = -1;
  // b to a changes only blocks 0 to 4, from 40 back to 20.
  DetectMotion(state, a.data(), 3);
  EXPECT_EQ(state.changedBlocksPeak, 5);
}

TEST(MotionThresholdTest, TheFewestChangedBlocksThatMeanMotion) {
  const int expected[] = {4, 7, 9, 17, 20, 25};
  for (int s = 0; s <= 5; ++s) EXPECT_EQ(MotionThreshold(s), expected[s]) << s;
  EXPECT_EQ(MotionThreshold(6), -1);
  EXPECT_EQ(MotionThreshold(-1), -1);
}

class MaskedCountLevel : public vigilorix::test::SimdLevelTest {};

// The count takes each version's texture values alike: a mask that hides the
// moved blocks hides them whichever version computed the values.
TEST_P(MaskedCountLevel, MaskedBlocksAreIgnoredWithEveryVersionsValues) {
  std::mt19937 random(7);
  for (auto [w, h] : {std::pair{176, 144}, {320, 240}, {352, 288}, {200, 150}}) {
    std::vector<uint8_t> a(static_cast<size_t>(w) * h), b;
    // Values 100..159; b starts as a copy, so only the drawn blocks differ.
    for (uint8_t& v : a) v = static_cast<uint8_t>(random() % 60 + 100);
    b = a;
    std::bitset<kGridBlocks> watched;
    watched.set();
    int moved = 0, visible = 0;
    // Every fifth block from 0 to 190, 39 in all; the first, third and so on are masked, so 20 are
    // hidden and 19 stay visible.
    for (int block = 0; block < kGridBlocks; block += 5) {
      // Block `block` gets stronger texture; every other one of them is masked.
      const int r = block / kGridColumns, c = block % kGridColumns, bw = w / 16, bh = h / 12;
      for (int y = r * bh; y < (r + 1) * bh; ++y)
        for (int x = c * bw; x < (c + 1) * bw; ++x) b[static_cast<size_t>(y) * w + x] = (x + y) % 2 ? 250 : 5;
      ++moved;
      if (moved % 2) {
        watched.reset(block);
      } else {
        ++visible;
      }
    }
    int32_t before[kGridBlocks], after[kGridBlocks];
    const BlockTextureFn compute = GetBlockTextureKernels(level()).compute;
    ASSERT_TRUE(compute(a.data(), w, h, before));
    ASSERT_TRUE(compute(b.data(), w, h, after));
    std::bitset<kGridBlocks> everything;
    everything.set();
    EXPECT_EQ(CountChangedBlocks(before, after, everything), moved) << w << "x" << h;
    EXPECT_EQ(CountChangedBlocks(before, after, watched), visible) << w << "x" << h;
  }
}

VIGILORIX_ALL_LEVELS(MaskedCountLevel);

}  // namespace
}  // namespace vigilorix::capture
