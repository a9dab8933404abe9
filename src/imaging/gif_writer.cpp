// GIF87a: one image, a 256-entry global colour table, LZW-coded pixels.
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/output_file.h"
#include "imaging/still_image_detail.h"

namespace vigilorix::imaging::detail {

namespace {

// LZW over 8-bit pixels with codes of 9 to 12 bits. The string table is an
// open-addressing hash of 5003 slots (a prime a little above 4096 × 1.2), keyed
// by (pixel << 12) + prefix code.
class LzwCoder {
 public:
  explicit LzwCoder(std::vector<uint8_t>& out) : out_(out) {}

  void Encode(const uint8_t* pixels, size_t count) {
    EmptyTable();
    codeBits_ = kStartBits;
    maxCode_ = (1 << kStartBits) - 1;
    Put(kClearCode);
    int prefix = pixels[0];
    for (size_t i = 1; i < count; ++i) {
      const int pixel = pixels[i];
      const int32_t key = (pixel << 12) + prefix;
      int slot = (pixel << 4) ^ prefix;
      bool found = keys_[slot] == key;
      if (!found && keys_[slot] >= 0) {
        const int step = slot == 0 ? 1 : kHashSlots - slot;
        do {
          slot -= step;
          if (slot < 0) slot += kHashSlots;
          found = keys_[slot] == key;
        } while (!found && keys_[slot] >= 0);
      }
      if (found) {
        prefix = codes_[slot];
        continue;
      }
      Put(prefix);
      prefix = pixel;
      if (nextCode_ < kCodeLimit) {
        codes_[slot] = static_cast<uint16_t>(nextCode_++);
        keys_[slot] = key;
      } else {
        // Table full: start over, and tell the reader so.
        EmptyTable();
        clearing_ = true;
        Put(kClearCode);
      }
    }
    Put(prefix);
    Put(kEndCode);
    if (pendingBits_ > 0) PutByte(static_cast<uint8_t>(pending_));
    if (blockFill_ > 0) FlushBlock();
  }

 private:
  static constexpr int kHashSlots = 5003;
  static constexpr int kStartBits = 9;
  static constexpr int kMaxBits = 12;
  static constexpr int kCodeLimit = 1 << kMaxBits;
  static constexpr int kClearCode = 256;
  static constexpr int kEndCode = 257;
  static constexpr int kFirstFree = 258;
  static constexpr int kBlockSize = 254;

  void EmptyTable() {
    keys_.fill(-1);
    nextCode_ = kFirstFree;
  }

  // Codes go out least significant bit first. The width grows once the next
  // free code no longer fits it, and drops back to 9 bits after a clear code.
  void Put(int code) {
    pending_ |= static_cast<uint32_t>(code) << pendingBits_;
    pendingBits_ += codeBits_;
    while (pendingBits_ >= 8) {
      PutByte(static_cast<uint8_t>(pending_));
      pending_ >>= 8;
      pendingBits_ -= 8;
    }
    if (clearing_) {
      clearing_ = false;
      codeBits_ = kStartBits;
      maxCode_ = (1 << kStartBits) - 1;
    } else if (nextCode_ > maxCode_ && codeBits_ < kMaxBits) {
      ++codeBits_;
      maxCode_ = codeBits_ == kMaxBits ? kCodeLimit : (1 << codeBits_) - 1;
    }
  }

  void PutByte(uint8_t byte) {
    block_[blockFill_++] = byte;
    if (blockFill_ == kBlockSize) FlushBlock();
  }

  void FlushBlock() {
    out_.push_back(static_cast<uint8_t>(blockFill_));
    out_.insert(out_.end(), block_.begin(), block_.begin() + blockFill_);
    blockFill_ = 0;
  }

  std::vector<uint8_t>& out_;
  std::array<int32_t, kHashSlots> keys_{};
  std::array<uint16_t, kHashSlots> codes_{};
  int nextCode_ = kFirstFree;
  int codeBits_ = kStartBits;
  int maxCode_ = (1 << kStartBits) - 1;
  bool clearing_ = false;
  uint32_t pending_ = 0;
  int pendingBits_ = 0;
  std::array<uint8_t, kBlockSize> block_{};
  int blockFill_ = 0;
};

void Append16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

bool Refuse(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

}  // namespace

bool WriteGif(const StillImage& image, const std::string& path, std::string* error) {
  // Refusals come before the file is created, so a refused save leaves none.
  const int bits = image.bits();
  if (bits != 8 && bits != 1) {
    return Refuse(error, "a " + std::to_string(bits) + "-bit picture cannot be saved as GIF (8-bit and 1-bit only)");
  }
  const LogicalPalette* palette = image.palette();
  if (palette == nullptr) return Refuse(error, "the picture has no display palette for GIF");
  if (image.width() > 0xFFFF || image.height() > 0xFFFF) return Refuse(error, "the picture is too large for GIF");

  const size_t width = static_cast<size_t>(image.width());
  const size_t height = static_cast<size_t>(image.height());
  std::vector<uint8_t> pixels(width * height);
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* row = image.Row(static_cast<int32_t>(y));
    uint8_t* to = pixels.data() + y * width;
    if (bits == 8) {
      std::memcpy(to, row, width);
    } else {
      for (size_t x = 0; x < width; ++x) to[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    }
  }

  // 256 colours. A 1-bit picture's pixels are 0 and 255, so its two palette
  // colours go to those two places.
  std::array<PaletteEntry, 256> colours{};
  const auto& entries = palette->entries;
  if (bits == 8) {
    for (size_t i = 0; i < entries.size() && i < colours.size(); ++i) colours[i] = entries[i];
  } else {
    if (!entries.empty()) colours[0] = entries[0];
    if (entries.size() > 1) colours[255] = entries[1];
  }

  std::vector<uint8_t> file;
  file.reserve(800 + pixels.size() / 2);
  const char* signature = "GIF87a";
  file.insert(file.end(), signature, signature + 6);
  Append16(file, static_cast<uint32_t>(width));   // logical screen width
  Append16(file, static_cast<uint32_t>(height));  // logical screen height
  file.push_back(0xE7);                           // global colour table, 8-bit colour resolution, 256 entries
  file.push_back(0);                              // background colour index
  file.push_back(0);                              // pixel aspect ratio
  for (const PaletteEntry& c : colours) {
    file.push_back(c.red);
    file.push_back(c.green);
    file.push_back(c.blue);
  }
  file.push_back(0x2C);  // image separator
  Append16(file, 0);     // left
  Append16(file, 0);     // top
  Append16(file, static_cast<uint32_t>(width));
  Append16(file, static_cast<uint32_t>(height));
  file.push_back(0);  // no local colour table, not interlaced
  file.push_back(8);  // LZW minimum code size
  auto coder = std::make_unique<LzwCoder>(file);
  coder->Encode(pixels.data(), pixels.size());
  file.push_back(0);     // end of image data
  file.push_back(0x3B);  // trailer

  OutputFile out;
  if (!out.Open(path, nullptr)) return Refuse(error, "Can't open GIF for writing");
  if (!out.Write(file.data(), file.size())) return Refuse(error, DescribeErrno(errno));
  if (!out.Commit(error)) return false;
  if (error != nullptr) *error = "No Error";
  return true;
}

}  // namespace vigilorix::imaging::detail
