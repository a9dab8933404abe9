// Macroblock coding: the prediction error through the forward DCT and the
// quantiser, the decisions the standard leaves to the encoder (skipping,
// macroblock_type), and the variable-length codes of ISO/IEC 11172-2
// (2.4.3.6, Annex B).
#include <algorithm>
#include <cstdlib>

#include "codec/video/mpeg_video_encoder.h"
#include "codec/video/vlc_tables.h"
#include "codec/zigzag.h"

namespace vigilorix::codec {
namespace {

// kScanPosition[raster position] = position in the zigzag scan.
struct ScanPositions {
  uint8_t at[64];
  constexpr ScanPositions() : at() {
    for (int k = 0; k < 64; ++k) at[kZigzag[k]] = static_cast<uint8_t>(k);
  }
};
constexpr ScanPositions kScanPositions;
constexpr const uint8_t* kScanPosition = kScanPositions.at;

int BitLength(int v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

}  // namespace

void MpegVideoEncoder::CodeMacroblock(PictureCodingType type, int mbx, int mby, MacroblockInfo& mb, SliceState& slice) {
  const bool intra = mb.type & kMbIntra;
  const BlockPrediction pred = Predict(mb, mbx, mby);
  mb.pattern = TransformAndQuantise(mbx, mby, intra, mb.mquant, pred);
  // B pictures are never predicted from: their reconstruction is only made
  // for someone who asked to see it.
  const bool reconstruct = type != kPictureB || sink_;
  if (Skippable(type, mbx, mb, slice)) {
    mb.skipped = true;
    if (reconstruct) CopyPrediction(mbx, mby, pred);
    slice.dcPred[0] = slice.dcPred[1] = slice.dcPred[2] = 128;
    if (type == kPictureP) slice.mvForward[0] = slice.mvForward[1] = 0;
    return;
  }
  WriteMacroblock(type, mbx, mb, slice);
  if (reconstruct) Reconstruct(mbx, mby, intra, mb.mquant, mb.pattern, pred);
}

// Levels of the six blocks into levels_; returns the coded block pattern.
int MpegVideoEncoder::TransformAndQuantise(int mbx, int mby, bool intra, int mquant, const BlockPrediction& pred) {
  const int stride = codedWidth_, cstride = codedWidth_ / 2;
  const FramePicture& src = *current_->source;
  const size_t yAt = static_cast<size_t>(mby) * 16 * stride + mbx * 16;
  const size_t cAt = static_cast<size_t>(mby) * 8 * cstride + mbx * 8;
  const uint8_t* srcBlock[6];
  for (int b = 0; b < 4; ++b) srcBlock[b] = src.y + yAt + (b >> 1) * 8 * stride + (b & 1) * 8;
  srcBlock[4] = src.cb + cAt;
  srcBlock[5] = src.cr + cAt;
  for (int b = 0; b < 6; ++b)
    px_.sub8(srcBlock[b], b < 4 ? stride : cstride, pred.at[b], pred.stride[b], blocks_ + 64 * b);
  dct_.forward(blocks_, 6);

  if (intra) {
    for (int b = 0; b < 6; ++b) {
      int16_t* l = levels_ + 64 * b;
      px_.quantIntra(blocks_ + 64 * b, l, mquant);
      // intra_dc_precision 0: the DC is divided by 8, rounded.
      const int dc = blocks_[64 * b];
      const int q = dc >= 0 ? (dc + 4) >> 3 : -((-dc + 4) >> 3);
      l[0] = static_cast<int16_t>(std::clamp(q, 0, 255));
    }
    return 63;
  }
  int pattern = 0;
  for (int b = 0; b < 6; ++b)
    if (px_.quantNonIntra(blocks_ + 64 * b, levels_ + 64 * b, mquant)) pattern |= 32 >> b;
  return pattern;
}

// A macroblock with nothing coded may be skipped, except the first and last
// of a row (each slice is one row): in a P picture when it has no motion
// compensation, in a B picture when it repeats the previous macroblock's
// prediction with the same vectors.
bool MpegVideoEncoder::Skippable(PictureCodingType type, int mbx, const MacroblockInfo& mb,
                                 const SliceState& slice) const {
  const bool edge = mbx == 0 || mbx == mbWidth_ - 1;
  if ((mb.type & kMbIntra) || mb.pattern != 0 || edge) return false;
  const int flags = mb.type & (kMbForward | kMbBackward);
  if (type == kPictureP) return !(mb.type & kMbForward);
  if (type != kPictureB || flags != slice.previousFlags) return false;
  if ((flags & kMbForward) && (mb.forward[0] != slice.mvForward[0] || mb.forward[1] != slice.mvForward[1]))
    return false;
  if ((flags & kMbBackward) && (mb.backward[0] != slice.mvBackward[0] || mb.backward[1] != slice.mvBackward[1]))
    return false;
  return true;
}

void MpegVideoEncoder::WriteMacroblock(PictureCodingType type, int mbx, MacroblockInfo& mb, SliceState& slice) {
  const bool intra = mb.type & kMbIntra;
  const int pattern = mb.pattern;
  const int mquant = mb.mquant;
  if (type == kPictureP && !intra && pattern == 0 && !(mb.type & kMbForward)) {
    // No macroblock type exists for "no motion compensation, nothing coded":
    // send a forward prediction with a zero vector instead.
    mb.type |= kMbForward;
    mb.forward[0] = mb.forward[1] = 0;
  }
  if (pattern != 0 && mquant != slice.lastQuant) {
    mb.type |= kMbQuant;
    slice.lastQuant = mquant;
  }
  if (pattern != 0 && !intra) mb.type |= kMbPattern;

  // macroblock_address_increment
  int increment = mbx - slice.previousColumn;
  while (increment > 33) {
    bits_.Put(vlc::kAddressEscape.bits, vlc::kAddressEscape.length);
    increment -= 33;
  }
  bits_.Put(vlc::kAddressIncrement[increment].bits, vlc::kAddressIncrement[increment].length);
  slice.previousColumn = mbx;

  const vlc::Code& typeCode = vlc::MacroblockTypeCode(type, mb.type);
  bits_.Put(typeCode.bits, typeCode.length);  // macroblock_type
  const bool fwd = mb.type & kMbForward, bwd = mb.type & kMbBackward;
  if (mb.type & kMbQuant) bits_.Put(mquant >> 1, 5);  // quantizer_scale
  if (fwd) WriteMotionVector(mb.forward, slice.mvForward);
  if (bwd) WriteMotionVector(mb.backward, slice.mvBackward);
  if (mb.type & kMbPattern) {
    const vlc::Code& c = vlc::CodedBlockPatternCode(pattern);
    bits_.Put(c.bits, c.length);  // coded_block_pattern
  }
  for (int b = 0; b < 6; ++b)
    if (pattern & (32 >> b)) WriteBlock(levels_ + 64 * b, intra, b < 4 ? 0 : b - 3, slice);

  if (intra) {
    slice.mvForward[0] = slice.mvForward[1] = slice.mvBackward[0] = slice.mvBackward[1] = 0;
    slice.previousFlags = -1;
  } else {
    slice.dcPred[0] = slice.dcPred[1] = slice.dcPred[2] = 128;
    if (type == kPictureP && !fwd) slice.mvForward[0] = slice.mvForward[1] = 0;
    slice.previousFlags = mb.type & (kMbForward | kMbBackward);
  }
}

void MpegVideoEncoder::WriteMotionVector(const int vector[2], int predictor[2]) {
  for (int c = 0; c < 2; ++c) {
    int diff = vector[c] - predictor[c];
    if (diff > 15) diff -= 32;
    if (diff < -16) diff += 32;
    const vlc::Code& code = vlc::kMotionCode[std::abs(diff)];
    bits_.Put(code.bits, code.length);  // motion_horizontal/vertical_code
    if (diff != 0) bits_.Put(diff < 0, 1);
    predictor[c] = vector[c];
  }
}

void MpegVideoEncoder::WriteBlock(const int16_t* level, bool intra, int component, SliceState& slice) {
  // At most 64 escapes of 28 bits, a DC and the end of block.
  BitWriter::Burst out(bits_, 256);
  // Non-zero coefficients, as a mask in scan order.
  uint64_t raster = px_.nonZeroMask(level);
  uint64_t mask = 0;
  while (raster) {
    mask |= uint64_t{1} << kScanPosition[__builtin_ctzll(raster)];
    raster &= raster - 1;
  }
  int previous = -1;  // scan position of the previous coefficient sent
  if (intra) {
    const int dc = level[0];
    const int diff = dc - slice.dcPred[component];
    slice.dcPred[component] = dc;
    const int size = BitLength(std::abs(diff));
    const vlc::Code& sc = component == 0 ? vlc::kDcSizeLuma[size] : vlc::kDcSizeChroma[size];
    out.Put(sc.bits, sc.length);                                        // dct_dc_size
    if (size) out.Put(diff > 0 ? diff : diff + (1 << size) - 1, size);  // dct_dc_differential
    mask &= ~uint64_t{1};
    previous = 0;
  } else if ((mask & 1) && (level[0] == 1 || level[0] == -1)) {
    out.PutClean(2 | (level[0] < 0), 2);  // dct_coeff_first (0, +-1)
    mask &= ~uint64_t{1};
    previous = 0;
  }
  while (mask) {
    const int k = __builtin_ctzll(mask);
    mask &= mask - 1;
    const int run = k - previous - 1;
    previous = k;
    const int v = level[kZigzag[k]];
    const int a = std::abs(v);
    const uint32_t sign = v < 0;
    const uint32_t e = ((run >> 5) | (a >> 6)) == 0 ? vlc::kRunLevelPacked.entry[run][a] : 0;
    if (e) {
      out.PutClean((e >> 6) | sign, e & 63);
    } else {
      out.Put(vlc::kEscape.bits, vlc::kEscape.length);
      out.Put(run, 6);
      if (a <= 127) {
        out.Put(static_cast<uint32_t>(v) & 0xFF, 8);
      } else {
        out.Put(v < 0 ? 0x8000u | static_cast<uint32_t>(v + 256) : static_cast<uint32_t>(v), 16);
      }
    }
  }
  out.Put(vlc::kEndOfBlock.bits, vlc::kEndOfBlock.length);  // end_of_block
}

}  // namespace vigilorix::codec
