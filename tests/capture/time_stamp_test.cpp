/*
 * Tests the timestamp overlay. LayoutTimeStamp places a scaled box near the bottom-left corner,
 * and the YUV 4:2:0 and RGB drawers paint a dark box with light glyphs there, which ReadTimeStamp
 * must read back on any background. Each drawing is checked against a copy of the untouched
 * picture, so nothing outside the box may change. The glyph table must keep every pair of
 * characters apart, and FormatTimeStamp must follow the TZ setting.
 */
#include "capture/time_stamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "capture/frame_pipeline.h"
#include "support/time_stamp_reader.h"

namespace vigilorix::capture {
namespace {

using vigilorix::test::ReadTimeStamp;

// Between them every glyph of the font.
constexpr const char* kTexts[] = {"2026-12-13 05:12:09", "1999-08-31 23:47:56"};

// Backgrounds the stamp must read on: white, black, and noise over the whole range.
std::vector<uint8_t> Background(int kind, size_t bytes) {
  std::vector<uint8_t> out(bytes);
  std::mt19937 random(kind);
  // Kind 0 is white, 1 is black, and anything else is noise seeded by the kind.
  for (uint8_t& b : out) b = kind == 0 ? 255 : kind == 1 ? 0 : static_cast<uint8_t>(random());
  return out;
}

TEST(TimeStampTest, ReadsBackOnAnyBackgroundAtEverySizeInTheBottomLeftCorner) {
  struct Size {
    int w, h, scale;
  } sizes[] = {{160, 120, 1}, {176, 144, 1}, {320, 240, 2}, {352, 288, 2}, {640, 480, 4}, {1920, 1088, 9}};
  for (Size s : sizes) {
    const size_t lumaBytes = static_cast<size_t>(s.w) * s.h;
    // 19 is the length of each text in kTexts.
    const TimeStampLayout l = LayoutTimeStamp(s.w, s.h, 19);
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    // The scale grows with the picture, from 1 at 160 × 120 to 9 at 1920 × 1088.
    EXPECT_EQ(l.scale, s.scale);
    // Inside the picture, near its bottom-left corner, clear of the recording mark.
    EXPECT_GE(l.boxLeft, 0);
    EXPECT_LE(l.boxLeft, s.w / 20);
    EXPECT_LE(l.boxTop + l.boxHeight, s.h);
    EXPECT_GE(l.boxTop + l.boxHeight, s.h - s.h / 20);
    EXPECT_LT(l.boxLeft + l.boxWidth, s.w - kMarkWidth);
    for (int kind = 0; kind < 3; ++kind) {
      for (const char* text : kTexts) {
        // Luma is w × h bytes, followed by two quarter-size chroma planes.
        std::vector<uint8_t> picture = Background(kind, lumaBytes * 3 / 2);
        const std::vector<uint8_t> before = picture;
        DrawTimeStampYuv420(picture.data(), s.w, s.h, text);
        EXPECT_EQ(ReadTimeStamp(picture.data(), s.w, s.h, s.w, 19), text) << "background " << kind;
        // Dark box, light glyphs, neutral chroma under the box; nothing else touched.
        size_t changedOutside = 0;
        int dark = 0, light = 0;
        for (int y = 0; y < s.h; ++y)
          for (int x = 0; x < s.w; ++x) {
            const size_t i = static_cast<size_t>(y) * s.w + x;
            const bool inBox =
                x >= l.boxLeft && x < l.boxLeft + l.boxWidth && y >= l.boxTop && y < l.boxTop + l.boxHeight;
            if (!inBox) changedOutside += picture[i] != before[i];
            // Any luma in the box other than kStampDarkLuma counts as glyph.
            if (inBox) (picture[i] == kStampDarkLuma ? dark : light) += 1;
          }
        EXPECT_EQ(changedOutside, 0u);
        EXPECT_GT(dark, 2 * light) << "the box behind the glyphs";
        const size_t chroma = lumaBytes / 4;
        // One chroma row and column inside the box's top-left corner, in planes of half width,
        // e.g. a row stride of 160 at width 320.
        const size_t under = static_cast<size_t>(l.boxTop / 2 + 1) * (s.w / 2) + l.boxLeft / 2 + 1;
        EXPECT_EQ(picture[lumaBytes + under], 128);
        EXPECT_EQ(picture[lumaBytes + chroma + under], 128);
        // The first chroma sample lies in the picture's top-left corner, away from the box.
        EXPECT_EQ(picture[lumaBytes], before[lumaBytes]) << "chroma away from the box";
      }
    }
  }
}

TEST(TimeStampTest, RgbBitmapsWithPaddedRowsReadBackTopDown) {
  const int w = 162, h = 122;  // rows of 486 bytes, padded to 488
  const size_t stride = 488;
  for (const char* text : kTexts) {
    std::vector<uint8_t> bits = Background(2, stride * h);
    const std::vector<uint8_t> before = bits;
    DrawTimeStampRgb24(bits.data(), w, h, stride, text);
    std::vector<uint8_t> green(static_cast<size_t>(w) * h);  // the bitmap's rows are bottom-up
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) green[static_cast<size_t>(y) * w + x] = bits[(h - 1 - y) * stride + x * 3 + 1];
    EXPECT_EQ(ReadTimeStamp(green.data(), w, h, w, 19), text);
    // Bytes 486 and 487 of each row lie past the pixels and must stay as they were.
    for (int y = 0; y < h; ++y)
      for (size_t x = static_cast<size_t>(w) * 3; x < stride; ++x)
        ASSERT_EQ(bits[y * stride + x], before[y * stride + x]) << "row padding";
  }
}

TEST(TimeStampTest, GlyphsDifferInAtLeastThreePixels) {
  for (char a : kTimeStampCharacters)
    for (char b : kTimeStampCharacters) {
      if (a >= b) continue;
      int distance = 0;
      // XOR of two glyphs' row bitmasks leaves one bit per differing pixel.
      for (int r = 0; r < kGlyphHeight; ++r) distance += __builtin_popcount(GlyphRows(a)[r] ^ GlyphRows(b)[r]);
      EXPECT_GE(distance, 3) << "'" << a << "' and '" << b << "'";
    }
  // A character outside the font has no glyph.
  EXPECT_EQ(GlyphRows('x'), nullptr);
}

TEST(TimeStampTest, FormatsLocalTime) {
  // The prior TZ is kept so that later tests see the same local time.
  const char* saved = std::getenv("TZ");
  const std::string old = saved ? saved : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FormatTimeStamp(1797138729), "2026-12-13 05:12:09");
  setenv("TZ", "EST5", 1);
  tzset();
  // The same instant under EST5 reads five hours earlier than under UTC.
  EXPECT_EQ(FormatTimeStamp(1797138729), "2026-12-13 00:12:09");
  if (saved)
    setenv("TZ", old.c_str(), 1);
  else
    unsetenv("TZ");
  // tzset again so the restored TZ takes effect.
  tzset();
}

}  // namespace
}  // namespace vigilorix::capture
