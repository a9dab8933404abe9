// Internal to imaging/: the three writers and the JPEG decoder behind
// StillImage, and the little-endian field access they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "imaging/still_image.h"

namespace vigilorix::imaging::detail {

inline void Put16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* at, uint32_t v) {
  Put16(at, v & 0xFFFF);
  Put16(at + 2, v >> 16);
}
inline uint32_t Get16(const uint8_t* at) { return at[0] | (uint32_t{at[1]} << 8); }
inline uint32_t Get32(const uint8_t* at) { return Get16(at) | (Get16(at + 2) << 16); }

// BITMAPINFOHEADER field offsets.
constexpr size_t kHeaderSizeField = 0;
constexpr size_t kWidthField = 4;
constexpr size_t kHeightField = 8;
constexpr size_t kPlanesField = 12;
constexpr size_t kBitCountField = 14;
constexpr size_t kCompressionField = 16;
constexpr size_t kImageSizeField = 20;
constexpr size_t kColoursUsedField = 32;

bool WriteBitmap(const StillImage& image, const std::string& path, std::string* error);
bool WriteGif(const StillImage& image, const std::string& path, std::string* error);
bool WriteJpeg(const StillImage& image, const std::string& path, std::string* error);

// Decodes into out (an empty image); on failure out may hold a partial
// picture, which the caller discards.
bool DecodeJpegFile(std::FILE* file, StillImage& out, std::string* error);
bool DecodeJpegMemory(std::span<const uint8_t> bytes, StillImage& out, std::string* error);

}  // namespace vigilorix::imaging::detail
