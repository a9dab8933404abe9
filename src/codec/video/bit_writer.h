// Bit writer of the video encoder: a 32-bit register filled from the top,
// full words stored most significant byte first, so the coded bytes handed
// out are always whole words. The buffer grows as needed between hand-outs.
#pragma once

#include <cstdint>
#include <vector>

namespace vigilorix::codec {

class BitWriter {
 public:
  // Appends the low n bits of value (0 <= n <= 32), most significant first.
  void Put(uint32_t value, int n) {
    if (n == 0) return;
    acc_ = (acc_ << n) | (value & (n == 32 ? 0xFFFFFFFFu : ((1u << n) - 1)));
    accBits_ += n;
    if (accBits_ >= 32) {
      accBits_ -= 32;
      StoreWord(static_cast<uint32_t>(acc_ >> accBits_));
    }
  }
  // Pads with zero bits to the next byte boundary.
  void AlignByte() { Put(0, (8 - (accBits_ & 7)) & 7); }
  // Pads the register with zero bits and stores it as a whole word.
  void Flush() {
    if (accBits_ > 0) Put(0, 32 - accBits_);
  }
  // Bits written since the writer was reset.
  int64_t BitCount() const { return wordsStored_ * 32 + accBits_; }

  const uint8_t* Data() const { return bytes_.data(); }
  // Bytes of whole words held; the memory stays readable until the next Put.
  int TakeLength() {
    int n = static_cast<int>(bytes_.size());
    bytes_.clear();
    return n;
  }
  void Reset() {
    bytes_.clear();
    acc_ = 0;
    accBits_ = 0;
    wordsStored_ = 0;
  }

 private:
  void StoreWord(uint32_t w) {
    bytes_.push_back(static_cast<uint8_t>(w >> 24));
    bytes_.push_back(static_cast<uint8_t>(w >> 16));
    bytes_.push_back(static_cast<uint8_t>(w >> 8));
    bytes_.push_back(static_cast<uint8_t>(w));
    ++wordsStored_;
  }

  std::vector<uint8_t> bytes_;
  uint64_t acc_ = 0;
  int accBits_ = 0;
  int64_t wordsStored_ = 0;
};

}  // namespace vigilorix::codec
