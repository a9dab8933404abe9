// Bit writer of the video encoder: a 32-bit register filled from the top,
// full words stored most significant byte first, so the coded bytes handed
// out are always whole words. The buffer grows as needed between hand-outs.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vigilorix::codec {

class BitWriter {
 public:
  // Appends the low n bits of value (0 <= n <= 32), most significant first.
  void Put(uint32_t value, int n) {
    assert(n >= 0 && n <= 32);
    acc_ = (acc_ << n) | (value & kMask[n]);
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

  // A writer for a short stretch of at most maxBytes bytes that keeps the
  // register in local variables; the stretch is committed when it goes.
  class Burst {
   public:
    Burst(BitWriter& w, size_t maxBytes) : w_(w) {
      if (w.used_ + maxBytes + 8 > w.bytes_.size()) w.bytes_.resize(2 * (w.used_ + maxBytes + 8) + 65536);
      out_ = w.bytes_.data() + w.used_;
      begin_ = out_;
      end_ = out_ + maxBytes + 8;
      acc_ = w.acc_;
      accBits_ = w.accBits_;
    }
    ~Burst() {
      const size_t bytes = static_cast<size_t>(out_ - begin_);
      w_.used_ += bytes;
      w_.wordsStored_ += static_cast<int64_t>(bytes / 4);
      w_.acc_ = acc_;
      w_.accBits_ = accBits_;
    }
    Burst(const Burst&) = delete;
    Burst& operator=(const Burst&) = delete;
    void Put(uint32_t value, int n) {
      assert(n >= 0 && n <= 32);
      PutClean(value & kMask[n], n);
    }
    // value has no bits above the low n. Branch-free: the word is always
    // written and kept only when full (the burst has room for it either way).
    void PutClean(uint32_t value, int n) {
      assert(n >= 0 && n <= 32 && (n == 32 || value >> n == 0));
      assert(out_ + 4 <= end_);  // more bits than the burst reserved
      acc_ = (acc_ << n) | value;
      accBits_ += n;
      const int full = accBits_ >= 32;
      accBits_ -= 32 * full;
      const uint32_t be = __builtin_bswap32(static_cast<uint32_t>(acc_ >> accBits_));
      std::memcpy(out_, &be, 4);
      out_ += 4 * full;
    }

   private:
    BitWriter& w_;
    uint8_t* out_;
    uint8_t* begin_;
    uint8_t* end_;
    uint64_t acc_;
    int accBits_;
  };

  const uint8_t* Data() const { return bytes_.data(); }
  // Bytes of whole words held, which are then given up; the memory stays
  // readable until the next Put.
  int TakeLength() {
    const int n = static_cast<int>(used_);
    used_ = 0;
    return n;
  }
  void Reset() {
    used_ = 0;
    acc_ = 0;
    accBits_ = 0;
    wordsStored_ = 0;
  }

 private:
  static constexpr uint32_t kMask[33] = {0x0,       0x1,        0x3,        0x7,        0xF,       0x1F,      0x3F,
                                         0x7F,      0xFF,       0x1FF,      0x3FF,      0x7FF,     0xFFF,     0x1FFF,
                                         0x3FFF,    0x7FFF,     0xFFFF,     0x1FFFF,    0x3FFFF,   0x7FFFF,   0xFFFFF,
                                         0x1FFFFF,  0x3FFFFF,   0x7FFFFF,   0xFFFFFF,   0x1FFFFFF, 0x3FFFFFF, 0x7FFFFFF,
                                         0xFFFFFFF, 0x1FFFFFFF, 0x3FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF};

  void StoreWord(uint32_t w) {
    if (used_ + 4 > bytes_.size()) bytes_.resize(bytes_.size() < 65536 ? 65536 : 2 * bytes_.size());
    const uint32_t be = __builtin_bswap32(w);
    std::memcpy(bytes_.data() + used_, &be, 4);
    used_ += 4;
    ++wordsStored_;
  }

  std::vector<uint8_t> bytes_;
  size_t used_ = 0;
  uint64_t acc_ = 0;
  int accBits_ = 0;
  int64_t wordsStored_ = 0;
};

}  // namespace vigilorix::codec
