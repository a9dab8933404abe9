// Motion-compensated prediction and the reconstruction the encoder predicts
// later pictures from: exactly what a decoder rebuilds from the stream, so
// that the two never drift apart.
#include <algorithm>
#include <cstring>

#include "codec/dct/dct.h"
#include "codec/video/mpeg_video_encoder.h"

namespace vigilorix::codec {
namespace {

const uint8_t kZeros[16] = {};

// One w x h (16 or 8 wide) block of motion-compensated prediction at half-pel
// offsets hx, hy: the standard's rounded averages of two or four samples.
void PredictBlock(const PixelKernels& px, const uint8_t* s, int stride, uint8_t* out, int w, int h, int hx, int hy) {
  if (!hx && !hy) {
    for (int y = 0; y < h; ++y, s += stride, out += w) std::memcpy(out, s, w);
  } else if (!hy || !hx) {
    const int step = hx ? 1 : stride;
    if (w == 16) {
      px.average16(s, stride, s + step, stride, out, 16, h);
    } else {
      for (int y = 0; y < h; ++y, s += stride, out += w)
        for (int x = 0; x < w; ++x) out[x] = static_cast<uint8_t>((s[x] + s[x + step] + 1) >> 1);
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
  PredictBlock(px_, ref.y + static_cast<size_t>(mby * 16 + (vector[1] >> 1)) * stride + mbx * 16 + (vector[0] >> 1),
               stride, py, 16, 16, vector[0] & 1, vector[1] & 1);
  // Chrominance: half the luminance vector, truncated toward zero.
  const int cvx = vector[0] / 2, cvy = vector[1] / 2;
  const int cstride = codedWidth_ / 2;
  const size_t at = static_cast<size_t>(mby * 8 + (cvy >> 1)) * cstride + mbx * 8 + (cvx >> 1);
  PredictBlock(px_, ref.cb + at, cstride, pcb, 8, 8, cvx & 1, cvy & 1);
  PredictBlock(px_, ref.cr + at, cstride, pcr, 8, 8, cvx & 1, cvy & 1);
}

MpegVideoEncoder::BlockPrediction MpegVideoEncoder::Predict(const MacroblockInfo& mb, int mbx, int mby) {
  BlockPrediction pred;
  if (mb.type & kMbIntra) {
    for (int b = 0; b < 6; ++b) {
      pred.at[b] = kZeros;
      pred.stride[b] = 0;
    }
    return pred;
  }
  static const int kZero[2] = {0, 0};
  if (mb.type & kMbBackward) {
    if (mb.type & kMbForward) {
      alignas(16) uint8_t by[256], bcb[64], bcr[64];
      PredictFrom(older_->recon, mb.forward, mbx, mby, predY_, predCb_, predCr_);
      PredictFrom(newer_->recon, mb.backward, mbx, mby, by, bcb, bcr);
      px_.average16(predY_, 16, by, 16, predY_, 16, 16);
      px_.average16(predCb_, 16, bcb, 16, predCb_, 16, 4);  // 8 x 8 as four rows of 16
      px_.average16(predCr_, 16, bcr, 16, predCr_, 16, 4);
    } else {
      PredictFrom(newer_->recon, mb.backward, mbx, mby, predY_, predCb_, predCr_);
    }
  } else {
    // Forward, or a P macroblock without motion compensation (zero vector).
    PredictFrom(older_->recon, (mb.type & kMbForward) ? mb.forward : kZero, mbx, mby, predY_, predCb_, predCr_);
  }
  for (int b = 0; b < 4; ++b) {
    pred.at[b] = predY_ + (b >> 1) * 128 + (b & 1) * 8;
    pred.stride[b] = 16;
  }
  pred.at[4] = predCb_;
  pred.at[5] = predCr_;
  pred.stride[4] = pred.stride[5] = 8;
  return pred;
}

uint8_t* MpegVideoEncoder::ReconstructionBlock(int mbx, int mby, int b, int* stride) {
  FramePicture& rec = current_->recon;
  if (b < 4) {
    *stride = codedWidth_;
    return rec.y + static_cast<size_t>(mby) * 16 * codedWidth_ + mbx * 16 + (b >> 1) * 8 * codedWidth_ + (b & 1) * 8;
  }
  *stride = codedWidth_ / 2;
  return (b == 4 ? rec.cb : rec.cr) + static_cast<size_t>(mby) * 8 * (codedWidth_ / 2) + mbx * 8;
}

void MpegVideoEncoder::CopyPrediction(int mbx, int mby, const BlockPrediction& pred) {
  for (int b = 0; b < 6; ++b) {
    int ds;
    uint8_t* dst = ReconstructionBlock(mbx, mby, b, &ds);
    for (int y = 0; y < 8; ++y) std::memcpy(dst + y * ds, pred.at[b] + y * pred.stride[b], 8);
  }
}

// Inverse quantisation and transform of the coded blocks, added to the
// prediction; blocks without levels are the prediction itself.
void MpegVideoEncoder::Reconstruct(int mbx, int mby, bool intra, int mquant, int pattern, const BlockPrediction& pred) {
  int pending[6], count = 0;
  for (int b = 0; b < 6; ++b) {
    int ds;
    uint8_t* dst = ReconstructionBlock(mbx, mby, b, &ds);
    if (!(pattern & (32 >> b))) {
      for (int y = 0; y < 8; ++y) std::memcpy(dst + y * ds, pred.at[b] + y * pred.stride[b], 8);
      continue;
    }
    const int16_t* l = levels_ + 64 * b;
    const bool acZero = (px_.nonZeroMask(l) >> 1) == 0;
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
      px_.add8(flat, pred.at[b], pred.stride[b], dst, ds);
    } else {
      pending[count++] = b;
    }
  }
  if (count > 0) {
    dct_.inverse(blocks_, count);
    for (int i = 0; i < count; ++i) {
      const int b = pending[i];
      int ds;
      uint8_t* dst = ReconstructionBlock(mbx, mby, b, &ds);
      px_.add8(blocks_ + 64 * i, pred.at[b], pred.stride[b], dst, ds);
    }
  }
}

}  // namespace vigilorix::codec
