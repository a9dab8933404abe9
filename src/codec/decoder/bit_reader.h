// Most-significant-bit-first reader over one start-code unit in memory.
// Reading past the end yields zero bits (which ends any slice) and is
// remembered, so damaged data can never read outside the buffer.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vigilorix::codec::detail {

class BitReader {
 public:
  BitReader(const uint8_t* data, size_t size) : data_(data), size_(size), bitSize_(uint64_t{size} * 8) {}

  // The next n bits (1..32) without consuming them.
  uint32_t Peek(int n) const {
    assert(n >= 1 && n <= 32);
    return static_cast<uint32_t>(Window() >> (64 - n));
  }
  void Skip(int n) { pos_ += static_cast<uint64_t>(n); }
  uint32_t Read(int n) {
    uint32_t v = Peek(n);
    pos_ += static_cast<uint64_t>(n);
    return v;
  }
  bool ReadBit() { return Read(1) != 0; }

  bool overrun() const { return pos_ > bitSize_; }
  bool atEnd() const { return pos_ >= bitSize_; }
  uint64_t position() const { return pos_; }

 private:
  // 64 bits starting at the current position (up to 7 bits of which are
  // unusable at the bottom after the shift; callers take at most 32).
  uint64_t Window() const {
    const uint64_t byte = pos_ >> 3;
    const int shift = static_cast<int>(pos_ & 7);
    uint64_t v = 0;
    if (byte + 8 <= size_) {
      uint8_t b[8];
      std::memcpy(b, data_ + byte, 8);
      for (int i = 0; i < 8; ++i) v = (v << 8) | b[i];
    } else {
      for (uint64_t i = 0; i < 8; ++i) v = (v << 8) | (byte + i < size_ ? data_[byte + i] : 0u);
    }
    return v << shift;
  }

  const uint8_t* data_;
  size_t size_;
  uint64_t bitSize_;
  uint64_t pos_ = 0;
};

}  // namespace vigilorix::codec::detail
