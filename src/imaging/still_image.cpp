/*
 * Keeps a picture as one calloc'd block laid out like a device-independent bitmap: header, then
 * colour table, then bottom-up rows. Bit depth and table size are read back from the header, so
 * every accessor's offsets depend on the fields Create writes. Create and the loaders assemble the
 * new picture apart and replace this one only after every step succeeded, so a failure leaves the
 * image as it was. Save picks a writer from the file name, and the bitmap writer puts a 14-byte
 * file header before a copy of the block's header.
 */
#include "imaging/still_image.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imaging/output_file.h"
#include "imaging/still_image_detail.h"

namespace vigilorix::imaging {

using namespace detail;

namespace {

// The bitmap file and the header's image-size field are 32-bit; keep the whole
// file comfortably inside a signed 32-bit size.
constexpr int64_t kMaxBlockSize = 0x7FFFFFFF - 4096;

// 24 bits gets 0, so such images have no colour table and Create's ramp loop never runs.
int TableEntriesForBits(int bits) {
  switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

}  // namespace

StillFormat FormatForPath(const std::string& path) {
  // Only the name counts: a directory called "old.gif" must not turn every
  // snapshot saved in it into a GIF.
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  static constexpr struct {
    const char* text;
    StillFormat format;
  } kOrder[] = {{".BMP", StillFormat::kBitmap},
                {".TIF", StillFormat::kTiff},
                {".GIF", StillFormat::kGif},
                {".JPG", StillFormat::kJpeg}};
  // A substring match, not a suffix test: "photo.jpeg" contains no ".JPG" and gives kNone.
  for (const auto& entry : kOrder) {
    if (name.find(entry.text) != std::string::npos) return entry.format;
  }
  return StillFormat::kNone;
}

void StillImage::FreeDeleter::operator()(uint8_t* p) const { std::free(p); }

StillImage::StillImage() = default;
StillImage::~StillImage() = default;
StillImage::StillImage(StillImage&&) noexcept = default;
StillImage& StillImage::operator=(StillImage&&) noexcept = default;

bool StillImage::Create(int32_t width, int32_t height, int bits) {
  if (width <= 0 || height <= 0) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return false;
  const int64_t stride = Stride(width, bits);
  // For 1000 × 1000 at 24 bits the stride is (24000 + 31) / 32 × 4 = 3000 and the total 40 + 0 + 3
  // 000 000 bytes; at 8 bits the 1024-byte table is added.
  const int64_t imageSize = stride * height;
  const int entries = TableEntriesForBits(bits);
  const int64_t total = static_cast<int64_t>(kInfoHeaderSize) + entries * 4 + imageSize;
  if (imageSize / stride != height || total > kMaxBlockSize) return false;

  // calloc: the block starts zeroed, and large pictures are not touched twice.
  uint8_t* raw = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(total), 1));
  if (raw == nullptr) return false;
  std::unique_ptr<uint8_t, FreeDeleter> block(raw);

  Put32(raw + kHeaderSizeField, kInfoHeaderSize);
  Put32(raw + kWidthField, static_cast<uint32_t>(width));
  Put32(raw + kHeightField, static_cast<uint32_t>(height));
  Put16(raw + kPlanesField, 1);
  Put16(raw + kBitCountField, static_cast<uint32_t>(bits));
  Put32(raw + kCompressionField, 0);
  Put32(raw + kImageSizeField, static_cast<uint32_t>(imageSize));
  // Only 8-bit blocks record 256 colours used; 1- and 4-bit blocks keep 0, for which colourCount
  // falls back to 2 or 16.
  if (bits == 8) Put32(raw + kColoursUsedField, 256);
  // A ramp from black to white: the grey ramp for 8 bits; 1- and 4-bit
  // pictures get black and white ends too rather than an all-black table.
  uint8_t* table = raw + kInfoHeaderSize;
  for (int i = 0; i < entries; ++i) {
    // With 16 entries the levels run 0, 17, 34 … 255; with 2 entries they are 0 and 255.
    const uint8_t level = static_cast<uint8_t>(i * 255 / (entries - 1));
    table[i * 4 + 0] = level;
    table[i * 4 + 1] = level;
    table[i * 4 + 2] = level;
  }

  // The image changes only here, after every check passed; the old palette is dropped because it
  // described the previous table.
  block_ = std::move(block);
  blockSize_ = static_cast<size_t>(total);
  width_ = width;
  height_ = height;
  palette_.reset();
  return true;
}

bool StillImage::CreateFromRows(const uint8_t* rows, int32_t width, int32_t height, int bits) {
  if (rows == nullptr) return false;
  StillImage made;
  if (!made.Create(width, height, bits)) return false;
  // The source must hold padded rows of Stride(width, bits) bytes each, e.g. 4 bytes per row for a
  // one-pixel 24-bit picture.
  std::memcpy(made.pixels(), rows, made.stride() * static_cast<size_t>(height));
  *this = std::move(made);
  return true;
}

void StillImage::Free() {
  block_.reset();
  blockSize_ = 0;
  width_ = 0;
  height_ = 0;
  palette_.reset();
}

int StillImage::bits() const { return block_ ? static_cast<int>(Get16(block_.get() + kBitCountField)) : 0; }

size_t StillImage::stride() const { return block_ ? static_cast<size_t>(Stride(width_, bits())) : 0; }

int StillImage::colourCount() const {
  if (!block_) return 0;
  const uint32_t used = Get32(block_.get() + kColoursUsedField);
  return used != 0 ? static_cast<int>(used) : TableEntriesForBits(bits());
}

const uint8_t* StillImage::colourTable() const {
  return block_ && colourCount() > 0 ? block_.get() + kInfoHeaderSize : nullptr;
}

// Rows begin after the header and colourCount() four-byte entries, e.g. 40 + 1024 = 1064 bytes in
// for 8 bits.
uint8_t* StillImage::pixels() { return block_ ? block_.get() + kInfoHeaderSize + colourCount() * 4 : nullptr; }

const uint8_t* StillImage::pixels() const {
  return block_ ? block_.get() + kInfoHeaderSize + colourCount() * 4 : nullptr;
}

uint8_t* StillImage::Row(int32_t y) {
  if (!block_ || y < 0 || y >= height_) return nullptr;
  // Rows are stored bottom-up: with height 4, y = 0 lands at 3 × stride and y = 3 at offset 0.
  return pixels() + static_cast<size_t>(height_ - 1 - y) * stride();
}

const uint8_t* StillImage::Row(int32_t y) const {
  if (!block_ || y < 0 || y >= height_) return nullptr;
  return pixels() + static_cast<size_t>(height_ - 1 - y) * stride();
}

std::vector<uint8_t*> StillImage::RowPointers() {
  std::vector<uint8_t*> rows;
  rows.reserve(static_cast<size_t>(height_));
  // An empty image yields an empty vector, since height_ is 0.
  for (int32_t y = 0; y < height_; ++y) rows.push_back(Row(y));
  return rows;
}

bool StillImage::MakePalette() {
  const uint8_t* table = colourTable();
  if (table == nullptr) return false;
  auto palette = std::make_unique<LogicalPalette>();
  palette->entries.resize(static_cast<size_t>(colourCount()));
  for (size_t i = 0; i < palette->entries.size(); ++i) {
    // The table is stored blue, green, red; the palette entries take the same colours into named
    // fields, and flags stay 0.
    palette->entries[i].blue = table[i * 4 + 0];
    palette->entries[i].green = table[i * 4 + 1];
    palette->entries[i].red = table[i * 4 + 2];
  }
  palette_ = std::move(palette);
  return true;
}

bool StillImage::Save(const std::string& path, std::string* error) const {
  if (error != nullptr) error->clear();
  const StillFormat format = FormatForPath(path);
  // This test comes before the empty check, so a ".TIF" name reports success even with no picture.
  if (format == StillFormat::kTiff) return true;  // TIFF is not written; callers may refuse it first
  if (format == StillFormat::kNone) {
    if (error != nullptr) *error = "unknown picture type (use .bmp, .gif or .jpg)";
    return false;
  }
  if (empty()) {
    if (error != nullptr) *error = "no picture to save";
    return false;
  }
  switch (format) {
    case StillFormat::kBitmap: return WriteBitmap(*this, path, error);
    case StillFormat::kGif: return WriteGif(*this, path, error);
    case StillFormat::kJpeg: return WriteJpeg(*this, path, error);
    default: return false;
  }
}

bool StillImage::LoadJpeg(const std::string& path, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    if (error != nullptr) *error = DescribeErrno(errno);
    return false;
  }
  StillImage decoded;
  // The file is closed whether or not decoding succeeded; only a successful decode replaces this
  // image.
  const bool ok = DecodeJpegFile(file, decoded, error);
  std::fclose(file);
  if (!ok) return false;
  *this = std::move(decoded);
  return true;
}

bool StillImage::LoadJpegMemory(std::span<const uint8_t> bytes, std::string* error) {
  StillImage decoded;
  if (!DecodeJpegMemory(bytes, decoded, error)) return false;
  *this = std::move(decoded);
  return true;
}

bool StillImage::LoadJpegResource(const ResourceSource& resources, int id, std::string* error) {
  std::optional<std::vector<uint8_t>> bytes = resources.FindRawData(id);
  if (!bytes) {
    if (error != nullptr) *error = "no picture resource " + std::to_string(id);
    return false;
  }
  // The decoder's text goes into a local so it can be prefixed with the resource number.
  std::string why;
  if (!LoadJpegMemory(*bytes, &why)) {
    if (error != nullptr) *error = "picture resource " + std::to_string(id) + ": " + why;
    return false;
  }
  return true;
}

// Windows bitmap: 14-byte file header, then the block's header, colour table
// and rows.
bool detail::WriteBitmap(const StillImage& image, const std::string& path, std::string* error) {
  const size_t tableBytes = static_cast<size_t>(image.colourCount()) * 4;
  const uint32_t imageBytes = static_cast<uint32_t>(image.stride() * static_cast<size_t>(image.height()));
  // The block's 40-byte header follows the 14-byte file header unchanged, apart from its
  // image-size field.
  uint8_t header[kFileHeaderSize + kInfoHeaderSize];
  std::memcpy(header + kFileHeaderSize, image.block(), kInfoHeaderSize);
  Put32(header + kFileHeaderSize + kImageSizeField, imageBytes);
  // Pixel data starts after both headers and the table: 14 + 40 + 1024 = 1078 for 8 bits, 54 for
  // 24 bits; the size field at byte 2 is that offset plus the rows.
  const uint32_t offset = static_cast<uint32_t>(kFileHeaderSize + kInfoHeaderSize + tableBytes);
  Put16(header + 0, 0x4D42);  // "BM"
  Put32(header + 2, offset + imageBytes);
  Put16(header + 6, 0);
  Put16(header + 8, 0);
  Put32(header + 10, offset);

  OutputFile out;
  if (!out.Open(path, error)) return false;
  if (!out.Write(header, sizeof header) || !out.Write(image.colourTable(), tableBytes) ||
      !out.Write(image.pixels(), imageBytes)) {
    // errno is the one left by the failing stream call; the OutputFile destructor then removes the
    // temporary file.
    if (error != nullptr) *error = DescribeErrno(errno);
    return false;
  }
  return out.Commit(error);
}

}  // namespace vigilorix::imaging
