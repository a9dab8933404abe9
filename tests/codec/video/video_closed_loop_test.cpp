// Closed loop within our own code: the encoder's reconstructed pictures must
// be exactly what our decoder makes of the stream, or the encoder predicts
// from pictures no decoder has and the error drifts until the next I picture.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "codec/decoder/mpeg_picture_decoder.h"
#include "codec/video/mpeg_video_encoder.h"
#include "support/simd_levels.h"
#include "support/test_support.h"
#include "video_test_util.h"

namespace vigilorix::codec {
namespace {

using vigilorix::test::TempDir;
using vigilorix::test::WriteBytes;

struct LoopCase {
  int width, height;
  int bitRate;
};

// Our decoder's pictures of a stream, by display number, as Y, Cb, Cr at the
// displayed size (the layout the encoder test helper gives the reconstruction).
struct Decoded {
  std::map<int64_t, test::Frame> pictures;
  std::set<int> codingTypes;
  bool damaged = false;
  int error = 0;
};

Decoded DecodeAll(const std::string& path) {
  Decoded d;
  MpegPictureDecoder decoder;
  if ((d.error = decoder.Open(path.c_str(), nullptr, 0, 0, 0, 0)) != 1) return d;
  d.error = 0;
  int r;
  while ((r = decoder.DecodeNextPicture()) == 1) {
    const MpegPictureInfo& info = decoder.pictureInfo();
    d.codingTypes.insert(info.codingType);
    d.damaged = d.damaged || info.damaged;
    test::Frame f;
    for (int format : {kFormatLuma, kFormatCb, kFormatCr}) {
      std::vector<uint8_t> plane(decoder.PictureSize(format));
      int w = 0, h = 0;
      if (decoder.GetPicture(plane, &w, &h, format) != plane.size()) d.error = decoder.error();
      f.insert(f.end(), plane.begin(), plane.end());
    }
    d.pictures[info.displayIndex] = std::move(f);
  }
  if (r < 0) d.error = r;
  decoder.Close();
  return d;
}

class VideoClosedLoop : public vigilorix::test::SimdLevelTest {};

TEST_P(VideoClosedLoop, DecoderReproducesEncoderReconstructionBitForBit) {
  // 40 frames: 37 pictures in two GOPs (I, P and B pictures, the second GOP
  // open). A low rate forces coarse quantisers, skipped macroblocks and the
  // escape codes of large levels; 176 x 120 has a padded last macroblock row;
  // a high rate gives large levels.
  const LoopCase cases[] = {{320, 240, 1150000}, {176, 120, 300000}, {352, 288, 3000000}};
  constexpr int kFrames = 40;
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " rate " << c.bitRate);
    MpegVideoEncoder encoder(level());
    const auto frames = test::MakeMovingContent(c.width, c.height, kFrames);
    auto r = test::Encode(encoder, frames, c.width, c.height, c.bitRate, 2, /*keepRecon=*/true);
    ASSERT_EQ(r.openResult, 0);
    TempDir dir;
    const std::string path = dir / "loop.m1v";
    ASSERT_TRUE(WriteBytes(path, r.stream));

    const Decoded d = DecodeAll(path);
    ASSERT_EQ(d.error, 0);
    EXPECT_FALSE(d.damaged);
    EXPECT_EQ(d.codingTypes, (std::set<int>{1, 2, 3}));
    ASSERT_EQ(r.recon.size(), static_cast<size_t>(kFrames - 3));
    ASSERT_EQ(d.pictures.size(), r.recon.size());
    for (const auto& [display, picture] : r.recon) {
      auto it = d.pictures.find(display);
      ASSERT_NE(it, d.pictures.end()) << "display " << display;
      ASSERT_EQ(it->second.size(), picture.size());
      size_t firstDiff = 0;
      while (firstDiff < picture.size() && picture[firstDiff] == it->second[firstDiff]) ++firstDiff;
      EXPECT_EQ(firstDiff, picture.size()) << "display " << display << " differs first at byte " << firstDiff;
    }
  }
}

VIGILORIX_ALL_LEVELS(VideoClosedLoop);

}  // namespace
}  // namespace vigilorix::codec
