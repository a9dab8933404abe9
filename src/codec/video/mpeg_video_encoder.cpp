#include "codec/video/mpeg_video_encoder.h"

#include <immintrin.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/dct/dct.h"
#include "codec/video/vlc_tables.h"

namespace vigilorix::codec {
namespace {

constexpr int kRingSlots = 7;
constexpr int kPelAspectRatio = 12;
constexpr int kVbvBufferSize = 20;  // units of 16384 bits
// Distortion below which the P search stops and a mode needs no second look:
// an average error of 3 per pixel over the 16 x 16 macroblock (empirical).
constexpr int kDistortionFloor = 2304;
constexpr int kSearchRange = 3;

// ISO/IEC 11172-2 frame_rate_code 1..8 as exact fractions.
constexpr int kRateNum[9] = {0, 24000, 24, 25, 30000, 30, 50, 60000, 60};
constexpr int kRateDen[9] = {0, 1001, 1, 1, 1001, 1, 1, 1001, 1};

const uint8_t kZeros[16] = {};

// Bidirectional prediction: the rounded average (a + b + 1) >> 1, which is
// exactly the packed byte average. n is a multiple of 16.
void AverageInto(uint8_t* a, const uint8_t* b, int n) {
  for (int i = 0; i < n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), _mm_avg_epu8(x, y));
  }
}

// kScanPosition[raster position] = position in the zigzag scan.
struct ScanPositions {
  uint8_t at[64];
  constexpr ScanPositions() : at() {
    for (int k = 0; k < 64; ++k) at[vlc::kZigzag[k]] = static_cast<uint8_t>(k);
  }
};
constexpr ScanPositions kScanPositions;
constexpr const uint8_t* kScanPosition = kScanPositions.at;

// Bit k set when the k-th coefficient of the 64 is non-zero.
uint64_t NonZeroMask(const int16_t* c) {
  const __m128i zero = _mm_setzero_si128();
  uint64_t zeros = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 16 * i)), zero);
    const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 16 * i + 8)), zero);
    zeros |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b))) << (16 * i);
  }
  return ~zeros;
}

int RoundUp(int v, int m) { return (v + m - 1) / m * m; }

// Copies one plane of w x h into a plane of cw x ch, repeating the last
// column and the last line into the padding.
void CopyPlanePadded(const uint8_t* src, int w, int h, uint8_t* dst, int cw, int ch) {
  for (int y = 0; y < ch; ++y) {
    const uint8_t* s = src + static_cast<size_t>(std::min(y, h - 1)) * w;
    uint8_t* d = dst + static_cast<size_t>(y) * cw;
    std::memcpy(d, s, w);
    if (cw > w) std::memset(d + w, s[w - 1], cw - w);
  }
}

void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

int BitLength(int v) {
  int n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}

}  // namespace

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

struct SliceState {
  int dcPred[3];
  int mvForward[2];
  int mvBackward[2];
  int lastQuant;
  int previousColumn;
  int previousFlags;  // prediction flags of the previous macroblock; -1 none or intra
};

MpegVideoEncoder::MpegVideoEncoder(SimdLevel level) : dct_(GetDctKernels(level)), px_(GetPixelKernels(level)) {}

int64_t MpegVideoEncoder::Ticks(int64_t pictures) const {
  return pictures * 90000 * rateDen_ / rateNum_;
}

int MpegVideoEncoder::Open(int width, int height, int frameRateCode, int bitRate, int /*reserved*/, int sifFlag) {
  open_ = false;
  ring_.clear();
  for (RefSet& s : sets_) s = RefSet{};
  if (width <= 0 || height <= 0 || (width & 1) || (height & 1)) return -1;
  if (frameRateCode < 1 || frameRateCode > 8) return -1;
  // bit_rate is an 18-bit count of 400 bit/s; all ones means variable rate.
  if (bitRate <= 0 || (static_cast<int64_t>(bitRate) + 399) / 400 >= 0x3FFFF) return -1;
  horizontalSize_ = sifFlag ? 352 : RoundUp(width, 16);
  verticalSize_ = sifFlag ? ((frameRateCode == 2 || frameRateCode == 3) ? 288 : 240) : RoundUp(height, 2);
  if (horizontalSize_ >= 4096 || verticalSize_ >= 4096) return -1;
  codedWidth_ = RoundUp(horizontalSize_, 16);
  codedHeight_ = RoundUp(verticalSize_, 16);
  mbWidth_ = codedWidth_ / 16;
  mbHeight_ = codedHeight_ / 16;
  if (mbHeight_ > 175) return -1;  // slice_vertical_position is at most 175
  width_ = width;
  height_ = height;
  frameRateCode_ = frameRateCode;
  bitRate_ = bitRate;
  rateNum_ = kRateNum[frameRateCode];
  rateDen_ = kRateDen[frameRateCode];
  const double frameRate = static_cast<double>(rateNum_) / rateDen_;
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
  WriteSequenceHeader();
  open_ = true;
  return 0;
}

void MpegVideoEncoder::WriteSequenceHeader() {
  BitWriter& b = bits_;
  b.Put(0x000001B3, 32);                        // sequence_header_code
  b.Put(horizontalSize_, 12);                   // horizontal_size
  b.Put(verticalSize_, 12);                     // vertical_size
  b.Put(kPelAspectRatio, 4);                    // pel_aspect_ratio
  b.Put(frameRateCode_, 4);                     // picture_rate
  b.Put((bitRate_ + 399) / 400, 18);            // bit_rate
  b.Put(1, 1);                                  // marker_bit
  b.Put(kVbvBufferSize, 10);                    // vbv_buffer_size
  b.Put(constrained_, 1);                       // constrained_parameters_flag
  b.Put(0, 1);                                  // load_intra_quantizer_matrix
  b.Put(0, 1);                                  // load_non_intra_quantizer_matrix
}

int MpegVideoEncoder::WriteStreamInfo() {
  if (!open_) return -1;
  info_.clear();
  infoOut_.clear();
  uint32_t words[21] = {};
  words[13] = codedWidth_;
  words[14] = codedHeight_;
  words[15] = kPelAspectRatio;
  words[16] = frameRateCode_;
  words[17] = (bitRate_ + 399) / 400;
  words[19] = kVbvBufferSize;
  words[20] = constrained_;
  for (uint32_t w : words) PutLe32(info_, w);
  bookkeeping_ = true;
  havePending_ = false;
  return 0;
}

int MpegVideoEncoder::PutFrame(const uint8_t* frame) {
  if (!open_ || frame == nullptr) return -1;
  FramePicture& slot = ring_[putCalls_ % kRingSlots];
  const size_t luma = static_cast<size_t>(width_) * height_;
  const int cw = width_ / 2, ch = height_ / 2;
  const int w = std::min(width_, codedWidth_), h = std::min(height_, codedHeight_);
  // With the SIF sizes the caller's picture may be larger than the coded one:
  // the top left part is kept.
  auto copy = [&](const uint8_t* src, int sw, int sh, int cwid, int chgt, uint8_t* dst, int dw, int dh) {
    if (sw == cwid && sh == chgt) {
      CopyPlanePadded(src, sw, sh, dst, dw, dh);
      return;
    }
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
  PutLe32(info_, static_cast<uint32_t>(size));
  PutLe32(info_, static_cast<uint32_t>(type));
  PutLe32(info_, static_cast<uint32_t>((dts >> 32) & 1));
  PutLe32(info_, static_cast<uint32_t>(dts));
  PutLe32(info_, static_cast<uint32_t>((pts >> 32) & 1));
  PutLe32(info_, static_cast<uint32_t>(pts));
}

void MpegVideoEncoder::EmitPictureRecord(int64_t headerBits) {
  if (havePending_) AppendRecord(static_cast<int>((headerBits - pendingStart_) / 8), pendingType_, pendingDts_, pendingPts_);
}

void MpegVideoEncoder::WriteGopHeader(int firstDisplay, bool closed) {
  const int fps = (rateNum_ + rateDen_ / 2) / rateDen_;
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

void MpegVideoEncoder::CodePicture(int step) {
  const int f0 = std::max(0, 12 * ((step + 2) / 12) - 2);
  PictureType type;
  int display;
  RefSet* cur;
  if (step == 0 || (step - 1) % 3 == 0) {
    std::swap(older_, newer_);
    cur = newer_;
    display = step == 0 ? 0 : step + 2;
    if (step == f0) {
      type = PictureType::kI;
      const bool first = step == 0;
      const int n = first ? 10 : 12;
      const int np = first ? (n + 4) / 3 - 1 : (n + 2) / 3 - 1;
      const int nb = n - np - 1;
      rc_.StartGop(np, nb);
      WriteGopHeader(f0, first);
      sinceIntra_ = 0;
    } else {
      type = PictureType::kP;
      ++sinceIntra_;
    }
  } else {
    type = PictureType::kB;
    cur = aux_;
    display = step - 1;
    ++sinceIntra_;
  }
  const int tref = display - f0;
  // The source stays in its ring slot: a slot is overwritten seven frames
  // later, after every picture that predicts from it has been coded.
  cur->source = &ring_[display % kRingSlots];
  current_ = cur;

  EstimateMotion(type);

  const int t = static_cast<int>(type);
  int mquant = rc_.StartPicture(t, bits_.BitCount());
  bits_.AlignByte();
  const int64_t headerBits = bits_.BitCount();
  EmitPictureRecord(headerBits);
  havePending_ = true;
  pendingStart_ = codedPictures_ == 0 ? 0 : headerBits;
  pendingType_ = t;
  pendingDts_ = Ticks(codedPictures_);
  pendingPts_ = Ticks(codedPictures_ + tref - (type == PictureType::kI ? 0 : sinceIntra_) + 1);

  bits_.Put(0x00000100, 32);                       // picture_start_code
  bits_.Put(tref & 1023, 10);                      // temporal_reference
  bits_.Put(t, 3);                                 // picture_coding_type
  bits_.Put(rc_.VbvDelay(t), 16);                  // vbv_delay
  if (type != PictureType::kI) {
    bits_.Put(0, 1);                               // full_pel_forward_vector
    bits_.Put(1, 3);                               // forward_f_code
  }
  if (type == PictureType::kB) {
    bits_.Put(0, 1);                               // full_pel_backward_vector
    bits_.Put(1, 3);                               // backward_f_code
  }
  bits_.Put(0, 1);                                 // extra_bit_picture

  SliceState slice{};
  for (int row = 0; row < mbHeight_; ++row) {
    bits_.AlignByte();
    bits_.Put(0x00000101 + row, 32);               // slice_start_code
    bits_.Put(mquant >> 1, 5);                     // quantizer_scale
    bits_.Put(0, 1);                               // extra_bit_slice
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

  const int64_t stuffing = rc_.StuffingBits(bits_.BitCount());
  for (int64_t i = 0; i < stuffing; i += 32) bits_.Put(0, 32);
  if (stuffing > 0) bits_.AlignByte();
  rc_.EndPicture(bits_.BitCount());

  ++codedPictures_;
  if (sink_) sink_(display, cur->recon);
}

void MpegVideoEncoder::EstimateMotion(PictureType type) {
  const int stride = codedWidth_;
  const FramePicture& src = *current_->source;
  for (int mby = 0; mby < mbHeight_; ++mby)
    for (int mbx = 0; mbx < mbWidth_; ++mbx) {
      MacroblockInfo& mb = mbs_[mby * mbWidth_ + mbx];
      mb = MacroblockInfo{};
      const uint8_t* p = src.y + static_cast<size_t>(mby) * 16 * stride + mbx * 16;
      int sum[4], sumSq[4];
      px_.sums8x8x4(p, stride, sum, sumSq);
      double minVar = 0;
      for (int q = 0; q < 4; ++q) {
        const double m = sum[q] / 64.0;
        const double v = sumSq[q] / 64.0 - m * m;
        if (q == 0 || v < minVar) minVar = v;
      }
      mb.act = 1.0 + minVar;
      const int s = sum[0] + sum[1] + sum[2] + sum[3];
      const int variance = sumSq[0] + sumSq[1] + sumSq[2] + sumSq[3] - static_cast<int>((int64_t{s} * s) >> 8);
      if (type == PictureType::kI) {
        mb.type = kMbIntra;
        mb.var = variance;
      } else if (type == PictureType::kP) {
        ChooseP(mbx, mby, mb, variance);
      } else {
        ChooseB(mbx, mby, mb, variance);
      }
    }
}

namespace {

// Full-pel P search: rings of radius 1..3 around the macroblock, each walked
// clockwise from its top-left corner; stops at the first position whose SAD
// is at most the distortion floor.
void SearchP(const PixelKernels& px, const uint8_t* cur, const uint8_t* ref, int stride, int width, int height,
             int x0, int y0, int* bx, int* by) {
  const int xmin = std::max(0, x0 - kSearchRange), xmax = std::min(width - 16, x0 + kSearchRange);
  const int ymin = std::max(0, y0 - kSearchRange), ymax = std::min(height - 16, y0 + kSearchRange);
  int bestX = x0, bestY = y0;
  int best = px.sad16(cur, stride, ref + static_cast<size_t>(y0) * stride + x0, stride);
  if (best > kDistortionFloor) {
    for (int l = 1; l <= kSearchRange; ++l) {
      int x = x0 - l, y = y0 - l;
      bool stop = false;
      for (int k = 0; k < 8 * l; ++k) {
        if (x >= xmin && x <= xmax && y >= ymin && y <= ymax) {
          const int s = px.sad16(cur, stride, ref + static_cast<size_t>(y) * stride + x, stride);
          if (s < best) {
            best = s;
            bestX = x;
            bestY = y;
          }
          if (s <= kDistortionFloor) {
            stop = true;
            break;
          }
        }
        if (k < 2 * l)
          ++x;
        else if (k < 4 * l)
          ++y;
        else if (k < 6 * l)
          --x;
        else
          --y;
      }
      if (stop) break;
    }
  }
  *bx = bestX;
  *by = bestY;
}

// B search: one pass over the 3 x 3 pattern with step 2; the window's upper
// limits are exclusive.
void SearchB(const PixelKernels& px, const uint8_t* cur, const uint8_t* ref, int stride, int width, int height,
             int x0, int y0, int* bx, int* by) {
  const int xlo = std::max(0, x0 - kSearchRange), xhi = std::min(width - 16, x0 + kSearchRange);
  const int ylo = std::max(0, y0 - kSearchRange), yhi = std::min(height - 16, y0 + kSearchRange);
  const int step = kSearchRange & ~1;
  int bestX = x0, bestY = y0;
  int best = px.sad16(cur, stride, ref + static_cast<size_t>(y0) * stride + x0, stride);
  if (best == 0) {  // nothing can be strictly better: the pass would change nothing
    *bx = x0;
    *by = y0;
    return;
  }
  for (int dy = -step; dy <= step; dy += step)
    for (int dx = -step; dx <= step; dx += step) {
      const int x = x0 + dx, y = y0 + dy;
      if (x < xlo || x >= xhi || y < ylo || y >= yhi) continue;
      const int s = px.sad16(cur, stride, ref + static_cast<size_t>(y) * stride + x, stride);
      if (s < best) {
        best = s;
        bestX = x;
        bestY = y;
      }
    }
  *bx = bestX;
  *by = bestY;
}

}  // namespace

void MpegVideoEncoder::ChooseP(int mbx, int mby, MacroblockInfo& mb, int variance) {
  const int stride = codedWidth_;
  const int x0 = mbx * 16, y0 = mby * 16;
  const size_t at = static_cast<size_t>(y0) * stride + x0;
  const uint8_t* cur = current_->source->y + at;
  int bx, by;
  SearchP(px_, cur, older_->source->y, stride, codedWidth_, codedHeight_, x0, y0, &bx, &by);
  const uint8_t* rec = older_->recon.y;
  const int vmc = px_.sse16(cur, stride, rec + static_cast<size_t>(by) * stride + bx, stride);
  if (vmc > variance && vmc >= kDistortionFloor) {
    mb.type = kMbIntra;
    mb.var = variance;
    return;
  }
  const int e0 = (bx == x0 && by == y0) ? vmc : px_.sse16(cur, stride, rec + at, stride);
  if (4 * e0 > 5 * vmc && e0 >= kDistortionFloor) {
    mb.type = kMbForward;
    mb.forward[0] = (bx - x0) * 2;
    mb.forward[1] = (by - y0) * 2;
    mb.var = vmc;
  } else {
    mb.type = 0;
    mb.var = e0;
  }
}

void MpegVideoEncoder::ChooseB(int mbx, int mby, MacroblockInfo& mb, int variance) {
  const int stride = codedWidth_;
  const int x0 = mbx * 16, y0 = mby * 16;
  const uint8_t* cur = current_->source->y + static_cast<size_t>(y0) * stride + x0;
  int fx, fy, bx, by;
  SearchB(px_, cur, older_->source->y, stride, codedWidth_, codedHeight_, x0, y0, &fx, &fy);
  SearchB(px_, cur, newer_->source->y, stride, codedWidth_, codedHeight_, x0, y0, &bx, &by);
  const uint8_t* f = older_->recon.y + static_cast<size_t>(fy) * stride + fx;
  const uint8_t* b = newer_->recon.y + static_cast<size_t>(by) * stride + bx;
  const int vmcf = px_.sse16(cur, stride, f, stride);
  const int vmcr = px_.sse16(cur, stride, b, stride);
  alignas(16) uint8_t avg[256];
  for (int y = 0; y < 16; ++y) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + y * stride));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + y * stride));
    _mm_store_si128(reinterpret_cast<__m128i*>(avg + 16 * y), _mm_avg_epu8(a, c));
  }
  const int vmci = px_.sse16(cur, stride, avg, 16);
  int flags, vmc;
  if (vmcf <= vmcr && vmcf <= vmci) {
    flags = kMbForward;
    vmc = vmcf;
  } else if (vmcr <= vmci) {
    flags = kMbBackward;
    vmc = vmcr;
  } else {
    flags = kMbForward | kMbBackward;
    vmc = vmci;
  }
  if (vmc > variance && vmc >= kDistortionFloor) {
    mb.type = kMbIntra;
    mb.var = variance;
    return;
  }
  mb.type = flags;
  mb.forward[0] = (fx - x0) * 2;
  mb.forward[1] = (fy - y0) * 2;
  mb.backward[0] = (bx - x0) * 2;
  mb.backward[1] = (by - y0) * 2;
  mb.var = vmc;
}

namespace {

// One w x h (16 or 8 wide) block of motion-compensated prediction at half-pel
// offsets hx, hy: the standard's rounded averages of two or four samples.
void PredictBlock(const uint8_t* s, int stride, uint8_t* out, int w, int h, int hx, int hy) {
  if (!hx && !hy) {
    if (w == 16)
      for (int y = 0; y < h; ++y, s += stride, out += 16) std::memcpy(out, s, 16);
    else
      for (int y = 0; y < h; ++y, s += stride, out += 8) std::memcpy(out, s, 8);
  } else if (!hy || !hx) {
    // (a + b + 1) >> 1 is exactly the packed byte average.
    const int step = hx ? 1 : stride;
    for (int y = 0; y < h; ++y, s += stride, out += w) {
      if (w == 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + step));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_avg_epu8(a, b));
      } else {
        for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>((s[x] + s[x + step] + 1) >> 1);
      }
    }
  } else {
    for (int y = 0; y < h; ++y, s += stride, out += w)
      for (int x = 0; x < w; ++x)
        out[x] = static_cast<uint8_t>((s[x] + s[x + 1] + s[x + stride] + s[x + stride + 1] + 2) >> 2);
  }
}

}  // namespace

void MpegVideoEncoder::PredictFrom(const FramePicture& ref, const int vector[2], int mbx, int mby, uint8_t* py,
                                   uint8_t* pcb, uint8_t* pcr) {
  // Luminance: half-pel vector (clause 2.4.4.2).
  const int stride = codedWidth_;
  PredictBlock(ref.y + static_cast<size_t>(mby * 16 + (vector[1] >> 1)) * stride + mbx * 16 + (vector[0] >> 1), stride,
               py, 16, 16, vector[0] & 1, vector[1] & 1);
  // Chrominance: half the luminance vector, truncated toward zero.
  const int cvx = vector[0] / 2, cvy = vector[1] / 2;
  const int cstride = codedWidth_ / 2;
  const size_t at = static_cast<size_t>(mby * 8 + (cvy >> 1)) * cstride + mbx * 8 + (cvx >> 1);
  PredictBlock(ref.cb + at, cstride, pcb, 8, 8, cvx & 1, cvy & 1);
  PredictBlock(ref.cr + at, cstride, pcr, 8, 8, cvx & 1, cvy & 1);
}

void MpegVideoEncoder::BuildPrediction(const MacroblockInfo& mb, int mbx, int mby) {
  static const int kZero[2] = {0, 0};
  if (mb.type & kMbBackward) {
    if (mb.type & kMbForward) {
      alignas(16) uint8_t by[256], bcb[64], bcr[64];
      PredictFrom(older_->recon, mb.forward, mbx, mby, predY_, predCb_, predCr_);
      PredictFrom(newer_->recon, mb.backward, mbx, mby, by, bcb, bcr);
      AverageInto(predY_, by, 256);
      AverageInto(predCb_, bcb, 64);
      AverageInto(predCr_, bcr, 64);
    } else {
      PredictFrom(newer_->recon, mb.backward, mbx, mby, predY_, predCb_, predCr_);
    }
  } else {
    // Forward, or a P macroblock without motion compensation (zero vector).
    PredictFrom(older_->recon, (mb.type & kMbForward) ? mb.forward : kZero, mbx, mby, predY_, predCb_, predCr_);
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
  uint64_t raster = NonZeroMask(level);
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
    out.Put(sc.bits, sc.length);  // dct_dc_size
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
    const int v = level[vlc::kZigzag[k]];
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

void MpegVideoEncoder::CodeMacroblock(PictureType type, int mbx, int mby, MacroblockInfo& mb, SliceState& slice) {
  const int stride = codedWidth_, cstride = codedWidth_ / 2;
  const FramePicture& src = *current_->source;
  FramePicture& rec = current_->recon;
  const size_t yAt = static_cast<size_t>(mby) * 16 * stride + mbx * 16;
  const size_t cAt = static_cast<size_t>(mby) * 8 * cstride + mbx * 8;
  const bool intra = mb.type & kMbIntra;
  const int mquant = mb.mquant;

  // Prediction error of the six blocks.
  const uint8_t* pred[6];
  int predStride[6];
  if (intra) {
    for (int b = 0; b < 6; ++b) {
      pred[b] = kZeros;
      predStride[b] = 0;
    }
  } else {
    BuildPrediction(mb, mbx, mby);
    for (int b = 0; b < 4; ++b) {
      pred[b] = predY_ + (b >> 1) * 128 + (b & 1) * 8;
      predStride[b] = 16;
    }
    pred[4] = predCb_;
    pred[5] = predCr_;
    predStride[4] = predStride[5] = 8;
  }
  const uint8_t* srcBlock[6];
  for (int b = 0; b < 4; ++b) srcBlock[b] = src.y + yAt + (b >> 1) * 8 * stride + (b & 1) * 8;
  srcBlock[4] = src.cb + cAt;
  srcBlock[5] = src.cr + cAt;
  for (int b = 0; b < 6; ++b)
    px_.sub8(srcBlock[b], b < 4 ? stride : cstride, pred[b], predStride[b], blocks_ + 64 * b);
  dct_.forward(blocks_, 6);

  int pattern = 0;
  if (intra) {
    for (int b = 0; b < 6; ++b) {
      int16_t* l = levels_ + 64 * b;
      px_.quantIntra(blocks_ + 64 * b, l, mquant);
      const int dc = blocks_[64 * b];
      const int q = dc >= 0 ? (dc + 4) >> 3 : -((-dc + 4) >> 3);
      l[0] = static_cast<int16_t>(std::clamp(q, 0, 255));
    }
    pattern = 63;
  } else {
    for (int b = 0; b < 6; ++b)
      if (px_.quantNonIntra(blocks_ + 64 * b, levels_ + 64 * b, mquant)) pattern |= 32 >> b;
  }
  mb.pattern = pattern;

  const bool edge = mbx == 0 || mbx == mbWidth_ - 1;
  const int flags = mb.type & (kMbForward | kMbBackward);
  bool skip = false;
  if (!intra && pattern == 0 && !edge) {
    if (type == PictureType::kP) {
      skip = !(mb.type & kMbForward);
    } else if (type == PictureType::kB && flags == slice.previousFlags) {
      skip = true;
      if ((flags & kMbForward) && (mb.forward[0] != slice.mvForward[0] || mb.forward[1] != slice.mvForward[1]))
        skip = false;
      if ((flags & kMbBackward) && (mb.backward[0] != slice.mvBackward[0] || mb.backward[1] != slice.mvBackward[1]))
        skip = false;
    }
  }

  // Reconstruction.
  auto copyPred = [&](int b) {
    uint8_t* dst = b < 4 ? rec.y + yAt + (b >> 1) * 8 * stride + (b & 1) * 8 : (b == 4 ? rec.cb : rec.cr) + cAt;
    const int ds = b < 4 ? stride : cstride;
    for (int y = 0; y < 8; ++y) std::memcpy(dst + y * ds, pred[b] + y * predStride[b], 8);
  };
  // B pictures are never predicted from: their reconstruction is only made
  // for someone who asked to see it.
  const bool reconstruct = type != PictureType::kB || sink_;
  if (skip) {
    mb.skipped = true;
    if (reconstruct)
      for (int b = 0; b < 6; ++b) copyPred(b);
    slice.dcPred[0] = slice.dcPred[1] = slice.dcPred[2] = 128;
    if (type == PictureType::kP) slice.mvForward[0] = slice.mvForward[1] = 0;
    return;
  }

  if (type == PictureType::kP && !intra && pattern == 0 && !(mb.type & kMbForward)) {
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

  // macroblock_type (Table B.2)
  const bool quant = mb.type & kMbQuant;
  const bool coded = mb.type & kMbPattern;
  const bool fwd = mb.type & kMbForward, bwd = mb.type & kMbBackward;
  if (type == PictureType::kI) {
    bits_.Put(quant ? 1 : 1, quant ? 2 : 1);
  } else if (intra) {
    bits_.Put(quant ? 1 : 3, quant ? 6 : 5);
  } else if (type == PictureType::kP) {
    if (fwd && coded)
      bits_.Put(quant ? 2 : 1, quant ? 5 : 1);
    else if (coded)
      bits_.Put(quant ? 1 : 1, quant ? 5 : 2);
    else
      bits_.Put(1, 3);
  } else {
    if (fwd && bwd)
      bits_.Put(coded ? (quant ? 2 : 3) : 2, coded ? (quant ? 5 : 2) : 2);
    else if (bwd)
      bits_.Put(coded ? (quant ? 2 : 3) : 2, coded ? (quant ? 6 : 3) : 3);
    else
      bits_.Put(coded ? (quant ? 3 : 3) : 2, coded ? (quant ? 6 : 4) : 4);
  }
  if (quant) bits_.Put(mquant >> 1, 5);  // quantizer_scale
  if (fwd) WriteMotionVector(mb.forward, slice.mvForward);
  if (bwd) WriteMotionVector(mb.backward, slice.mvBackward);
  if (coded) {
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
    if (type == PictureType::kP && !fwd) slice.mvForward[0] = slice.mvForward[1] = 0;
    slice.previousFlags = mb.type & (kMbForward | kMbBackward);
  }

  if (!reconstruct) return;
  // Inverse quantisation and transform of the coded blocks.
  int pending[6], count = 0;
  for (int b = 0; b < 6; ++b) {
    uint8_t* dst = b < 4 ? rec.y + yAt + (b >> 1) * 8 * stride + (b & 1) * 8 : (b == 4 ? rec.cb : rec.cr) + cAt;
    const int ds = b < 4 ? stride : cstride;
    if (!(pattern & (32 >> b))) {
      copyPred(b);
      continue;
    }
    const int16_t* l = levels_ + 64 * b;
    const bool acZero = (NonZeroMask(l) >> 1) == 0;
    int16_t* coef = blocks_ + 64 * count;
    if (intra) {
      px_.dequantIntra(l, coef, mquant);
      coef[0] = static_cast<int16_t>(8 * l[0]);
    } else {
      px_.dequantNonIntra(l, coef, mquant);
    }
    if (acZero) {
      const int16_t v = InverseDctDcOnly(coef[0]);
      int16_t flat[64];
      std::fill(flat, flat + 64, v);
      px_.add8(flat, pred[b], predStride[b], dst, ds);
    } else {
      pending[count++] = b;
    }
  }
  if (count > 0) {
    dct_.inverse(blocks_, count);
    for (int i = 0; i < count; ++i) {
      const int b = pending[i];
      uint8_t* dst = b < 4 ? rec.y + yAt + (b >> 1) * 8 * stride + (b & 1) * 8 : (b == 4 ? rec.cb : rec.cr) + cAt;
      px_.add8(blocks_ + 64 * i, pred[b], predStride[b], dst, b < 4 ? stride : cstride);
    }
  }
}

}  // namespace vigilorix::codec
