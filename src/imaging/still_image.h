// Still pictures: one device-independent bitmap held in a single block
// (40-byte BITMAPINFOHEADER, colour table, bottom-up rows padded to 4 bytes),
// saved as Windows bitmap, GIF87a or JPEG by the file name's extension, and
// loaded from JPEG files or JPEG bytes in memory.
//
// Usage:
//   StillImage snap;
//   if (!snap.CreateFromRows(bgrBottomUp, width, height, 24)) ...;  // stride per row: Stride(width, 24)
//   std::string why;
//   if (!snap.Save("/captures/Dec12_141500.jpg", &why)) ...;        // .bmp / .gif / .jpg
//
//   StillImage picture;
//   if (picture.LoadJpeg("in.jpg", &why)) {  // colour: 24 bits, at most 128 colours; grey: 8 bits
//     picture.MakePalette();                 // needed before saving 8-bit or 1-bit pictures as GIF
//     picture.Save("out.gif", &why);
//   }
//
// Every operation reports failure by its result and, when asked, an error text
// naming the reason (callers add the file name); none throws. A failed load or create leaves the image as it was; a
// failed save leaves no file behind and never damages an existing file of that name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vigilorix::imaging {

// Sizes of the fixed parts of the block.
constexpr size_t kInfoHeaderSize = 40;     // BITMAPINFOHEADER
constexpr size_t kFileHeaderSize = 14;     // BITMAPFILEHEADER, only in .bmp files
constexpr size_t kColourTableSize = 1024;  // 256 entries of blue, green, red, 0

// Bytes per row: ((width × bits + 31) / 32) × 4.
constexpr int64_t Stride(int64_t width, int bits) { return ((width * bits + 31) / 32) * 4; }

// The file format Save picks for a path (see FormatForPath).
enum class StillFormat { kNone, kBitmap, kTiff, kGif, kJpeg };

// The upper-cased file name (not the directory part) is searched for ".BMP",
// ".TIF", ".GIF", ".JPG" in that order; the first one found anywhere in the
// name decides ("snap.jpg.bmp" is a bitmap).
StillFormat FormatForPath(const std::string& path);

// One entry of a logical palette.
struct PaletteEntry {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t flags = 0;
};

// The display palette made from the colour table.
struct LogicalPalette {
  uint16_t version = 0x300;
  std::vector<PaletteEntry> entries;
};

// Where numbered raw-data resources come from (the desktop program embeds its
// skin pictures; tests hand in bytes of their own).
class ResourceSource {
 public:
  virtual ~ResourceSource() = default;
  // The bytes of the raw-data resource with that number, or nothing.
  virtual std::optional<std::vector<uint8_t>> FindRawData(int id) const = 0;
};

class StillImage {
 public:
  StillImage();
  ~StillImage();
  StillImage(StillImage&&) noexcept;
  StillImage& operator=(StillImage&&) noexcept;
  StillImage(const StillImage&) = delete;
  StillImage& operator=(const StillImage&) = delete;

  // Allocates a zeroed block for width × height pixels of 1, 4, 8 or 24 bits
  // and fills the header; 8-bit images get a 256-step grey ramp, 1- and 4-bit
  // images a ramp from black to white over their 2 or 16 entries. False (and
  // the image unchanged) for sizes not above zero, other bit depths, blocks
  // whose size does not fit the header's 32-bit fields, or no memory.
  bool Create(int32_t width, int32_t height, int bits);

  // Create, then copies Stride(width, bits) × height bytes of bottom-up rows
  // (the first row in memory is the bottom row of the picture).
  bool CreateFromRows(const uint8_t* rows, int32_t width, int32_t height, int bits);

  // Saves by FormatForPath: bitmap, GIF87a (1- and 8-bit images with a
  // display palette only) or JPEG (quality 75). A ".TIF" name writes nothing
  // and reports success. On failure *error (when given) says why; GIF's texts
  // are "No Error" and "Can't open GIF for writing".
  bool Save(const std::string& path, std::string* error = nullptr) const;

  // Decodes a JPEG file / JPEG bytes. Colour pictures become 24-bit images
  // quantised to at most 128 colours, greyscale pictures 8-bit grey images.
  // A corrupt or truncated picture, one above 2^27 pixels, or a colour space
  // libjpeg cannot turn into RGB (CMYK) gives false and leaves the image as it was.
  bool LoadJpeg(const std::string& path, std::string* error = nullptr);
  bool LoadJpegMemory(std::span<const uint8_t> bytes, std::string* error = nullptr);
  // Decodes the raw-data resource with that number, straight from memory.
  bool LoadJpegResource(const ResourceSource& resources, int id, std::string* error = nullptr);

  // Builds the display palette, one entry per colour-table entry. False for
  // images without a colour table (24 bits) or no image.
  bool MakePalette();
  const LogicalPalette* palette() const { return palette_ ? palette_.get() : nullptr; }

  // Releases the block and the palette.
  void Free();

  bool empty() const { return block_ == nullptr; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int bits() const;         // 0 when empty
  size_t stride() const;    // bytes per row, 0 when empty
  int colourCount() const;  // colour-table entries: colours-used, else 2/16/256/0 by bits

  // The whole block: header, colour table, rows.
  const uint8_t* block() const { return block_.get(); }
  size_t blockSize() const { return blockSize_; }
  // Colour table (blue, green, red, 0 per entry), nullptr for 24 bits.
  const uint8_t* colourTable() const;
  // The rows as stored: bottom-up, stride() bytes each.
  uint8_t* pixels();
  const uint8_t* pixels() const;
  // Row y of the picture counted from the top (0 = top row = last row in memory).
  uint8_t* Row(int32_t y);
  const uint8_t* Row(int32_t y) const;
  // Row pointers for the coders, index 0 = the top row.
  std::vector<uint8_t*> RowPointers();

 private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, FreeDeleter> block_;
  size_t blockSize_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::unique_ptr<LogicalPalette> palette_;
};

}  // namespace vigilorix::imaging
