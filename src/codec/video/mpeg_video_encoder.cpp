// The encoder's sequence, GOP and picture level: parameters, the input ring,
// the picture pattern and reordering, headers, slices and the records.
// Macroblocks are in motion_search.cpp, macroblock_coding.cpp and
// reconstruction.cpp.
#include "codec/video/mpeg_video_encoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codec/frame_rates.h"

namespace vigilorix::codec {
namespace {

// Seven slots cover the widest span of source pictures in use at once. The B picture coded at step
// s uses displays s-3 to s+3, and frame s+3 is the newest one written when step s is coded.
constexpr int kRingSlots = 7;
constexpr int kPelAspectRatio = 12;
constexpr int kVbvBufferSize = 20;  // units of 16384 bits

// Rounds v up to a multiple of m, for positive values: RoundUp(350, 16) = 365 / 16 * 16 = 352.
int RoundUp(int v, int m) { return (v + m - 1) / m * m; }

// Copies one plane of w x h into a plane of cw x ch, repeating the last
// column and the last line into the padding.
void CopyPlanePadded(const uint8_t* src, int w, int h, uint8_t* dst, int cw, int ch) {
  // Lines past h repeat source line h-1, so w must be at least 1 and no more than cw.
  for (int y = 0; y < ch; ++y) {
    const uint8_t* s = src + static_cast<size_t>(std::min(y, h - 1)) * w;
    uint8_t* d = dst + static_cast<size_t>(y) * cw;
    std::memcpy(d, s, w);
    if (cw > w) std::memset(d + w, s[w - 1], cw - w);
  }
}

}  // namespace

// 4:2:0 layout in one buffer: for 352 x 288, luma is 101376 bytes, Cb starts at 101376, Cr at
// 126720, and the total is 152064. On allocation failure the buffer is emptied and false is
// returned.
bool FramePicture::Allocate(int width, int height) {
  const size_t luma = static_cast<size_t>(width) * height;
  try {
    data.assign(luma * 3 / 2, 0);
  } catch (const std::bad_alloc&) {
    data.clear();
    return false;
  }
  y = data.data();
  cb = y + luma;
  cr = cb + luma / 4;
  return true;
}

MpegVideoEncoder::MpegVideoEncoder(SimdLevel level) : dct_(GetDctKernels(level)), px_(GetPixelKernels(level)) {}

// Converts a picture count to 90 kHz ticks with truncating division. At 30000/1001 one picture
// gives 90000 * 1001 / 30000 = 3003.
int64_t MpegVideoEncoder::Ticks(int64_t pictures) const { return pictures * 90000 * rateDen_ / rateNum_; }

// Returns -1 for bad parameters and -2 when allocation fails. The encoder is marked closed first,
// so any early return leaves it closed. Width and height must be even because the chroma planes
// are halved.
int MpegVideoEncoder::Open(int width, int height, int frameRateCode, int bitRate, int /*reserved*/, int sifFlag) {
  open_ = false;
  ring_.clear();
  for (RefSet& s : sets_) s = RefSet{};
  if (width <= 0 || height <= 0 || (width & 1) || (height & 1)) return -1;
  if (!IsFrameRateCode(frameRateCode)) return -1;
  // bit_rate is an 18-bit count of 400 bit/s; all ones means variable rate.
  if (bitRate <= 0 || (static_cast<int64_t>(bitRate) + 399) / 400 >= 0x3FFFF) return -1;
  // With sifFlag the size is forced to 352 wide, and to 288 lines for rate codes 2 and 3,
  // otherwise 240. Without it the width is rounded to 16 and the height to 2.
  horizontalSize_ = sifFlag ? 352 : RoundUp(width, 16);
  verticalSize_ = sifFlag ? ((frameRateCode == 2 || frameRateCode == 3) ? 288 : 240) : RoundUp(height, 2);
  // Both sizes go into 12-bit header fields.
  if (horizontalSize_ >= 4096 || verticalSize_ >= 4096) return -1;
  // The coded size is whole macroblocks: a height of 270 gives codedHeight_ 272 and mbHeight_ 17.
  codedWidth_ = RoundUp(horizontalSize_, 16);
  codedHeight_ = RoundUp(verticalSize_, 16);
  mbWidth_ = codedWidth_ / 16;
  mbHeight_ = codedHeight_ / 16;
  if (mbHeight_ > 175) return -1;  // slice_vertical_position is at most 175
  width_ = width;
  height_ = height;
  frameRateCode_ = frameRateCode;
  bitRate_ = bitRate;
  rateNum_ = FrameRateOf(frameRateCode).num;
  rateDen_ = FrameRateOf(frameRateCode).den;
  const double frameRate = FrameRateValue(frameRateCode);
  const int mbCount = mbWidth_ * mbHeight_;
  // Constrained parameters (clause 2.4.3.2); the bit-rate and buffer limits
  // belong to the set as well.
  constrained_ = !(horizontalSize_ > 768 || verticalSize_ > 576 || mbCount > 396 || mbCount * frameRate > 9900 ||
                   frameRate > 30 || bitRate > 1856000);

  ring_.resize(kRingSlots);
  for (FramePicture& slot : ring_)
    if (!slot.Allocate(codedWidth_, codedHeight_)) {
      ring_.clear();
      return -2;
    }
  for (RefSet& s : sets_)
    if (!s.recon.Allocate(codedWidth_, codedHeight_)) {
      ring_.clear();
      for (RefSet& t : sets_) t = RefSet{};
      return -2;
    }
  older_ = &sets_[0];
  newer_ = &sets_[1];
  aux_ = &sets_[2];
  try {
    mbs_.assign(mbCount, MacroblockInfo{});
  } catch (const std::bad_alloc&) {
    return -2;
  }
  putCalls_ = 0;
  codedPictures_ = 0;
  sinceIntra_ = 0;
  bits_.Reset();
  rc_.Start(bitRate_, frameRate, mbCount);
  info_.clear();
  infoOut_.clear();
  bookkeeping_ = false;
  havePending_ = false;
  // The sequence header goes into bits_ at Open, so the first bytes taken from the encoder start
  // with it.
  WriteSequenceHeader();
  open_ = true;
  return 0;
}

void MpegVideoEncoder::WriteSequenceHeader() {
  BitWriter& b = bits_;
  b.Put(0x000001B3, 32);              // sequence_header_code
  b.Put(horizontalSize_, 12);         // horizontal_size
  b.Put(verticalSize_, 12);           // vertical_size
  b.Put(kPelAspectRatio, 4);          // pel_aspect_ratio
  b.Put(frameRateCode_, 4);           // picture_rate
  // Rounded up to units of 400 bit/s: 1150000 gives 2875 and 1150001 gives 2876.
  b.Put((bitRate_ + 399) / 400, 18);  // bit_rate
  b.Put(1, 1);                        // marker_bit
  b.Put(kVbvBufferSize, 10);          // vbv_buffer_size
  b.Put(constrained_, 1);             // constrained_parameters_flag
  b.Put(0, 1);                        // load_intra_quantizer_matrix
  b.Put(0, 1);                        // load_non_intra_quantizer_matrix
}

// Starts record keeping. The stream record is put first in info_, so the first nonempty
// TakePictureInfo returns it ahead of the picture records.
int MpegVideoEncoder::WriteStreamInfo() {
  if (!open_) return -1;
  info_.clear();
  infoOut_.clear();
  VideoStreamRecord stream;
  stream.codedWidth = codedWidth_;
  stream.codedHeight = codedHeight_;
  stream.pelAspectRatio = kPelAspectRatio;
  stream.frameRateCode = frameRateCode_;
  stream.bitRate = (bitRate_ + 399) / 400;
  stream.vbvBufferSize = kVbvBufferSize;
  stream.constrainedParameters = constrained_;
  info_.resize(kVideoStreamRecordBytes);
  EncodeVideoStreamRecord(stream, info_.data());
  bookkeeping_ = true;
  havePending_ = false;
  return 0;
}

// Takes planar Y, Cb, Cr of width_ x height_ with half-size chroma. Coding lags four calls because
// the P picture at step 1 shows frame 3, which must be in the ring before B frames 1 and 2 are
// coded.
int MpegVideoEncoder::PutFrame(const uint8_t* frame) {
  if (!open_ || frame == nullptr) return -1;
  FramePicture& slot = ring_[putCalls_ % kRingSlots];
  const size_t luma = static_cast<size_t>(width_) * height_;
  const int cw = width_ / 2, ch = height_ / 2;
  // Only the part common to the caller's size and the coded size is copied. A 720-wide input with
  // SIF keeps 352 columns, and a 320-wide one keeps 320 and pads to 352.
  const int w = std::min(width_, codedWidth_), h = std::min(height_, codedHeight_);
  // With the SIF sizes the caller's picture may be larger than the coded one:
  // the top left part is kept.
  auto copy = [&](const uint8_t* src, int sw, int sh, int cwid, int chgt, uint8_t* dst, int dw, int dh) {
    if (sw == cwid && sh == chgt) {
      CopyPlanePadded(src, sw, sh, dst, dw, dh);
      return;
    }
    // Rows are read with the caller's stride sw but only cwid bytes are copied. The last kept
    // column and row fill the padding.
    for (int y = 0; y < dh; ++y) {
      const uint8_t* s = src + static_cast<size_t>(std::min(y, chgt - 1)) * sw;
      uint8_t* d = dst + static_cast<size_t>(y) * dw;
      std::memcpy(d, s, cwid);
      if (dw > cwid) std::memset(d + cwid, s[cwid - 1], dw - cwid);
    }
  };
  copy(frame, width_, height_, w, h, slot.y, codedWidth_, codedHeight_);
  copy(frame + luma, cw, ch, w / 2, h / 2, slot.cb, codedWidth_ / 2, codedHeight_ / 2);
  copy(frame + luma + luma / 4, cw, ch, w / 2, h / 2, slot.cr, codedWidth_ / 2, codedHeight_ / 2);
  ++putCalls_;
  if (putCalls_ >= 4) CodePicture(putCalls_ - 4);
  return 0;
}

// Returns length 0 until bookkeeping is on and coding has begun. After that the buffers are
// swapped, so the returned pointer stays valid until the next Take or Finish call.
const uint8_t* MpegVideoEncoder::TakePictureInfo(int* length) {
  if (length == nullptr) return nullptr;
  if (!bookkeeping_ || putCalls_ < 4) {
    *length = 0;
    return info_.data();
  }
  infoOut_.swap(info_);
  info_.clear();
  *length = static_cast<int>(infoOut_.size());
  return infoOut_.data();
}

// bits_ is not reset here, so TakeBits and BitsLength still see the end code after Close.
int MpegVideoEncoder::Close() {
  if (!open_) return -1;
  bits_.AlignByte();
  bits_.Put(0x000001B7, 32);  // sequence_end_code
  bits_.Flush();
  ring_.clear();
  ring_.shrink_to_fit();
  for (RefSet& s : sets_) s = RefSet{};
  open_ = false;
  return 0;
}

// The last pending picture has no following header to end it, so its record gets size 0.
const uint8_t* MpegVideoEncoder::FinishPictureInfo(int* length) {
  if (length == nullptr) return nullptr;
  if (havePending_) AppendRecord(0, pendingType_, pendingDts_, pendingPts_);
  havePending_ = false;
  bookkeeping_ = false;
  infoOut_.swap(info_);
  info_.clear();
  *length = static_cast<int>(infoOut_.size());
  return infoOut_.data();
}

void MpegVideoEncoder::AppendRecord(int size, int type, int64_t dts, int64_t pts) {
  if (!bookkeeping_) return;
  const size_t at = info_.size();
  info_.resize(at + kPictureRecordBytes);
  EncodePictureRecord({static_cast<uint32_t>(size), type, static_cast<uint64_t>(dts), static_cast<uint64_t>(pts)},
                      info_.data() + at);
}

// A picture's size is the span in bytes from its start to the next picture's aligned header. It
// includes any stuffing and a following GOP header: header at bit 80000 and start at 40000 give
// 5000 bytes.
void MpegVideoEncoder::EmitPictureRecord(int64_t headerBits) {
  if (havePending_)
    AppendRecord(static_cast<int>((headerBits - pendingStart_) / 8), pendingType_, pendingDts_, pendingPts_);
}

// The time code comes from the display number and the rounded rate. At 25 fps, display 90010 gives
// 3600 s and 10 pictures, so hours 1, minutes 0, seconds 0, pictures 10.
void MpegVideoEncoder::WriteGopHeader(int firstDisplay, bool closed) {
  const int fps = FrameRateRounded(frameRateCode_);
  const int seconds = firstDisplay / fps;
  bits_.AlignByte();
  bits_.Put(0x000001B8, 32);            // group_start_code
  bits_.Put(0, 1);                      // drop_frame_flag
  bits_.Put((seconds / 3600) % 24, 5);  // time_code_hours
  bits_.Put((seconds / 60) % 60, 6);    // time_code_minutes
  bits_.Put(1, 1);                      // marker_bit
  bits_.Put(seconds % 60, 6);           // time_code_seconds
  bits_.Put(firstDisplay % fps, 6);     // time_code_pictures
  bits_.Put(closed ? 1 : 0, 1);         // closed_gop
  bits_.Put(0, 1);                      // broken_link
}

// Picture type and reordering for coding step `step`: I0 P3 B1 B2 P6 B4 B5 ...
// in GOPs of 10, then 12 pictures. Starts a GOP where one begins.
MpegVideoEncoder::PicturePlan MpegVideoEncoder::PlanPicture(int step) {
  PicturePlan plan;
  // GOPs start at steps 0, 10, 22, 34 and so on. Step 9 gives max(0, -2) = 0, and step 10 gives
  // 10.
  plan.firstDisplay = std::max(0, 12 * ((step + 2) / 12) - 2);
  if (step == 0 || (step - 1) % 3 == 0) {
    // Anchors rotate: the previous newer set becomes the forward reference, and the new anchor
    // reconstructs into the set just freed. B pictures always use aux_.
    std::swap(older_, newer_);
    plan.set = newer_;
    plan.display = step == 0 ? 0 : step + 2;
    if (step == plan.firstDisplay) {
      plan.type = kPictureI;
      const bool first = step == 0;
      const int n = first ? 10 : 12;
      // The first GOP (n = 10) gets np = 3 and nb = 6: I0, P3, P6, P9 and six Bs. Later GOPs (n =
      // 12) get np = 3 and nb = 8, for example I12, P15, P18, P21 with Bs 10, 11, 13, 14, 16, 17,
      // 19, 20.
      const int np = first ? (n + 4) / 3 - 1 : (n + 2) / 3 - 1;
      const int nb = n - np - 1;
      rc_.StartGop(np, nb);
      WriteGopHeader(plan.firstDisplay, first);
      sinceIntra_ = 0;
    } else {
      plan.type = kPictureP;
      ++sinceIntra_;
    }
  } else {
    plan.type = kPictureB;
    plan.set = aux_;
    plan.display = step - 1;
    ++sinceIntra_;
  }
  return plan;
}

void MpegVideoEncoder::CodePicture(int step) {
  const PicturePlan plan = PlanPicture(step);
  const PictureCodingType type = plan.type;
  const int tref = plan.display - plan.firstDisplay;
  // The source stays in its ring slot: a slot is overwritten seven frames
  // later, after every picture that predicts from it has been coded.
  plan.set->source = &ring_[plan.display % kRingSlots];
  current_ = plan.set;

  EstimateMotion(type);

  const int t = static_cast<int>(type);
  // Rate control sees the bit count before alignment. The previous picture's record is then closed
  // at the aligned header position.
  const int mquant = rc_.StartPicture(t, bits_.BitCount());
  bits_.AlignByte();
  const int64_t headerBits = bits_.BitCount();
  EmitPictureRecord(headerBits);
  havePending_ = true;
  // The first picture starts at bit 0, so its size includes the sequence and GOP headers.
  pendingStart_ = codedPictures_ == 0 ? 0 : headerBits;
  pendingType_ = t;
  pendingDts_ = Ticks(codedPictures_);
  // sinceIntra_ has already been incremented in PlanPicture. Step 4 (P, display 6): 4 + 6 - 4 + 1
  // = 7. Step 2 (B, display 1): 2 + 1 - 2 + 1 = 2. So PTS comes to display + 1 pictures.
  pendingPts_ = Ticks(codedPictures_ + tref - (type == kPictureI ? 0 : sinceIntra_) + 1);

  WritePictureHeader(type, tref);
  CodeSlices(type, mquant);

  const int64_t stuffing = rc_.StuffingBits(bits_.BitCount());
  // Stuffing is written in whole 32-bit zero words, so it rounds up to a multiple of 32.
  for (int64_t i = 0; i < stuffing; i += 32) bits_.Put(0, 32);
  if (stuffing > 0) bits_.AlignByte();
  rc_.EndPicture(bits_.BitCount());

  ++codedPictures_;
  if (sink_) sink_(plan.display, plan.set->recon);
}

void MpegVideoEncoder::WritePictureHeader(PictureCodingType type, int tref) {
  const int t = static_cast<int>(type);
  bits_.Put(0x00000100, 32);       // picture_start_code
  // The field is 10 bits, so tref wraps modulo 1024.
  bits_.Put(tref & 1023, 10);      // temporal_reference
  bits_.Put(t, 3);                 // picture_coding_type
  bits_.Put(rc_.VbvDelay(t), 16);  // vbv_delay
  if (type != kPictureI) {
    bits_.Put(0, 1);  // full_pel_forward_vector
    // The searches move at most 3 pixels, 6 half pixels, each way, which is within the range
    // f_code 1 allows.
    bits_.Put(1, 3);  // forward_f_code
  }
  if (type == kPictureB) {
    bits_.Put(0, 1);  // full_pel_backward_vector
    bits_.Put(1, 3);  // backward_f_code
  }
  bits_.Put(0, 1);  // extra_bit_picture
}

// One slice per macroblock row, each starting with the quantiser rate control
// chose last.
void MpegVideoEncoder::CodeSlices(PictureCodingType type, int mquant) {
  // The slice start code carries row + 1 as its vertical position, which is why Open limits
  // mbHeight_ to 175.
  SliceState slice{};
  for (int row = 0; row < mbHeight_; ++row) {
    bits_.AlignByte();
    bits_.Put(0x00000101 + row, 32);  // slice_start_code
    bits_.Put(mquant >> 1, 5);        // quantizer_scale
    bits_.Put(0, 1);                  // extra_bit_slice
    // DC predictors restart at 128 and vector predictors at zero in each slice. The value -1 marks
    // that no macroblock has been coded in the slice yet.
    slice.dcPred[0] = slice.dcPred[1] = slice.dcPred[2] = 128;
    slice.mvForward[0] = slice.mvForward[1] = slice.mvBackward[0] = slice.mvBackward[1] = 0;
    slice.lastQuant = mquant;
    slice.previousColumn = -1;
    slice.previousFlags = -1;
    for (int col = 0; col < mbWidth_; ++col) {
      const int j = row * mbWidth_ + col;
      MacroblockInfo& mb = mbs_[j];
      mquant = rc_.MacroblockQuant(j, mb.act, bits_.BitCount());
      mb.mquant = mquant;
      CodeMacroblock(type, col, row, mb, slice);
    }
  }
}

}  // namespace vigilorix::codec
