// Reads the time stamp back out of a picture, as a person would: the font
// pixels at the stamp's place, dark or light by the picture's own levels, each
// character the glyph of the font it differs least from. A character that is
// no glyph's near match reads as '?'.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "capture/time_stamp.h"
#include "support/test_support.h"

namespace vigilorix::test {

// luma: rows top-down with `stride` bytes a row.
inline std::string ReadTimeStamp(const uint8_t* luma, int width, int height, size_t stride, size_t characters) {
  using namespace vigilorix::capture;
  const TimeStampLayout l = LayoutTimeStamp(width, height, characters);
  // Mean of each font pixel's square of picture pixels.
  auto fontPixel = [&](size_t index, int row, int column) {
    const int x0 = l.textLeft + (static_cast<int>(index) * kGlyphAdvance + column) * l.scale;
    const int y0 = l.textTop + row * l.scale;
    int sum = 0, n = 0;
    for (int y = y0; y < y0 + l.scale; ++y)
      for (int x = x0; x < x0 + l.scale; ++x)
        if (x >= 0 && x < width && y >= 0 && y < height) {
          sum += luma[static_cast<size_t>(y) * stride + x];
          ++n;
        }
    return n ? sum / n : -1;
  };
  int darkest = 255, lightest = 0;
  for (size_t i = 0; i < characters; ++i)
    for (int r = 0; r < kGlyphHeight; ++r)
      for (int c = 0; c < kGlyphWidth; ++c) {
        const int v = fontPixel(i, r, c);
        if (v < 0) continue;
        darkest = std::min(darkest, v);
        lightest = std::max(lightest, v);
      }
  const int threshold = (darkest + lightest) / 2;
  std::string text;
  for (size_t i = 0; i < characters; ++i) {
    char best = '?';
    int bestDistance = 3;  // more than two wrong pixels of 35 is no reading
    for (char candidate : kTimeStampCharacters) {
      const uint8_t* rows = GlyphRows(candidate);
      int distance = 0;
      for (int r = 0; r < kGlyphHeight; ++r)
        for (int c = 0; c < kGlyphWidth; ++c) {
          const bool light = fontPixel(i, r, c) > threshold;
          distance += light != ((rows[r] >> (kGlyphWidth - 1 - c) & 1) != 0);
        }
      if (distance < bestDistance) {
        bestDistance = distance;
        best = candidate;
      }
    }
    text += best;
  }
  return text;
}

// The first picture of a file (a recording or a JPEG) as ffmpeg decodes it,
// grey levels only; empty when ffmpeg cannot.
inline std::vector<uint8_t> FirstPictureGrey(const std::string& path, int* width, int* height) {
  CommandResult size = RunCommand(
      "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " + ShellQuote(path));
  if (size.exitCode != 0 || std::sscanf(size.out.c_str(), "%d,%d", width, height) != 2) return {};
  TempDir dir;
  const std::string raw = dir / "first.gray";
  CommandResult r = RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(path) +
                               " -frames:v 1 -f rawvideo -pix_fmt gray " + ShellQuote(raw));
  std::vector<uint8_t> grey = r.exitCode == 0 ? ReadBytes(raw) : std::vector<uint8_t>{};
  if (grey.size() != static_cast<size_t>(*width) * *height) return {};
  return grey;
}

// The stamp of the first picture of a file; "" when it cannot be decoded.
inline std::string ReadFirstPictureTimeStamp(const std::string& path) {
  int width = 0, height = 0;
  std::vector<uint8_t> grey = FirstPictureGrey(path, &width, &height);
  if (grey.empty()) return {};
  return ReadTimeStamp(grey.data(), width, height, width, sizeof "2026-12-13 05:12:09" - 1);
}

}  // namespace vigilorix::test
