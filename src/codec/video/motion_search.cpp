// Motion estimation and the macroblock mode decision: spatial activity for
// rate control, the full-pel searches in the source pictures, and the choice
// between intra, forward, backward and interpolated prediction by the error
// against the reconstructed references.
#include <algorithm>

#include "codec/video/mpeg_video_encoder.h"

namespace vigilorix::codec {
namespace {

// Distortion below which the P search stops and a mode needs no second look:
// an average error of 3 per pixel over the 16 x 16 macroblock (empirical).
constexpr int kDistortionFloor = 2304;
constexpr int kSearchRange = 3;

// Full-pel P search: rings of radius 1..3 around the macroblock, each walked
// clockwise from its top-left corner; stops at the first position whose SAD
// is at most the distortion floor.
void SearchP(const PixelKernels& px, const uint8_t* cur, const uint8_t* ref, int stride, int width, int height, int x0,
             int y0, int* bx, int* by) {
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
void SearchB(const PixelKernels& px, const uint8_t* cur, const uint8_t* ref, int stride, int width, int height, int x0,
             int y0, int* bx, int* by) {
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

void MpegVideoEncoder::EstimateMotion(PictureCodingType type) {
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
      if (type == kPictureI) {
        mb.type = kMbIntra;
        mb.var = variance;
      } else if (type == kPictureP) {
        ChooseP(mbx, mby, mb, variance);
      } else {
        ChooseB(mbx, mby, mb, variance);
      }
    }
}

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
  px_.average16(f, stride, b, stride, avg, 16, 16);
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

}  // namespace vigilorix::codec
