// Pictures with known pixels for the imaging tests, and ImageMagick/djpeg as
// the independent readers of what we write.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imaging/still_image.h"
#include "support/test_support.h"

namespace vigilorix::imaging::testing {

// Top-down RGB pixels, 3 bytes each.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// Smooth colour gradients and a diagonal triangle wave: camera-like content
// that JPEG codes well.
inline RgbPicture MakeScene(int width, int height) {
  RgbPicture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* px = &p.rgb[(static_cast<size_t>(y) * width + x) * 3];
      px[0] = static_cast<uint8_t>(x * 255 / (width - 1));
      px[1] = static_cast<uint8_t>(y * 255 / (height - 1));
      const int wave = (x * 3 + y * 5) % 256;
      px[2] = static_cast<uint8_t>(wave < 128 ? wave * 2 : (255 - wave) * 2);
    }
  }
  return p;
}

inline RgbPicture MakeNoise(int width, int height, uint32_t seed) {
  RgbPicture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  std::mt19937 random(seed);
  for (uint8_t& v : p.rgb) v = static_cast<uint8_t>(random());
  return p;
}

// A 24-bit StillImage holding the picture (bottom-up BGR rows).
inline StillImage ToStillImage(const RgbPicture& p) {
  const size_t stride = static_cast<size_t>(Stride(p.width, 24));
  std::vector<uint8_t> rows(stride * p.height, 0xEE);  // padding must not leak into files
  for (int y = 0; y < p.height; ++y) {
    uint8_t* row = &rows[static_cast<size_t>(p.height - 1 - y) * stride];
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
      row[x * 3 + 0] = px[2];
      row[x * 3 + 1] = px[1];
      row[x * 3 + 2] = px[0];
    }
  }
  StillImage image;
  image.CreateFromRows(rows.data(), p.width, p.height, 24);
  return image;
}

// Writes a binary PPM, which every reader understands.
inline bool WritePpm(const std::string& path, const RgbPicture& p) {
  std::string header = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), p.rgb.begin(), p.rgb.end());
  return test::WriteBytes(path, bytes);
}

// Grey levels as a picture (r = g = b).
inline RgbPicture GreyToRgb(int width, int height, const std::vector<uint8_t>& grey) {
  RgbPicture p{width, height, {}};
  for (uint8_t v : grey) p.rgb.insert(p.rgb.end(), {v, v, v});
  return p;
}

inline bool HaveImageMagick() { return test::HaveProgram("compare") && test::HaveProgram("identify"); }

// ImageMagick's count of differing pixels; -1 when it could not compare.
inline long DifferentPixels(const std::string& a, const std::string& b) {
  test::CommandResult r =
      test::RunCommand("compare -metric AE " + test::ShellQuote(a) + " " + test::ShellQuote(b) + " null:");
  if (r.exitCode != 0 && r.exitCode != 1) return -1;
  try {
    return std::stol(r.err);
  } catch (...) {
    return -1;
  }
}

// ImageMagick's PSNR in dB (100 for identical pictures); -1 on failure.
inline double Psnr(const std::string& a, const std::string& b) {
  test::CommandResult r =
      test::RunCommand("compare -metric PSNR " + test::ShellQuote(a) + " " + test::ShellQuote(b) + " null:");
  if (r.exitCode != 0 && r.exitCode != 1) return -1;
  if (r.err.rfind("inf", 0) == 0) return 100;
  try {
    return std::stod(r.err);
  } catch (...) {
    return -1;
  }
}

// identify's answer for one format escape ("%m", "%k", "%[colorspace]" ...).
inline std::string Identify(const std::string& path, const std::string& format) {
  return test::RunCommand("identify -format " + test::ShellQuote(format) + " " + test::ShellQuote(path)).out;
}

}  // namespace vigilorix::imaging::testing
