/*
 * Unit tests of the MPEG-1 video encoder and its rate control. They encode synthetic frames
 * through the Encode helper or the process-wide VideoEncoder* functions, parse the bitstream with
 * BitReader and FindStartCodes, and read the info buffer with Le32. The info buffer is an 84-byte
 * stream record followed by 24-byte picture records, and the tests tie these to the stream: sizes
 * measured between start codes, time stamps in steps of 3750, GOP headers and vbv_delay. Further
 * tests read macroblock decisions through the reconstruction sink and check RateControl against
 * hand-worked values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "codec/video/mpeg_video_encoder.h"
#include "codec/video/rate_control.h"
#include "codec/video/video_encoder.h"
#include "video_test_util.h"

namespace vigilorix::codec {
namespace {

using test::BitReader;
using test::Encode;
using test::FindStartCodes;
using test::Le32;
using test::MakeMovingContent;

// Expected sequence header and stream record values: the input size, frame_rate_code and bit rate,
// the size rounded up to whole macroblocks, and constrained_parameters_flag.
struct HeaderCase {
  int width, height, rateCode, bitRate;
  int codedWidth, codedHeight;
  int constrained;
};

TEST(VideoEncoder, SequenceHeaderAndStreamRecord) {
  const HeaderCase cases[] = {
      {320, 240, 2, 1150000, 320, 240, 1},
      {176, 120, 2, 1150000, 176, 128, 1},  // 120 lines coded as 8 macroblock rows
      {352, 288, 3, 1650000, 352, 288, 1},
      {1280, 720, 2, 1150000, 1280, 720, 0},  // beyond 768 x 576 and 396 macroblocks
      {320, 240, 2, 2000000, 320, 240, 0},    // beyond the constrained bit rate
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " @" << c.bitRate);
    MpegVideoEncoder encoder;
    auto r = Encode(encoder, MakeMovingContent(c.width, c.height, 4), c.width, c.height, c.bitRate, c.rateCode);
    ASSERT_EQ(r.openResult, 0);
    ASSERT_GE(r.stream.size(), 12u);
    BitReader b(r.stream, 0);
    // The sequence header start code 0x000001B3, followed by its fields in bitstream order.
    EXPECT_EQ(b.Get(32), 0x1B3u);
    EXPECT_EQ(b.Get(12), static_cast<uint32_t>(c.width));   // horizontal_size
    EXPECT_EQ(b.Get(12), static_cast<uint32_t>(c.height));  // vertical_size
    EXPECT_EQ(b.Get(4), 12u);                               // pel_aspect_ratio
    EXPECT_EQ(b.Get(4), static_cast<uint32_t>(c.rateCode));
    // bit_rate is in units of 400 bit/s, rounded up: 1150000 gives 2875, 1650000 gives 4125 and
    // 2000000 gives 5000.
    EXPECT_EQ(b.Get(18), static_cast<uint32_t>((c.bitRate + 399) / 400));
    // Marker bit.
    EXPECT_EQ(b.Get(1), 1u);
    EXPECT_EQ(b.Get(10), 20u);  // vbv_buffer_size
    EXPECT_EQ(b.Get(1), static_cast<uint32_t>(c.constrained));
    // load_intra_quantiser_matrix and load_non_intra_quantiser_matrix, both 0.
    EXPECT_EQ(b.Get(2), 0u);  // default matrices

    ASSERT_GE(r.info.size(), 84u);
    // Words 0 to 12 are zero. The coded size at words 13 and 14 differs from the header only when
    // the height is not a multiple of 16: 120 becomes 128.
    const uint32_t want[21] = {0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               static_cast<uint32_t>(c.codedWidth),
                               static_cast<uint32_t>(c.codedHeight),
                               12,
                               static_cast<uint32_t>(c.rateCode),
                               static_cast<uint32_t>((c.bitRate + 399) / 400),
                               0,
                               20,
                               static_cast<uint32_t>(c.constrained)};
    for (int w = 0; w < 21; ++w) EXPECT_EQ(Le32(r.info, 4 * w), want[w]) << "word " << w;
  }
}

TEST(VideoEncoder, OpenRejectsBadParameters) {
  struct Bad {
    int width, height, rateCode, bitRate;
  };
  // Rejected inputs: zero width or height, widths or heights of 321 and 241, rate codes 0 and 9,
  // non-positive rates, width 4096 (beyond the 12-bit size field), and 104857600, whose 104857600
  // / 400 = 262144 exceeds the 18-bit bit_rate field.
  const Bad cases[] = {{0, 240, 2, 1150000},    {320, 0, 2, 1150000},    {321, 240, 2, 1150000}, {320, 241, 2, 1150000},
                       {320, 240, 0, 1150000},  {320, 240, 9, 1150000},  {320, 240, 2, 0},       {320, 240, 2, -5},
                       {4096, 240, 2, 1150000}, {320, 240, 2, 104857600}};
  for (const Bad& c : cases) {
    MpegVideoEncoder encoder;
    EXPECT_LT(encoder.Open(c.width, c.height, c.rateCode, c.bitRate, 0, 0), 0)
        << c.width << "x" << c.height << " code " << c.rateCode << " rate " << c.bitRate;
    const uint8_t frame[16] = {};
    EXPECT_LT(encoder.PutFrame(frame), 0);  // a failed open leaves nothing to code into
  }
  MpegVideoEncoder encoder;
  ASSERT_EQ(encoder.Open(320, 240, 2, 1150000, 0, 0), 0);
  // A successful Open still refuses a null frame.
  EXPECT_LT(encoder.PutFrame(nullptr), 0);
}

// The documented operations on the single instance, in the session's order.
TEST(VideoEncoder, PublicOperationsRunThreeFramesBehind) {
  const auto frames = MakeMovingContent(320, 240, 6);
  ASSERT_EQ(VideoEncoderOpen(320, 240, 2, 1150000, 0, 0), 0);
  ASSERT_EQ(VideoEncoderWriteStreamInfo(), 0);
  std::vector<uint8_t> stream;
  for (int call = 0; call < 6; ++call) {
    ASSERT_EQ(VideoEncoderPutFrame(frames[call].data()), 0);
    int infoLength = -1;
    // A pointer is returned even when no record is ready; the length then reads 0.
    ASSERT_NE(VideoEncoderTakePictureInfo(&infoLength), nullptr);
    const uint8_t* bits = VideoEncoderTakeBits();
    const int n = VideoEncoderBitsLength();
    // Bits are handed out in whole 32-bit words.
    EXPECT_EQ(n % 4, 0);
    stream.insert(stream.end(), bits, bits + n);
    // The first three calls only buffer frames. The fourth emits the first picture together with
    // the stream record, and each later call yields a picture record.
    if (call < 3) {
      EXPECT_EQ(infoLength, 0) << "call " << call;
      EXPECT_TRUE(FindStartCodes(stream, 0x00).empty()) << "no picture before the fourth call";
    } else if (call == 3) {
      EXPECT_EQ(infoLength, static_cast<int>(kVideoStreamRecordBytes));
      EXPECT_EQ(FindStartCodes(stream, 0x00).size(), 1u);
    } else {
      EXPECT_EQ(infoLength, static_cast<int>(kPictureRecordBytes)) << "call " << call;
    }
  }
  // Read again with no new frame after the last take, so taking must reset the length to 0.
  EXPECT_EQ(VideoEncoderBitsLength(), 0) << "taking empties the buffer";
  // After Close, the bits still to be taken contain the end code, and FinishPictureInfo gives one
  // more picture record.
  ASSERT_EQ(VideoEncoderClose(), 0);
  const uint8_t* bits = VideoEncoderTakeBits();
  const int n = VideoEncoderBitsLength();
  stream.insert(stream.end(), bits, bits + n);
  int infoLength = 0;
  const uint8_t* info = VideoEncoderFinishPictureInfo(&infoLength);
  ASSERT_EQ(infoLength, static_cast<int>(kPictureRecordBytes));
  std::vector<uint8_t> last(info, info + infoLength);
  EXPECT_EQ(Le32(last, 0), 0u) << "the closing record has size 0";
  EXPECT_EQ(Le32(last, 4), 3u) << "the third coded picture is B2";
  EXPECT_EQ(FindStartCodes(stream, 0x00).size(), 3u);
  auto end = FindStartCodes(stream, 0xB7);
  ASSERT_EQ(end.size(), 1u);
  // The end code 0x000001B7 must lie within the last bytes, followed by at most 3 bytes of padding
  // to a word boundary.
  EXPECT_GE(end[0] + 4, stream.size() - 3) << "only word padding follows the end code";
  EXPECT_LT(VideoEncoderPutFrame(frames[0].data()), 0) << "closed";
}

TEST(VideoEncoder, PictureRecordsGopsAndTimeStamps) {
  MpegVideoEncoder encoder;
  auto r = Encode(encoder, MakeMovingContent(320, 240, 16), 320, 240);
  ASSERT_EQ(r.openResult, 0);
  // 13 pictures in coding order.
  struct Want {
    int type, display;
  };
  // Coding order for 16 frames: I0 P3 B1 B2 and so on. The second GOP begins with I12, followed by
  // B10 and B11, which come before it in display order.
  const Want want[] = {{1, 0}, {2, 3}, {3, 1}, {3, 2},  {2, 6},  {3, 4}, {3, 5},
                       {2, 9}, {3, 7}, {3, 8}, {1, 12}, {3, 10}, {3, 11}};
  // Each picture record holds size, type, dts high and low words, then pts high and low words.
  const size_t records = (r.info.size() - 84) / 24;
  ASSERT_EQ(records, 13u);
  const auto pictures = FindStartCodes(r.stream, 0x00);
  ASSERT_EQ(pictures.size(), 13u);
  for (size_t n = 0; n < records; ++n) {
    SCOPED_TRACE(testing::Message() << "picture " << n);
    const size_t at = 84 + 24 * n;
    const int k = want[n].type == 1 ? 0 : static_cast<int>(n < 10 ? n : n - 10);
    const int gopStart = n < 10 ? 0 : 10;
    const int tref = want[n].display - gopStart;
    EXPECT_EQ(Le32(r.info, at + 4), static_cast<uint32_t>(want[n].type));
    EXPECT_EQ(Le32(r.info, at + 8), 0u);
    // The dts grows by 3750 per coded picture from 0. The high words stay 0 because no stamp here
    // reaches 2^32.
    EXPECT_EQ(Le32(r.info, at + 12), static_cast<uint32_t>(n * 3750));  // decoding time
    EXPECT_EQ(Le32(r.info, at + 16), 0u);
    EXPECT_EQ(Le32(r.info, at + 20), static_cast<uint32_t>((n + tref - k + 1) * 3750));
    EXPECT_EQ(Le32(r.info, at + 20), static_cast<uint32_t>((want[n].display + 1) * 3750)) << "presentation";
    // Size: from this picture's start code to the next one (the first from
    // the start of the stream); 0 in the closing record.
    const size_t from = n == 0 ? 0 : pictures[n];
    const size_t size = n + 1 < records ? pictures[n + 1] - from : 0;
    EXPECT_EQ(Le32(r.info, at), size);
    BitReader b(r.stream, pictures[n] + 4);
    // temporal_reference, picture_coding_type and vbv_delay follow the picture start code.
    EXPECT_EQ(b.Get(10), static_cast<uint32_t>(tref));
    EXPECT_EQ(b.Get(3), static_cast<uint32_t>(want[n].type));
    const uint32_t vbvDelay = b.Get(16);
    // First picture: 7/8 of the 327 680-bit buffer at 1.15 Mbit/s (no
    // picture has ended before it). Later ones: their decoding time less the
    // arrival of the previous picture's last byte.
    if (n == 0) {
      // 286720 * 90000 / 1150000 truncates to 22438, the constant in the formula below.
      EXPECT_EQ(vbvDelay, 286720ull * 90000 / 1150000);
    } else {
      // A picture normally ends where the next picture start code begins. Picture 10 is preceded
      // by the second GOP header, so the previous picture ends at that header's start code.
      const size_t previousEnd = n == 10 ? FindStartCodes(r.stream, 0xB8)[1] : pictures[n];
      EXPECT_EQ(vbvDelay, static_cast<uint32_t>(22438 + n * 3750.0 - previousEnd * 8 * 90000.0 / 1150000))
          << "picture " << n;
    }
  }
  const auto gops = FindStartCodes(r.stream, 0xB8);
  ASSERT_EQ(gops.size(), 2u);
  // In the 25-bit time_code, the marker bit sits above 6 bits of seconds and 6 bits of pictures,
  // hence 1 << 12.
  BitReader g0(r.stream, gops[0] + 4);
  EXPECT_EQ(g0.Get(25), 1u << 12) << "time code 00:00:00:00 (only the marker bit set)";
  EXPECT_EQ(g0.Get(1), 1u) << "closed_gop";
  BitReader g1(r.stream, gops[1] + 4);
  // The picture count of 10 fills the low 6 bits. closed_gop is 0 because B10 and B11 come before
  // I12.
  EXPECT_EQ(g1.Get(25), (1u << 12) | 10u) << "second GOP at picture 10";
  EXPECT_EQ(g1.Get(1), 0u);
  EXPECT_LT(gops[1], pictures[10]);
  EXPECT_GT(gops[1], pictures[9]) << "the GOP header counts with the picture before it";
}

TEST(VideoEncoder, StillSceneSkipsMacroblocksAndStuffsToTarget) {
  MpegVideoEncoder encoder;
  struct Seen {
    int type;
    int64_t target;
    int skipped, codedInner;
  };
  std::vector<Seen> seen;
  int picture = 0;
  // The sink reads macroblocks() and target() while handling each reconstructed picture, so they
  // belong to that picture.
  encoder.SetReconstructionSink([&](int, const FramePicture&) {
    Seen s{0, encoder.rateControl().target(), 0, 0};
    const int mbw = encoder.codedWidth() / 16;
    for (size_t j = 0; j < encoder.macroblocks().size(); ++j) {
      const auto& mb = encoder.macroblocks()[j];
      const bool edge = j % mbw == 0 || j % mbw == static_cast<size_t>(mbw - 1);
      if (mb.skipped) ++s.skipped;
      if (!edge && !mb.skipped) ++s.codedInner;
    }
    s.type = picture == 0 ? 1 : 0;
    seen.push_back(s);
    ++picture;
  });
  const auto frames = test::MakeStillBlocks(320, 240, 14);
  auto r = Encode(encoder, frames, 320, 240);
  ASSERT_EQ(r.openResult, 0);
  // 14 frames give 11 coded pictures, because three frames are held back.
  ASSERT_EQ(seen.size(), 11u);
  const auto pictures = FindStartCodes(r.stream, 0x00);
  for (size_t n = 1; n < seen.size(); ++n) {
    SCOPED_TRACE(testing::Message() << "picture " << n);
    if (n == 10) continue;  // the second I picture
    EXPECT_EQ(seen[n].codedInner, 0);
    // 320 / 16 = 20 columns by 15 rows. The 18 inner columns are skipped in every row, while the
    // first and last macroblock of each row are not.
    EXPECT_EQ(seen[n].skipped, 18 * 15);
    // Zero stuffing brings the picture to 90 % of its target.
    const double bits = 8.0 * Le32(r.info, 84 + 24 * n);
    // Bounds of 40 bits under and 64 bits over 90 % of the target. The stuffing is added in whole
    // 32-bit words.
    EXPECT_GE(bits, 0.9 * seen[n].target - 40) << "target " << seen[n].target;
    EXPECT_LE(bits, 0.9 * seen[n].target + 64);
    // The stuffing is zero bytes right before the next start code.
    if (n + 1 < pictures.size()) {
      EXPECT_EQ(r.stream[pictures[n + 1] - 8], 0);
    }
  }
}

TEST(VideoEncoder, BitRateHeldOverTenSeconds) {
  MpegVideoEncoder encoder;
  const int frames = 241;
  auto r = Encode(encoder, MakeMovingContent(320, 240, frames), 320, 240);
  ASSERT_EQ(r.openResult, 0);
  const double seconds = (frames - 3) / 24.0;
  const double rate = r.stream.size() * 8.0 / seconds;
  EXPECT_GT(rate, 1150000 * 0.9);
  EXPECT_LT(rate, 1150000 * 1.1);
}

// Taking nothing until Close must give the same bits and info as taking after every frame, so the
// buffers have to grow.
TEST(VideoEncoder, BuffersGrowWhenNotTakenEveryFrame) {
  const auto frames = MakeMovingContent(320, 240, 40);
  MpegVideoEncoder regular;
  auto want = Encode(regular, frames, 320, 240);
  MpegVideoEncoder lazy;
  ASSERT_EQ(lazy.Open(320, 240, 2, 1150000, 0, 0), 0);
  lazy.WriteStreamInfo();
  for (const auto& f : frames) ASSERT_EQ(lazy.PutFrame(f.data()), 0);
  lazy.Close();
  const uint8_t* bits = lazy.TakeBits();
  const int n = lazy.BitsLength();
  ASSERT_GT(n, 65536) << "more than the original fixed buffer";
  EXPECT_TRUE(std::equal(bits, bits + n, want.stream.begin(), want.stream.end()));
  int infoLength = 0;
  const uint8_t* info = lazy.FinishPictureInfo(&infoLength);
  EXPECT_TRUE(std::equal(info, info + infoLength, want.info.begin(), want.info.end()));
}

TEST(VideoEncoder, SmallQuantiserChangesAreKeptFromEightUp) {
  struct Case {
    int previous, computed, want;
  };
  // From a previous quantiser of 8 or more, a change of up to 4 in either direction is dropped: 8
  // then 12 stays 8, while 8 then 13 becomes 13. Below 8, any change is kept (6 to 8, 4 to 6).
  const Case cases[] = {{6, 8, 8},  {8, 10, 8}, {8, 12, 8},   {8, 13, 13},  {12, 8, 12},
                        {12, 6, 6}, {4, 6, 6},  {30, 26, 30}, {62, 58, 62}, {2, 62, 62}};
  for (const Case& c : cases)
    EXPECT_EQ(RateControl::KeepSmallChange(c.previous, c.computed), c.want) << c.previous << " then " << c.computed;
}

// Encoder b codes a 320x240 sequence first. Its second Open must leave nothing behind, so its
// 176x120 output equals a's.
TEST(VideoEncoder, ReopenStartsAFreshSequence) {
  const auto frames = MakeMovingContent(176, 120, 10);
  MpegVideoEncoder a, b;
  auto first = Encode(a, frames, 176, 120);
  Encode(b, MakeMovingContent(320, 240, 7), 320, 240);
  auto again = Encode(b, frames, 176, 120);
  EXPECT_EQ(first.stream, again.stream);
  EXPECT_EQ(first.info, again.info);
}

}  // namespace
}  // namespace vigilorix::codec

namespace vigilorix::codec {
namespace {

// A high-contrast random texture panning one pixel right per frame: P
// pictures (three frames after their reference) must find (-3, 0) pixels, and
// the B picture two frames after its forward reference (-2, 0) forward.
TEST(VideoEncoder, SearchFindsThePan) {
  constexpr int kW = 320, kH = 240;
  // The texture is 64 columns wider than the picture. Frame f reads column x - f + 32, moving the
  // content right by f pixels while staying in bounds.
  std::vector<uint8_t> texture((kW + 64) * kH);
  uint32_t h = 12345;
  for (auto& t : texture) {
    // A fixed-seed linear congruential generator, so the texture is the same on every run.
    h = h * 1103515245u + 12345u;
    t = static_cast<uint8_t>((h >> 16) & 0xFF);
  }
  std::vector<test::Frame> frames;
  for (int f = 0; f < 7; ++f) {
    // Chroma stays at 128; only luma carries the texture.
    test::Frame frame(kW * kH * 3 / 2, 128);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) frame[y * kW + x] = texture[y * (kW + 64) + (x - f + 32)];
    frames.push_back(std::move(frame));
  }
  MpegVideoEncoder encoder;
  std::vector<std::vector<MacroblockInfo>> coded;
  encoder.SetReconstructionSink([&](int, const FramePicture&) { coded.push_back(encoder.macroblocks()); });
  auto r = Encode(encoder, frames, kW, kH);
  ASSERT_EQ(r.openResult, 0);
  // 7 frames leave 4 coded pictures.
  ASSERT_EQ(coded.size(), 4u);  // I0 P3 B1 B2
  const int mbw = kW / 16, mbh = kH / 16;
  int pFound = 0, bFound = 0, inner = 0;
  // Only inner macroblocks are counted; edge macroblocks see content that is missing from the
  // reference.
  for (int y = 1; y < mbh - 1; ++y)
    for (int x = 1; x < mbw - 1; ++x) {
      ++inner;
      const MacroblockInfo& p = coded[1][y * mbw + x];
      // Vectors are in half pixels: -6 is the three-pixel shift from I0 to P3, and -4 is the
      // two-pixel shift from I0 to B2.
      if ((p.type & kMbForward) && p.forward[0] == -6 && p.forward[1] == 0) ++pFound;
      const MacroblockInfo& b = coded[3][y * mbw + x];  // B2: forward reference I0, two frames back
      if ((b.type & kMbForward) && b.forward[0] == -4 && b.forward[1] == 0) ++bFound;
    }
  EXPECT_EQ(pFound, inner);
  // Only 90 % of B2's inner macroblocks need the exact forward vector.
  EXPECT_GE(bFound, inner * 9 / 10);
  // The leftmost column cannot look three pixels left of the picture.
  for (int y = 0; y < mbh; ++y) EXPECT_GE(coded[1][y * mbw].forward[0], 0);
}

}  // namespace
}  // namespace vigilorix::codec

namespace vigilorix::codec {
namespace {

// Test Model 5's start at 1.15 Mbit/s, 24 pictures per second, 300
// macroblocks, worked out by hand from the initial values.
TEST(VideoRateControl, StartsFromTheTestModelValues) {
  RateControl rc;
  rc.Start(1150000, 24.0, 300);
  EXPECT_EQ(rc.reaction(), 95833);  // floor(2 * 1150000 / 24 + 0.5)
  rc.StartGop(3, 6);
  EXPECT_EQ(rc.R(), 479167);  // floor(10 * 1150000 / 24 + 0.5)
  // Xi 1600000, Xp 600000, Xb 420000: T = R / (1 + 3 * 0.375 + 6 * 420000 / (1.4 * 1600000)).
  const int first = rc.StartPicture(1, 1000);
  // The denominator is 1 + 1.125 + 1.125 = 3.25, and 479167 / 3.25 = 147436.
  EXPECT_EQ(rc.target(), 147436);
  EXPECT_EQ(first, 20);  // d0i = floor(95833 * 10 / 31 + 0.5) = 30914 -> 10 * 2
  // At the first macroblock dj = d0i; activity equal to the average (400) leaves it.
  EXPECT_EQ(rc.MacroblockQuant(0, 400.0, 1000), 20);
  // Short of a quarter of the target: stuffing to 90 % in whole words.
  EXPECT_EQ(rc.StuffingBits(1000 + 10000), (static_cast<int64_t>(0.9 * 147436 - 10000) / 32) * 32);
  // A picture that has already used a quarter of its target gets no stuffing.
  EXPECT_EQ(rc.StuffingBits(1000 + 147436 / 4), 0);
  // The first picture waits for 7/8 of the buffer: 286720 * 90000 / 1150000
  // ticks (integer); no picture has ended before it.
  EXPECT_EQ(rc.VbvDelay(1), 22438);
  // EndPicture takes the running bit count. The picture used 150003 bits, and R drops by that
  // amount.
  rc.EndPicture(1000 + 150003);
  EXPECT_EQ(rc.R(), 479167 - 150003);
  // A B picture next: one picture period later, less the arrival of the
  // first picture's bits up to its end, rounded up to a whole byte (151008).
  EXPECT_EQ(rc.VbvDelay(3), static_cast<int>(22438 + 3750 - 151008 * 90000.0 / 1150000));
}

// A few bits per second: every quantity stays finite and in range.
TEST(VideoRateControl, TinyBitRatesKeepTheQuantiserInRange) {
  // Rates of 1 to 5 bit/s against 5000 bits charged per picture push every quantity to its limit.
  // The quantiser must stay in 2..62, the target non-negative and vbv_delay within 16 bits.
  for (int bitRate = 1; bitRate <= 5; ++bitRate) {
    RateControl rc;
    rc.Start(bitRate, 24.0, 99);
    EXPECT_GE(rc.reaction(), 1) << bitRate;
    rc.StartGop(3, 8);
    int64_t bits = 0;
    for (int type : {1, 3, 3, 2, 3, 3, 2}) {
      const int first = rc.StartPicture(type, bits);
      EXPECT_GE(rc.target(), 0) << bitRate;
      EXPECT_TRUE(first >= 2 && first <= 62) << bitRate << " " << first;
      for (int j = 0; j < 99; ++j) {
        // Activity differs per macroblock and the bit count rises by 40 per macroblock, so the
        // feedback path runs with changing inputs.
        const int q = rc.MacroblockQuant(j, 100.0 + j, bits + 40 * j);
        EXPECT_TRUE(q >= 2 && q <= 62) << bitRate << " " << q;
      }
      bits += 5000;
      rc.EndPicture(bits);
      const int vbv = rc.VbvDelay(type);
      EXPECT_TRUE(vbv >= 0 && vbv <= 65535) << bitRate;
    }
  }
}

}  // namespace
}  // namespace vigilorix::codec
