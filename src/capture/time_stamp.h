// The time stamp drawn into recorded pictures and snapshots: the local date
// and time ("2026-12-13 05:12:09") in light glyphs of our own 5 × 7 font on a
// dark box at the bottom left, so it reads on any background. The font pixel
// grows with the picture (one picture pixel per font pixel up to 319 × 239,
// two from 320 × 240, ...), so the stamp keeps its share of the picture.
//
//   std::string text = FormatTimeStamp(clock.Now());
//   DrawTimeStampYuv420(picture, width, height, text);       // a recorded picture
//   DrawTimeStampRgb24(bits, width, height, stride, text);   // a snapshot's bitmap
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace vigilorix::capture {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kGlyphAdvance = 6;  // one font pixel between characters

// Luma of the glyphs and of the box behind them.
constexpr uint8_t kStampLightLuma = 235;
constexpr uint8_t kStampDarkLuma = 16;

// The characters the font has: digits, '-', ':' and ' '.
constexpr std::string_view kTimeStampCharacters = "0123456789-: ";

// Rows of a glyph, top first; bit 4 of a row is its leftmost pixel. Null for
// a character the font lacks.
const uint8_t* GlyphRows(char c);

// "%Y-%m-%d %H:%M:%S" in local time.
std::string FormatTimeStamp(std::time_t when);

// Where a stamp of `characters` characters goes in a picture of that size;
// everything in picture pixels. The box may be cut by the picture's edges when
// the picture is narrower than the text.
struct TimeStampLayout {
  int scale = 1;  // picture pixels per font pixel, each way
  int boxLeft = 0, boxTop = 0, boxWidth = 0, boxHeight = 0;
  int textLeft = 0, textTop = 0;  // the first glyph's top-left corner
};
TimeStampLayout LayoutTimeStamp(int width, int height, size_t characters);

// Draws into the luma plane and makes the chroma under the box neutral
// (planar 4:2:0, rows top-down). Characters the font lacks are left blank.
void DrawTimeStampYuv420(uint8_t* picture, int width, int height, std::string_view text);
// Draws into bottom-up rows of B, G, R with `stride` bytes a row.
void DrawTimeStampRgb24(uint8_t* rows, int width, int height, size_t stride, std::string_view text);

}  // namespace vigilorix::capture
