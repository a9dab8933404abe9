// ISO/IEC 11172-2 picture reconstruction: headers, slices, macroblocks,
// inverse quantisation, inverse DCT and motion compensation, over the
// start-code units the stream reader hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vigilorix::codec::detail {

struct Plane {
  std::vector<uint8_t> data;
  int width = 0;  // allocated (macroblock-aligned) size; stride == width
  int height = 0;
  uint8_t* Row(int y) { return data.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
  const uint8_t* Row(int y) const { return data.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
};

struct Frame {
  Plane y, cb, cr;
};

struct SequenceHeader {
  int width = 0;
  int height = 0;
  int aspectRatioCode = 0;
  int frameRateCode = 0;
  uint8_t intraMatrix[64] = {};     // row-major
  uint8_t nonIntraMatrix[64] = {};  // row-major
};

struct PictureHeader {
  int temporalReference = 0;
  int codingType = 0;  // 1 I, 2 P, 3 B, 4 D
  bool fullPelForward = false;
  int forwardFCode = 1;
  bool fullPelBackward = false;
  int backwardFCode = 1;
};

// Parses a sequence header body (the bytes after its start code); false when
// it is too short or gives a zero size.
bool ParseSequenceHeader(const uint8_t* data, size_t size, SequenceHeader* header);
// Parses a picture header body; false for a reserved coding type or f_code 0.
bool ParsePictureHeader(const uint8_t* data, size_t size, PictureHeader* header);

class VideoDecoder {
 public:
  // Takes the sizes and quantiser matrices of a sequence header. A new size
  // drops the reference pictures. -5 when the pictures cannot be allocated.
  int SetSequence(const SequenceHeader& header);

  // Starts a picture: picks the reference and target frames. -5 on no memory.
  int BeginPicture(const PictureHeader& header);
  // Decodes one slice (sliceStartCode 0x01..0xAF) of the current picture.
  void DecodeSlice(int sliceStartCode, const uint8_t* data, size_t size);
  // Conceals the macroblocks no slice supplied and files the picture as a
  // reference. Returns true when the picture came out whole.
  bool EndPicture();

  // The last finished picture, or nullptr.
  const Frame* picture() const { return lastIndex_ >= 0 ? &frames_[lastIndex_] : nullptr; }
  int width() const { return sequence_.width; }
  int height() const { return sequence_.height; }

 private:
  struct MotionVector {
    int x = 0;
    int y = 0;
  };
  struct SliceState;

  int Allocate();
  const Frame& Reference(int index);
  bool DecodeMacroblock(struct SliceState& s, int address);
  void SkipMacroblock(struct SliceState& s, int address);
  bool DecodeBlock(struct SliceState& s, int block, bool intra, int16_t coefficients[64]);
  void Predict(int address, int flags, MotionVector forward, MotionVector backward);
  void ConcealMacroblock(int address);

  SequenceHeader sequence_;
  PictureHeader picture_;
  int mbWidth_ = 0;
  int mbHeight_ = 0;
  Frame frames_[3];
  Frame grey_;  // stands in for a missing reference
  bool allocated_ = false;
  int pastIndex_ = -1;
  int futureIndex_ = -1;
  int currentIndex_ = -1;
  int lastIndex_ = -1;
  bool inPicture_ = false;
  bool damaged_ = false;
  std::vector<uint8_t> decoded_;  // per macroblock of the current picture
  const Frame* forwardRef_ = nullptr;
  const Frame* backwardRef_ = nullptr;
};

}  // namespace vigilorix::codec::detail
