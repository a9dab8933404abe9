// Helpers shared by the video encoder tests: synthetic content, running an
// encoder over frames, and reading the coded stream back.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/video/mpeg_video_encoder.h"

namespace vigilorix::codec::test {

using Frame = std::vector<uint8_t>;

// A static textured background (sinusoids plus fixed fine noise) with a
// textured 40 x 40 object moving 2 pixels right and 1 down per frame.
inline std::vector<Frame> MakeMovingContent(int width, int height, int frames) {
  std::vector<Frame> out;
  const int cw = width / 2, ch = height / 2;
  for (int t = 0; t < frames; ++t) {
    Frame f(static_cast<size_t>(width) * height * 3 / 2);
    const int ox = 20 + (2 * t) % (width - 60), oy = 30 + t % (height - 60);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint32_t h = static_cast<uint32_t>(x * 73856093u) ^ static_cast<uint32_t>(y * 19349663u);
        h = (h ^ (h >> 13)) * 0x5bd1e995u;
        double v = 128 + 45 * std::sin(x * 0.7) * std::cos(y * 0.55) + 30 * std::sin((x + 2 * y) * 0.21) +
                   static_cast<int>((h >> 24) % 17) - 8;
        if (x >= ox && x < ox + 40 && y >= oy && y < oy + 40) v = (((x - ox) / 4 + (y - oy) / 4) & 1) ? 220 : 40;
        f[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v))));
      }
    uint8_t* cb = f.data() + static_cast<size_t>(width) * height;
    uint8_t* cr = cb + static_cast<size_t>(cw) * ch;
    for (int y = 0; y < ch; ++y)
      for (int x = 0; x < cw; ++x) {
        const bool inside = 2 * x >= ox && 2 * x < ox + 40 && 2 * y >= oy && 2 * y < oy + 40;
        cb[y * cw + x] = inside ? 90 : static_cast<uint8_t>(128 + 30 * std::sin(x * 0.2));
        cr[y * cw + x] = inside ? 200 : static_cast<uint8_t>(128 + 30 * std::cos(y * 0.25));
      }
    out.push_back(std::move(f));
  }
  return out;
}

// Frames that are all the same picture of flat 8 x 8 blocks: exactly what
// DC-only intra coding reconstructs, so later pictures predict it perfectly.
inline std::vector<Frame> MakeStillBlocks(int width, int height, int frames) {
  Frame f(static_cast<size_t>(width) * height * 3 / 2);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      f[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(40 + ((x / 8) * 7 + (y / 8) * 13) % 11 * 18);
  uint8_t* c = f.data() + static_cast<size_t>(width) * height;
  for (int y = 0; y < height; ++y)  // both chroma planes, height/2 rows each
    for (int x = 0; x < width / 2; ++x)
      c[static_cast<size_t>(y) * (width / 2) + x] = static_cast<uint8_t>(100 + ((x / 8 + y / 8) % 5) * 10);
  return std::vector<Frame>(frames, f);
}

struct EncodeResult {
  int openResult = 0;
  std::vector<uint8_t> stream;
  std::vector<uint8_t> info;                      // every record taken, in order
  std::vector<std::vector<uint8_t>> infoPerCall;  // records taken after each PutFrame
  std::vector<int> bitsPerCall;                   // bytes taken after each PutFrame
  std::vector<std::pair<int, Frame>> recon;       // display number, picture (caller's size)
};

// Runs one encoder in the order the recording session uses.
inline EncodeResult Encode(MpegVideoEncoder& encoder, const std::vector<Frame>& frames, int width, int height,
                           int bitRate = 1150000, int rateCode = 2, bool keepRecon = false) {
  EncodeResult r;
  if (keepRecon)
    encoder.SetReconstructionSink([&](int display, const FramePicture& p) {
      const int cw = encoder.codedWidth();
      Frame f;
      for (int y = 0; y < height; ++y) f.insert(f.end(), p.y + y * cw, p.y + y * cw + width);
      for (const uint8_t* plane : {p.cb, p.cr})
        for (int y = 0; y < height / 2; ++y) f.insert(f.end(), plane + y * (cw / 2), plane + y * (cw / 2) + width / 2);
      r.recon.emplace_back(display, std::move(f));
    });
  r.openResult = encoder.Open(width, height, rateCode, bitRate, 0, 0);
  if (r.openResult < 0) return r;
  encoder.WriteStreamInfo();
  for (const Frame& f : frames) {
    encoder.PutFrame(f.data());
    int n = 0;
    const uint8_t* info = encoder.TakePictureInfo(&n);
    r.infoPerCall.emplace_back(info, info + n);
    r.info.insert(r.info.end(), info, info + n);
    const uint8_t* bits = encoder.TakeBits();
    const int len = encoder.BitsLength();
    r.bitsPerCall.push_back(len);
    r.stream.insert(r.stream.end(), bits, bits + len);
  }
  encoder.Close();
  const uint8_t* bits = encoder.TakeBits();
  const int len = encoder.BitsLength();
  r.stream.insert(r.stream.end(), bits, bits + len);
  int n = 0;
  const uint8_t* info = encoder.FinishPictureInfo(&n);
  r.info.insert(r.info.end(), info, info + n);
  return r;
}

// Byte offsets of every start code 00 00 01 xx with the given code byte.
inline std::vector<size_t> FindStartCodes(const std::vector<uint8_t>& s, int code) {
  std::vector<size_t> at;
  for (size_t i = 0; i + 3 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == code) at.push_back(i);
  return at;
}

// Reads big-endian bit fields from a byte position.
class BitReader {
 public:
  BitReader(const std::vector<uint8_t>& s, size_t byte) : s_(s), bit_(byte * 8) {}
  uint32_t Get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit_) v = (v << 1) | ((s_[bit_ / 8] >> (7 - bit_ % 8)) & 1);
    return v;
  }

 private:
  const std::vector<uint8_t>& s_;
  size_t bit_;
};

inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// PSNR over all planes of two equally sized sequences of pictures.
inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    se += d * d;
  }
  if (se == 0) return 99.0;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(n) / se);
}

}  // namespace vigilorix::codec::test
