/*
 * Rebuilds pictures from sequence headers, picture headers and slice data, keeping three frames
 * that rotate between the past reference, the future reference and the picture being built.
 * SetSequence must come first, since BeginPicture returns -2 while no size is known. After that,
 * each picture is one BeginPicture, then DecodeSlice for each slice, then EndPicture. DecodeSlice
 * walks the macroblock addresses and hands each one to DecodeMacroblock. That runs motion
 * prediction through Predict, then inverse quantisation in DecodeBlock, InverseDct, and StoreBlock
 * to write the pixels. A per-macroblock map, decoded_, lets EndPicture conceal any macroblock that
 * no slice reached, and damaged_ gathers every failure into its return value.
 */
#include "codec/decoder/video_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/dct/dct.h"
#include "codec/decoder/bit_reader.h"
#include "codec/decoder/video_vlc.h"
#include "codec/intra_matrix.h"
#include "codec/stream_records.h"
#include "codec/zigzag.h"

namespace vigilorix::codec::detail {
namespace {

// Saturates prediction plus residual into a byte, e.g. 250 + 20 gives 255 and 3 - 10 gives 0.
inline uint8_t ClampPixel(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Writes block b (0-3 luma, 4 Cb, 5 Cr) of macroblock (mbx, mby) into target:
// the samples themselves for intra blocks, added to the prediction otherwise.
void StoreBlock(Frame& target, int b, int mbx, int mby, const int16_t block[64], bool addToPrediction) {
  // Luma blocks are the quadrants of the 16x16 macroblock: bit 0 of b picks the right half and bit
  // 1 the bottom half. For example, b = 3 at (mbx 2, mby 1) lands at x 40, y 24. Chroma blocks
  // cover the whole 8x8 macroblock area.
  Plane& plane = b < 4 ? target.y : (b == 4 ? target.cb : target.cr);
  const int x = b < 4 ? mbx * 16 + (b & 1) * 8 : mbx * 8;
  const int y = b < 4 ? mby * 16 + (b >> 1) * 8 : mby * 8;
  for (int j = 0; j < 8; ++j) {
    uint8_t* row = plane.Row(y + j) + x;
    // Intra blocks add to 0, so the IDCT output is written directly.
    for (int i = 0; i < 8; ++i) row[i] = ClampPixel((addToPrediction ? row[i] : 0) + block[j * 8 + i]);
  }
}
inline int Sign(int v) { return (v > 0) - (v < 0); }

// One lookup in a table; nullptr-free: length 0 means no valid code.
inline VlcEntry Lookup(const VlcTable& table, const BitReader& br) { return table.entries[br.Peek(table.bits)]; }

// Fetches a block of size w x h whose top-left full-pel position is (x, y)
// with half-pel offsets hx, hy from a reference plane. Positions outside the
// plane repeat its edge: vectors must not leave the picture, but damaged
// streams do and must not read outside the buffer.
void PredictFromPlane(const Plane& ref, int x, int y, int hx, int hy, int w, int h, uint8_t* dst, int dstStride) {
  // 17 x 17 is enough for a 16x16 luma block plus the extra column and row that half-pel
  // interpolation reads.
  uint8_t edge[17 * 17];
  const uint8_t* src;
  int srcStride;
  const int needW = w + hx;
  const int needH = h + hy;
  // The direct path is taken only when the whole area, including that extra column or row, lies
  // inside the plane.
  if (x >= 0 && y >= 0 && x + needW <= ref.width && y + needH <= ref.height) {
    src = ref.Row(y) + x;
    srcStride = ref.width;
  } else {
    // Otherwise the area is copied with clamped coordinates, so x = -3 repeats column 0 and rows
    // past the bottom repeat the last row.
    for (int j = 0; j < needH; ++j) {
      const int sy = std::clamp(y + j, 0, ref.height - 1);
      const uint8_t* row = ref.Row(sy);
      for (int i = 0; i < needW; ++i) edge[j * 17 + i] = row[std::clamp(x + i, 0, ref.width - 1)];
    }
    src = edge;
    srcStride = 17;
  }
  // Half-pel interpolation with the rounding of ISO/IEC 11172-2 2.4.4.3.
  switch (hx | (hy << 1)) {
    case 0:
      for (int j = 0; j < h; ++j) std::memcpy(dst + j * dstStride, src + j * srcStride, static_cast<size_t>(w));
      break;
    case 1:
      for (int j = 0; j < h; ++j) {
        const uint8_t* s = src + j * srcStride;
        for (int i = 0; i < w; ++i) dst[j * dstStride + i] = static_cast<uint8_t>((s[i] + s[i + 1] + 1) >> 1);
      }
      break;
    case 2:
      for (int j = 0; j < h; ++j) {
        const uint8_t* s = src + j * srcStride;
        const uint8_t* t = s + srcStride;
        for (int i = 0; i < w; ++i) dst[j * dstStride + i] = static_cast<uint8_t>((s[i] + t[i] + 1) >> 1);
      }
      break;
    default:
      for (int j = 0; j < h; ++j) {
        const uint8_t* s = src + j * srcStride;
        const uint8_t* t = s + srcStride;
        for (int i = 0; i < w; ++i)
          dst[j * dstStride + i] = static_cast<uint8_t>((s[i] + s[i + 1] + t[i] + t[i + 1] + 2) >> 2);
      }
      break;
  }
}

bool AllocatePlane(Plane& p, int width, int height, uint8_t fill) {
  try {
    // The plane is filled with fill. On failure the data is emptied and width and height keep
    // their old values.
    p.data.assign(static_cast<size_t>(width) * static_cast<size_t>(height), fill);
  } catch (const std::bad_alloc&) {
    p.data.clear();
    return false;
  }
  p.width = width;
  p.height = height;
  return true;
}

bool AllocateFrame(Frame& f, int mbWidth, int mbHeight) {
  // Chroma planes are half the luma size each way. Evaluation stops at the first plane that cannot
  // be allocated.
  return AllocatePlane(f.y, mbWidth * 16, mbHeight * 16, 128) && AllocatePlane(f.cb, mbWidth * 8, mbHeight * 8, 128) &&
         AllocatePlane(f.cr, mbWidth * 8, mbHeight * 8, 128);
}

}  // namespace

bool ParseSequenceHeader(const uint8_t* data, size_t size, SequenceHeader* header) {
  // The fixed fields plus both load flags take 64 bits, so 8 bytes holds a header without
  // matrices.
  if (size < 8) return false;
  BitReader br(data, size);
  SequenceHeader h;
  h.width = static_cast<int>(br.Read(12));           // horizontal_size
  h.height = static_cast<int>(br.Read(12));          // vertical_size
  h.aspectRatioCode = static_cast<int>(br.Read(4));  // pel_aspect_ratio
  h.frameRateCode = static_cast<int>(br.Read(4));    // picture_rate
  br.Skip(18);                                       // bit_rate
  br.Skip(1);                                        // marker_bit
  br.Skip(10);                                       // vbv_buffer_size
  br.Skip(1);                                        // constrained_parameters_flag
  if (br.ReadBit()) {                                // load_intra_quantizer_matrix
    // Matrix entries arrive in zigzag order; kZigzag places each one at its row-major position.
    for (int i = 0; i < 64; ++i) h.intraMatrix[kZigzag[i]] = static_cast<uint8_t>(br.Read(8));
  } else {
    std::memcpy(h.intraMatrix, kDefaultIntraMatrix, 64);
  }
  if (br.ReadBit()) {  // load_non_intra_quantizer_matrix
    for (int i = 0; i < 64; ++i) h.nonIntraMatrix[kZigzag[i]] = static_cast<uint8_t>(br.Read(8));
  } else {
    std::memset(h.nonIntraMatrix, 16, 64);
  }
  // Overrun catches a matrix cut short by the end of the data.
  if (br.overrun() || h.width == 0 || h.height == 0) return false;
  *header = h;
  return true;
}

bool ParsePictureHeader(const uint8_t* data, size_t size, PictureHeader* header) {
  BitReader br(data, size);
  PictureHeader h;
  h.temporalReference = static_cast<int>(br.Read(10));  // temporal_reference
  h.codingType = static_cast<int>(br.Read(3));          // picture_coding_type
  br.Skip(16);                                          // vbv_delay
  if (h.codingType < kPictureI || h.codingType > kPictureD) return false;
  if (h.codingType == kPictureP || h.codingType == kPictureB) {
    h.fullPelForward = br.ReadBit();                // full_pel_forward_vector
    h.forwardFCode = static_cast<int>(br.Read(3));  // forward_f_code
    // With f_code 0, the shift 1 << (fCode - 1) in DecodeMotionComponent would be negative.
    if (h.forwardFCode == 0) return false;
  }
  if (h.codingType == kPictureB) {
    h.fullPelBackward = br.ReadBit();                // full_pel_backward_vector
    h.backwardFCode = static_cast<int>(br.Read(3));  // backward_f_code
    if (h.backwardFCode == 0) return false;
  }
  if (br.overrun()) return false;
  *header = h;
  return true;
}

// A new SliceState is built for every slice, so the quantiser, DC predictors and vector predictors
// restart at each slice.
struct VideoDecoder::SliceState {
  BitReader br;
  int quantizerScale = 1;
  int dcPredictor[3] = {128, 128, 128};
  MotionVector forward;  // reconstructed vectors, the predictors of the next ones
  MotionVector backward;
  int previousFlags = 0;  // for skipped macroblocks of B pictures
  explicit SliceState(BitReader reader) : br(reader) {}
  void ResetDc() { dcPredictor[0] = dcPredictor[1] = dcPredictor[2] = 128; }
};

int VideoDecoder::SetSequence(const SequenceHeader& header) {
  // Only a change of size drops frames; the quantiser matrices are replaced on every call.
  const bool resize = header.width != sequence_.width || header.height != sequence_.height;
  sequence_ = header;
  if (resize) {
    mbWidth_ = (header.width + 15) / 16;
    mbHeight_ = (header.height + 15) / 16;
    // Clearing allocated_ makes the next BeginPicture allocate at the new size. The -1 indices
    // keep frames of the old size from being used as references.
    allocated_ = false;
    for (Frame& f : frames_) f = Frame{};
    grey_ = Frame{};
    pastIndex_ = futureIndex_ = currentIndex_ = lastIndex_ = -1;
  }
  return 1;
}

int VideoDecoder::Allocate() {
  if (allocated_) return 1;
  for (Frame& f : frames_) {
    if (!AllocateFrame(f, mbWidth_, mbHeight_)) {
      // Every frame is reset, so no mix of new and stale sizes remains after a failure.
      for (Frame& g : frames_) g = Frame{};
      return -5;
    }
  }
  try {
    // One flag per macroblock, zero until a slice decodes it.
    decoded_.assign(static_cast<size_t>(mbWidth_) * static_cast<size_t>(mbHeight_), 0);
  } catch (const std::bad_alloc&) {
    return -5;
  }
  allocated_ = true;
  return 1;
}

const Frame& VideoDecoder::Reference(int index) {
  if (index >= 0) return frames_[index];
  // A negative index means no reference yet. The grey frame, filled with 128, is allocated on
  // first use and then reused.
  if (grey_.y.data.empty() && !AllocateFrame(grey_, mbWidth_, mbHeight_)) {
    // Without memory for a stand-in, predict from the target itself: wrong
    // pixels, but only from inside our own buffers.
    return frames_[currentIndex_];
  }
  return grey_;
}

int VideoDecoder::BeginPicture(const PictureHeader& header) {
  if (mbWidth_ == 0) return -2;
  int rc = Allocate();
  if (rc != 1) return rc;
  picture_ = header;
  // Picks the first frame held neither as past nor as future reference. For example, past 0 and
  // future 1 gives 2. With two references among three frames, a free one always exists.
  currentIndex_ = 0;
  while (currentIndex_ == pastIndex_ || currentIndex_ == futureIndex_) ++currentIndex_;
  if (header.codingType == kPictureP) {
    forwardRef_ = &Reference(futureIndex_);
  } else if (header.codingType == kPictureB) {
    // Without a past reference (a stream starting in an open GOP) both
    // directions use what there is.
    forwardRef_ = &Reference(pastIndex_ >= 0 ? pastIndex_ : futureIndex_);
    backwardRef_ = &Reference(futureIndex_);
  }
  // Clears the map that EndPicture checks for concealment.
  std::fill(decoded_.begin(), decoded_.end(), 0);
  inPicture_ = true;
  damaged_ = false;
  return 1;
}

void VideoDecoder::DecodeSlice(int sliceStartCode, const uint8_t* data, size_t size) {
  if (!inPicture_) return;
  // The slice start code is the row plus one, so 0x01 is macroblock row 0.
  const int row = sliceStartCode - 1;
  if (row < 0 || row >= mbHeight_) {
    damaged_ = true;
    return;
  }
  SliceState s{BitReader(data, size)};
  s.quantizerScale = static_cast<int>(s.br.Read(5));  // quantizer_scale
  while (s.br.ReadBit()) s.br.Skip(8);                // extra_information_slice
  const int count = mbWidth_ * mbHeight_;
  // The address starts one before the row, so the first increment counts from there. With mbWidth_
  // 22, row 3 and increment 1, the address is 66.
  int address = row * mbWidth_ - 1;
  bool first = true;
  // 23 zero bits can only begin a start code or end padding, which marks the end of slice data.
  while (s.br.Peek(23) != 0) {
    int increment = 0;
    while (true) {
      const VlcEntry e = Lookup(MacroblockAddressTable(), s.br);
      if (e.length == 0) {
        damaged_ = true;
        return;
      }
      s.br.Skip(e.length);
      if (e.value == kMbaStuffing) continue;
      if (e.value == kMbaEscape) {
        // Each escape adds 33. The count bound keeps a run of escapes from growing the increment
        // without limit.
        increment += 33;
        if (increment > count) {
          damaged_ = true;
          return;
        }
        continue;
      }
      increment += e.value;
      break;
    }
    if (s.br.overrun()) break;
    if (first) {
      address += increment;
      first = false;
    } else {
      // Skipped macroblocks exist only in P and B pictures, so an increment above 1 elsewhere is
      // damage.
      if (address + increment >= count ||
          (increment > 1 && picture_.codingType != kPictureP && picture_.codingType != kPictureB)) {
        damaged_ = true;
        return;
      }
      // Fills every address jumped over before decoding the addressed macroblock.
      for (int a = address + 1; a < address + increment; ++a) SkipMacroblock(s, a);
      address += increment;
    }
    if (address < 0 || address >= count) {
      damaged_ = true;
      return;
    }
    if (!DecodeMacroblock(s, address)) {
      damaged_ = true;
      return;
    }
    decoded_[static_cast<size_t>(address)] = 1;
  }
  // Reading past the data means the last macroblocks came from missing bits.
  if (s.br.overrun()) damaged_ = true;
}

void VideoDecoder::SkipMacroblock(SliceState& s, int address) {
  // A skipped macroblock is non-intra, so a following intra macroblock starts its DC prediction at
  // 128.
  s.ResetDc();
  if (picture_.codingType == kPictureP) {
    // P: a copy of the reference at the same place; the vector predictor resets.
    s.forward = {};
    Predict(address, kMbForward, {}, {});
  } else {
    // B: the previous macroblock's prediction with its vectors.
    int flags = s.previousFlags & (kMbForward | kMbBackward);
    if (flags == 0) {
      flags = kMbForward;  // only after an intra macroblock, which the standard forbids
      damaged_ = true;
    }
    // Repeats the previous macroblock's direction with the current vector predictors unchanged.
    Predict(address, flags, s.forward, s.backward);
  }
  decoded_[static_cast<size_t>(address)] = 1;
}

namespace {

// One motion vector component (ISO/IEC 11172-2 2.4.4.2): the predictor is
// updated to the reconstructed value. False on an invalid code.
bool DecodeMotionComponent(BitReader& br, int fCode, int* predictor) {
  const VlcEntry e = Lookup(MotionCodeTable(), br);
  if (e.length == 0) return false;
  br.Skip(e.length);
  const int code = e.value;
  // Code 0 reads no residual bits and keeps the predictor.
  if (code == 0) return true;
  // Worked example: fCode 2 gives f 2. With code 3 and r 1, the delta is (2*2 + 1 + 1) = 6. A
  // predictor of 30 becomes 36, which exceeds 31 and wraps to 36 - 64 = -28.
  const int f = 1 << (fCode - 1);
  int r = 0;
  if (fCode > 1) r = static_cast<int>(br.Read(fCode - 1));
  const int delta = ((std::abs(code) - 1) * f + r + 1) * Sign(code);
  int v = *predictor + delta;
  if (v < -16 * f) v += 32 * f;
  if (v > 16 * f - 1) v -= 32 * f;
  *predictor = v;
  return true;
}

}  // namespace

bool VideoDecoder::DecodeMacroblock(SliceState& s, int address) {
  BitReader& br = s.br;
  const VlcEntry type = Lookup(MacroblockTypeTable(picture_.codingType), br);
  if (type.length == 0) return false;
  br.Skip(type.length);
  const int flags = type.value;
  // A new quantiser_scale stays in force for the rest of the slice, including later macroblocks
  // without kMbQuant.
  if (flags & kMbQuant) s.quantizerScale = static_cast<int>(br.Read(5));  // quantizer_scale

  const int mbx = address % mbWidth_;
  const int mby = address / mbWidth_;
  Frame& target = frames_[currentIndex_];
  alignas(16) int16_t block[64];

  if (flags & kMbIntra) {
    // Intra macroblocks reset both vector predictors.
    s.forward = {};
    s.backward = {};
    // DC prediction chains only across consecutive intra macroblocks; any other macroblock before
    // this one restarts it at 128.
    if (!(s.previousFlags & kMbIntra)) s.ResetDc();
    s.previousFlags = flags;
    for (int b = 0; b < 6; ++b) {
      if (!DecodeBlock(s, b, true, block)) return false;
      InverseDct(block);
      StoreBlock(target, b, mbx, mby, block, false);
    }
    // D-picture macroblocks end with a single 1 bit.
    if (picture_.codingType == kPictureD && !br.ReadBit()) return false;  // end_of_macroblock
    return !br.overrun();
  }

  s.ResetDc();
  if (flags & kMbForward) {
    if (!DecodeMotionComponent(br, picture_.forwardFCode, &s.forward.x) ||
        !DecodeMotionComponent(br, picture_.forwardFCode, &s.forward.y))
      return false;
  } else if (picture_.codingType == kPictureP) {
    // Resets the predictor as well, so the next vector is coded from zero.
    s.forward = {};  // P macroblock without motion compensation: zero vector
  }
  if (flags & kMbBackward) {
    if (!DecodeMotionComponent(br, picture_.backwardFCode, &s.backward.x) ||
        !DecodeMotionComponent(br, picture_.backwardFCode, &s.backward.y))
      return false;
  }
  int pattern = 0;
  if (flags & kMbPattern) {
    const VlcEntry cbp = Lookup(CodedBlockPatternTable(), br);
    if (cbp.length == 0) return false;
    br.Skip(cbp.length);
    pattern = cbp.value;
  }
  s.previousFlags = flags;
  int predictFlags = flags & (kMbForward | kMbBackward);
  // A P macroblock always predicts forward, with the zero vector when no motion was coded.
  if (picture_.codingType == kPictureP) predictFlags = kMbForward;
  Predict(address, predictFlags, s.forward, s.backward);

  for (int b = 0; b < 6; ++b) {
    // Bit 32 of the pattern is block 0, and bit 1 is block 5 (Cr).
    if (!(pattern & (32 >> b))) continue;
    if (!DecodeBlock(s, b, false, block)) return false;
    InverseDct(block);
    StoreBlock(target, b, mbx, mby, block, true);
  }
  return !br.overrun();
}

bool VideoDecoder::DecodeBlock(SliceState& s, int block, bool intra, int16_t coefficients[64]) {
  BitReader& br = s.br;
  std::memset(coefficients, 0, 64 * sizeof(int16_t));
  int i = 0;
  if (intra) {
    // Gives the DC predictor slot: 0 luma, 1 Cb, 2 Cr.
    const int component = block < 4 ? 0 : block - 3;
    const VlcEntry e = Lookup(component == 0 ? DcSizeLuminanceTable() : DcSizeChrominanceTable(), br);
    if (e.length == 0) return false;
    br.Skip(e.length);
    const int size = e.value;
    int differential = 0;
    if (size > 0) {
      const int v = static_cast<int>(br.Read(size));  // dct_dc_differential
      // A value below half the range is negative. For example, size 3 with v 2 gives 2 - 8 + 1 =
      // -5, while v 5 stays 5.
      differential = v >= (1 << (size - 1)) ? v : v - (1 << size) + 1;
    }
    // Kept within what a valid stream can reach, so damaged data cannot overflow.
    int& predictor = s.dcPredictor[component];
    predictor = std::clamp(predictor + differential, 0, 255);
    // The intra DC is the predictor times 8, with no use of the quantiser or matrix.
    coefficients[0] = static_cast<int16_t>(predictor * 8);
    if (picture_.codingType == kPictureD) return true;  // D pictures carry DC only
    i = 1;
  }
  const uint8_t* matrix = intra ? sequence_.intraMatrix : sequence_.nonIntraMatrix;
  const DctTable& table = DctCoefficientTable();
  const int q = s.quantizerScale;
  bool first = !intra;
  while (true) {
    int run;
    int level;
    // Only the first non-intra coefficient uses this form, so an end-of-block code can never come
    // first.
    if (first && br.Peek(1) == 1) {
      // dct_coeff_first: "1s" is run 0, level 1.
      br.Skip(1);
      run = 0;
      level = br.ReadBit() ? -1 : 1;
    } else {
      const DctEntry e = table.entries[br.Peek(table.bits)];
      if (e.length == 0) return false;
      br.Skip(e.length);
      if (e.run == kDctEndOfBlock) break;
      if (e.run == kDctEscape) {
        // Escape takes a 6-bit run and an 8-bit level. Level 0 is followed by a byte for 128..255,
        // and level 128 by a byte for -256..-129. Levels above 128 are negative, e.g. 200 is -56.
        run = static_cast<int>(br.Read(6));
        level = static_cast<int>(br.Read(8));
        if (level == 0) {
          level = static_cast<int>(br.Read(8));
        } else if (level == 128) {
          level = static_cast<int>(br.Read(8)) - 256;
        } else if (level > 128) {
          level -= 256;
        }
      } else {
        run = e.run;
        level = br.ReadBit() ? -e.level : e.level;
      }
    }
    first = false;
    i += run;
    // A run past position 63 or reading past the data rejects the whole macroblock.
    if (i > 63 || br.overrun()) return false;
    const int n = kZigzag[i];
    int v;
    if (intra) {
      // Example: level 3, q 8 and matrix 16 give 2*3*8*16/16 = 48, which is even and becomes 47.
      v = (2 * level * q * matrix[n]) / 16;
    } else {
      // Example: level 1, q 4 and matrix 16 give 3*4*16/16 = 12, which becomes 11. Division
      // truncates toward zero for negative levels too.
      v = ((2 * level + Sign(level)) * q * matrix[n]) / 16;
    }
    if ((v & 1) == 0) v -= Sign(v);  // oddification against IDCT mismatch
    // Keeps every coefficient within the 12-bit range before the IDCT.
    coefficients[n] = static_cast<int16_t>(std::clamp(v, -2048, 2047));
    ++i;
  }
  return true;
}

void VideoDecoder::Predict(int address, int flags, MotionVector forward, MotionVector backward) {
  const int mbx = address % mbWidth_;
  const int mby = address / mbWidth_;
  Frame& target = frames_[currentIndex_];
  alignas(16) uint8_t other[16 * 16];

  // Vectors in half-pel units; full-pel vectors are scaled up first.
  auto halfPel = [](MotionVector v, bool fullPel) { return fullPel ? MotionVector{v.x * 2, v.y * 2} : v; };
  struct Source {
    const Frame* ref;
    MotionVector mv;
  };
  Source sources[2];
  int count = 0;
  if (flags & kMbForward) sources[count++] = {forwardRef_, halfPel(forward, picture_.fullPelForward)};
  if (flags & kMbBackward) sources[count++] = {backwardRef_, halfPel(backward, picture_.fullPelBackward)};
  // Without a reference, nothing is written and the target keeps whatever the frame held before.
  if (count == 0 || sources[0].ref == nullptr || (count == 2 && sources[1].ref == nullptr)) return;

  for (int c = 0; c < 3; ++c) {
    const int size = c == 0 ? 16 : 8;
    Plane& dstPlane = c == 0 ? target.y : (c == 1 ? target.cb : target.cr);
    uint8_t* dst = dstPlane.Row(mby * size) + mbx * size;
    const int stride = dstPlane.width;
    for (int k = 0; k < count; ++k) {
      const Frame& ref = *sources[k].ref;
      const Plane& plane = c == 0 ? ref.y : (c == 1 ? ref.cb : ref.cr);
      int mx = sources[k].mv.x;
      int my = sources[k].mv.y;
      if (c > 0) {
        // Chroma vectors are half the luminance ones, truncated toward zero.
        mx /= 2;
        my /= 2;
      }
      // The shift floors and the low bit gives the half-pel step. For example, -3 yields an offset
      // of -2 with hx 1, which is -1.5 pels.
      const int x = mbx * size + (mx >> 1);
      const int y = mby * size + (my >> 1);
      if (k == 0) {
        PredictFromPlane(plane, x, y, mx & 1, my & 1, size, size, dst, stride);
      } else {
        PredictFromPlane(plane, x, y, mx & 1, my & 1, size, size, other, 16);
        // A bidirectional prediction is the average of both predictions, rounded up.
        for (int j = 0; j < size; ++j)
          for (int i = 0; i < size; ++i)
            dst[j * stride + i] = static_cast<uint8_t>((dst[j * stride + i] + other[j * 16 + i] + 1) >> 1);
      }
    }
  }
}

void VideoDecoder::ConcealMacroblock(int address) {
  // The newest reference at the same place, or grey when there is none.
  const int refIndex = futureIndex_ >= 0 ? futureIndex_ : pastIndex_;
  const int mbx = address % mbWidth_;
  const int mby = address / mbWidth_;
  Frame& target = frames_[currentIndex_];
  for (int c = 0; c < 3; ++c) {
    const int size = c == 0 ? 16 : 8;
    Plane& dst = c == 0 ? target.y : (c == 1 ? target.cb : target.cr);
    for (int j = 0; j < size; ++j) {
      uint8_t* row = dst.Row(mby * size + j) + mbx * size;
      // Grey is used when there is no reference, or when the only one is the frame being built.
      if (refIndex >= 0 && refIndex != currentIndex_) {
        const Frame& ref = frames_[refIndex];
        const Plane& src = c == 0 ? ref.y : (c == 1 ? ref.cb : ref.cr);
        std::memcpy(row, src.Row(mby * size + j) + mbx * size, static_cast<size_t>(size));
      } else {
        std::memset(row, 128, static_cast<size_t>(size));
      }
    }
  }
}

bool VideoDecoder::EndPicture() {
  if (!inPicture_) return false;
  inPicture_ = false;
  const int count = mbWidth_ * mbHeight_;
  for (int a = 0; a < count; ++a) {
    if (!decoded_[static_cast<size_t>(a)]) {
      // Concealment makes the result false even if every decoded slice was intact.
      ConcealMacroblock(a);
      damaged_ = true;
    }
  }
  if (picture_.codingType == kPictureI || picture_.codingType == kPictureP) {
    pastIndex_ = futureIndex_;
    futureIndex_ = currentIndex_;
  }
  // Every picture type, B included, becomes the one picture() returns.
  lastIndex_ = currentIndex_;
  // The pointers are cleared so that no stale reference outlives the picture.
  forwardRef_ = backwardRef_ = nullptr;
  return !damaged_;
}

}  // namespace vigilorix::codec::detail
