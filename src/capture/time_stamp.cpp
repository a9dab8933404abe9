#include "capture/time_stamp.h"

#include <algorithm>
#include <vector>

namespace vigilorix::capture {

namespace {

// '#' is a light pixel. Digits with open counters and a slashed zero keep
// every pair of glyphs at least three pixels apart, so a blurred or
// compressed picture still tells them apart.
constexpr const char* kFont[][kGlyphHeight] = {
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."},  // 0
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},  // 1
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},  // 2
    {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."},  // 3
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},  // 4
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},  // 5
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},  // 6
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},  // 7
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},  // 8
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},  // 9
    {".....", ".....", ".....", ".###.", ".....", ".....", "....."},  // -
    {".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."},  // :
    {".....", ".....", ".....", ".....", ".....", ".....", "....."},  // space
};
constexpr int kGlyphs = sizeof(kFont) / sizeof(kFont[0]);
static_assert(kGlyphs == kTimeStampCharacters.size(), "one glyph per character");

struct PackedFont {
  uint8_t rows[kGlyphs][kGlyphHeight];
};

constexpr PackedFont Pack() {
  PackedFont font{};
  for (int g = 0; g < kGlyphs; ++g)
    for (int r = 0; r < kGlyphHeight; ++r) {
      uint8_t bits = 0;
      for (int c = 0; c < kGlyphWidth; ++c) bits = static_cast<uint8_t>(bits << 1 | (kFont[g][r][c] == '#'));
      font.rows[g][r] = bits;
    }
  return font;
}
constexpr PackedFont kPacked = Pack();

// Calls paint(x, y, light) for every picture pixel of the box inside the picture.
template <typename Paint>
void ForEachBoxPixel(int width, int height, std::string_view text, Paint paint) {
  const TimeStampLayout l = LayoutTimeStamp(width, height, text.size());
  // Each character's glyph once, not once a pixel.
  std::vector<const uint8_t*> glyphs(text.size());
  std::transform(text.begin(), text.end(), glyphs.begin(), GlyphRows);
  const int x0 = std::max(l.boxLeft, 0), x1 = std::min(l.boxLeft + l.boxWidth, width);
  const int y0 = std::max(l.boxTop, 0), y1 = std::min(l.boxTop + l.boxHeight, height);
  for (int y = y0; y < y1; ++y) {
    const int fontRow = y >= l.textTop ? (y - l.textTop) / l.scale : -1;
    for (int x = x0; x < x1; ++x) {
      bool light = false;
      if (fontRow >= 0 && fontRow < kGlyphHeight && x >= l.textLeft) {
        const int fontColumn = (x - l.textLeft) / l.scale;
        const size_t index = static_cast<size_t>(fontColumn / kGlyphAdvance);
        const int within = fontColumn % kGlyphAdvance;
        if (index < text.size() && within < kGlyphWidth) {
          const uint8_t* rows = glyphs[index];
          light = rows && (rows[fontRow] >> (kGlyphWidth - 1 - within) & 1);
        }
      }
      paint(x, y, light);
    }
  }
}

}  // namespace

const uint8_t* GlyphRows(char c) {
  const size_t g = kTimeStampCharacters.find(c);
  return g == std::string_view::npos ? nullptr : kPacked.rows[g];
}

std::string FormatTimeStamp(std::time_t when) {
  std::tm local{};
  if (!localtime_r(&when, &local)) return {};
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return {};
  return text;
}

TimeStampLayout LayoutTimeStamp(int width, int height, size_t characters) {
  TimeStampLayout l;
  // About a twentieth of the picture's height, as at 160 × 120.
  l.scale = std::max(1, std::min(width / 160, height / 120));
  const int textWidth = characters == 0 ? 0 : static_cast<int>(characters) * kGlyphAdvance - 1;
  // One font pixel of box around the text; the box sits two font pixels from
  // the left and bottom edges, clear of the recording mark at the bottom right.
  l.boxWidth = (textWidth + 2) * l.scale;
  l.boxHeight = (kGlyphHeight + 2) * l.scale;
  l.boxLeft = 2 * l.scale;
  l.boxTop = height - 2 * l.scale - l.boxHeight;
  l.textLeft = l.boxLeft + l.scale;
  l.textTop = l.boxTop + l.scale;
  return l;
}

void DrawTimeStampYuv420(uint8_t* picture, int width, int height, std::string_view text) {
  if (!picture || width < 2 || height < 2 || text.empty()) return;
  ForEachBoxPixel(width, height, text, [&](int x, int y, bool light) {
    picture[static_cast<size_t>(y) * width + x] = light ? kStampLightLuma : kStampDarkLuma;
  });
  // Neutral chroma under the box, so the glyphs are white and the box black
  // whatever colour the scene had there.
  uint8_t* u = picture + static_cast<size_t>(width) * height;
  const int cw = width / 2, ch = height / 2;
  uint8_t* v = u + static_cast<size_t>(cw) * ch;
  const TimeStampLayout l = LayoutTimeStamp(width, height, text.size());
  const int x0 = std::max(l.boxLeft / 2, 0), x1 = std::min((l.boxLeft + l.boxWidth + 1) / 2, cw);
  const int y0 = std::max(l.boxTop / 2, 0), y1 = std::min((l.boxTop + l.boxHeight + 1) / 2, ch);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) u[static_cast<size_t>(y) * cw + x] = v[static_cast<size_t>(y) * cw + x] = 128;
}

void DrawTimeStampRgb24(uint8_t* rows, int width, int height, size_t stride, std::string_view text) {
  if (!rows || width < 1 || height < 1 || text.empty()) return;
  ForEachBoxPixel(width, height, text, [&](int x, int y, bool light) {
    uint8_t* p = rows + static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x) * 3;
    p[0] = p[1] = p[2] = light ? 255 : 0;
  });
}

}  // namespace vigilorix::capture
