#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "capture/colour_convert.h"
#include "support/simd_levels.h"

namespace vigilorix::capture {
namespace {

const Rgb24ToYuv420Fn kScalarVersion = GetColourKernels(SimdLevel::kScalar).rgb24ToYuv420;

std::vector<uint8_t> Solid(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = b;
    rgb[i + 1] = g;
    rgb[i + 2] = r;
  }
  return rgb;
}

struct Planes {
  int y, u, v;
};

Planes FirstSamples(const std::vector<uint8_t>& pic, int w, int h) {
  return {pic[0], pic[static_cast<size_t>(w) * h], pic[static_cast<size_t>(w) * h + (w / 2) * (h / 2)]};
}

TEST(ColourConvertTest, KnownColoursGiveTheFixedPointValues) {
  struct Case {
    const char* name;
    uint8_t r, g, b;
    Planes expected;
  } cases[] = {
      {"white", 255, 255, 255, {255, 128, 128}},
      {"black", 0, 0, 0, {0, 128, 128}},
      // Red: V = 157 + 128 saturates at 255.
      {"red", 255, 0, 0, {76, 90, 255}},
      // Green: V = floor(-131.8) + 128 saturates at 0.
      {"green", 0, 255, 0, {149, 54, 0}},
      {"blue", 0, 0, 255, {29, 238, 102}},
      {"grey", 100, 100, 100, {100, 128, 128}},
  };
  const int w = 32, h = 16;
  for (const Case& c : cases) {
    auto rgb = Solid(w, h, c.b, c.g, c.r);
    for (auto [fnName, fn] :
         {std::pair<const char*, Rgb24ToYuv420Fn>{"dispatch", ConvertRgb24ToYuv420}, {"scalar", kScalarVersion}}) {
      std::vector<uint8_t> pic(w * h * 3 / 2, 7);
      fn(pic.data(), rgb.data(), w, h);
      Planes p = FirstSamples(pic, w, h);
      EXPECT_EQ(p.y, c.expected.y) << c.name << " " << fnName;
      EXPECT_EQ(p.u, c.expected.u) << c.name << " " << fnName;
      EXPECT_EQ(p.v, c.expected.v) << c.name << " " << fnName;
      // Every sample of a solid frame is the same.
      for (int i = 0; i < w * h; ++i) ASSERT_EQ(pic[i], c.expected.y) << c.name;
      for (int i = w * h; i < w * h * 3 / 2; ++i) ASSERT_TRUE(pic[i] == c.expected.u || pic[i] == c.expected.v);
    }
  }
}

TEST(ColourConvertTest, BottomUpFrameBecomesTopDownPictureAndChromaIsTheTruncatedMean) {
  const int w = 16, h = 4;
  auto rgb = Solid(w, h, 0, 0, 0);
  // The last row in memory is the top of the picture: make it white.
  for (int x = 0; x < w * 3; ++x) rgb[(h - 1) * w * 3 + x] = 255;
  // Saturated V of one pixel: red in the second row from the top, column 0.
  uint8_t* red = &rgb[(h - 2) * w * 3];
  red[0] = 0, red[1] = 0, red[2] = 255;
  std::vector<uint8_t> pic(w * h * 3 / 2);
  ConvertRgb24ToYuv420(pic.data(), rgb.data(), w, h);
  EXPECT_EQ(pic[0], 255);    // top-left is white
  EXPECT_EQ(pic[w], 76);     // red below it
  EXPECT_EQ(pic[3 * w], 0);  // bottom row black
  const uint8_t* u = &pic[w * h];
  const uint8_t* v = u + (w / 2) * (h / 2);
  // (128 + 128 + 90 + 128) >> 2 = 118; (128 + 128 + 255 + 128) >> 2 = 159.
  EXPECT_EQ(u[0], 118);
  EXPECT_EQ(v[0], 159);
  EXPECT_EQ(u[1], 128);
}

using Versions = std::vector<std::pair<const char*, Rgb24ToYuv420Fn>>;

class ColourPackedLevel : public vigilorix::test::SimdLevelTest {};

// Odd and small sizes, unaligned frames, random and extreme colours.
void ExpectEqualToScalarOnEverySize(const Versions& versions) {
  struct Size {
    int w, h;
  } sizes[] = {{16, 12}, {176, 144}, {352, 288}, {320, 240}, {48, 2}, {18, 6}, {34, 8},
               {40, 5},  {8, 2},     {2, 2},     {17, 4},    {33, 6}, {49, 2}};
  std::mt19937 random(1234);
  for (Size s : sizes) {
    for (int pattern = 0; pattern < 3; ++pattern) {
      const size_t bytes = static_cast<size_t>(s.w) * s.h * 3;
      // One spare byte in front so that the frame starts unaligned; the
      // frame ends exactly at the end of the allocation.
      std::vector<uint8_t> storage(bytes + 1);
      uint8_t* rgb = storage.data() + 1;
      for (size_t i = 0; i < bytes; ++i)
        rgb[i] = pattern == 0 ? static_cast<uint8_t>(random()) : (pattern == 1 ? 255 : ((i / 3) % 2 ? 255 : 0));
      const size_t out = static_cast<size_t>(s.w) * s.h + 2 * (s.w / 2) * (s.h / 2);
      std::vector<uint8_t> expected(out, 1);
      kScalarVersion(expected.data(), rgb, s.w, s.h);
      for (auto [name, fn] : versions) {
        std::vector<uint8_t> got(out, 2);
        fn(got.data(), rgb, s.w, s.h);
        ASSERT_EQ(got, expected) << name << " " << s.w << "x" << s.h << " pattern " << pattern;
      }
    }
  }
}

TEST_P(ColourPackedLevel, MatchesTheScalarVersionBitForBit) {
  ExpectEqualToScalarOnEverySize({{SimdLevelName(level()), GetColourKernels(level()).rgb24ToYuv420}});
}

TEST(ColourConvertTest, ChosenVersionMatchesTheScalarOneBitForBit) {
  ExpectEqualToScalarOnEverySize({{"chosen", ConvertRgb24ToYuv420}});
}

// Every one of the 2^24 colours once, in sixteen 1024 x 1024 frames: the SIMD
// versions' reformulated sums (byte multiply-adds, doubled weights, saturating
// packs as the V clamp) must give the scalar result for all of them.
TEST_P(ColourPackedLevel, MatchesTheScalarVersionForEveryColour) {
  const Versions versions = {{SimdLevelName(level()), GetColourKernels(level()).rgb24ToYuv420}};
  const int w = 1024, h = 1024;
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  std::vector<uint8_t> expected(static_cast<size_t>(w) * h * 3 / 2), got(expected.size());
  for (uint32_t frame = 0; frame < 16; ++frame) {
    for (uint32_t i = 0; i < static_cast<uint32_t>(w * h); ++i) {
      const uint32_t colour = (frame << 20) | i;
      rgb[3 * i] = static_cast<uint8_t>(colour);
      rgb[3 * i + 1] = static_cast<uint8_t>(colour >> 8);
      rgb[3 * i + 2] = static_cast<uint8_t>(colour >> 16);
    }
    kScalarVersion(expected.data(), rgb.data(), w, h);
    for (auto [name, fn] : versions) {
      fn(got.data(), rgb.data(), w, h);
      ASSERT_EQ(got, expected) << name << " frame " << frame;
    }
  }
}

TEST(ColourConvertTest, YuvToRgbUsesVideoRangeAndWritesBottomUp) {
  const int w = 4, h = 2;
  std::vector<uint8_t> pic(w * h * 3 / 2, 128);
  // Top row Y = 16 (black), bottom row Y = 235 (white).
  for (int x = 0; x < w; ++x) pic[x] = 16, pic[w + x] = 235;
  std::vector<uint8_t> rgb(w * h * 3);
  ConvertYuv420ToRgb24(rgb.data(), pic.data(), w, h);
  // Memory row 0 is the picture's bottom row.
  for (int i = 0; i < w * 3; ++i) EXPECT_EQ(rgb[i], 255) << i;
  for (int i = w * 3; i < 2 * w * 3; ++i) EXPECT_EQ(rgb[i], 0) << i;
  // Studio-swing blue (Y 41, U 240, V 110) lands exactly on B 255, G 0, R 0.
  pic.assign(w * h * 3 / 2, 0);
  for (int i = 0; i < w * h; ++i) pic[i] = 41;
  pic[w * h] = pic[w * h + 1] = 240;
  pic[w * h + 2] = pic[w * h + 3] = 110;
  ConvertYuv420ToRgb24(rgb.data(), pic.data(), w, h);
  EXPECT_EQ(rgb[0], 255);
  EXPECT_EQ(rgb[1], 0);
  EXPECT_EQ(rgb[2], 0);
  // Y 180 with neutral chroma: (76309 * 164 + 32768) >> 16 = 191 on every channel.
  for (int i = 0; i < w * h; ++i) pic[i] = 180;
  for (int i = w * h; i < w * h * 3 / 2; ++i) pic[i] = 128;
  ConvertYuv420ToRgb24(rgb.data(), pic.data(), w, h);
  for (uint8_t c : rgb) EXPECT_EQ(c, 191);
}

VIGILORIX_PACKED_LEVELS(ColourPackedLevel);

}  // namespace
}  // namespace vigilorix::capture
