// Open's probing and error codes, picture counting, the bitmap output and
// damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/decoder_test_support.h"
#include "codec/decoder/mpeg_picture_decoder.h"
#include "codec/decoder/video_vlc.h"

namespace vigilorix::codec {
namespace {

using test::MakeStream;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Streams shared by the tests of this file, made once.
class DecoderFiles : public ::testing::Test {
 protected:
  // Runs once for the suite. Without ffmpeg, dir_ stays null and SetUp skips every test of the
  // fixture. MakeStream's results are not checked here, so a failed encode shows up later as an
  // Open failure.
  static void SetUpTestSuite() {
    if (!test::HaveProgram("ffmpeg")) return;
    // Owned by the fixture until TearDownTestSuite deletes it.
    dir_ = new TempDir;
    // 40 pictures, GOPs of 12 with B pictures: a bare video stream and a
    // system stream with sound.
    MakeStream(*dir_ / "cif.m1v", "testsrc2=size=352x288:rate=24", 40, "-c:v mpeg1video -b:v 1150k -g 12 -bf 2");
    MakeStream(*dir_ / "cif.mpg", "testsrc2=size=352x288:rate=24[out0];sine=frequency=440:sample_rate=44100[out1]", 40,
               "-c:v mpeg1video -b:v 1150k -g 12 -bf 2 -c:a mp2 -b:a 224k -shortest -f mpeg");
    // Blue with a red bottom-left quadrant, to see which row comes first.
    MakeStream(*dir_ / "quadrant.m1v",
               "color=c=blue:size=320x240:rate=24,drawbox=x=0:y=120:w=160:h=120:color=red:t=fill", 2,
               "-c:v mpeg1video -q:v 2");
  }
  static void TearDownTestSuite() {
    delete dir_;
    // Reset so a repeated suite run starts from null again.
    dir_ = nullptr;
  }
  void SetUp() override {
    if (dir_ == nullptr) GTEST_SKIP() << "ffmpeg not installed";
  }
  // Only valid after SetUp has passed, because it dereferences dir_.
  static std::string File(const std::string& name) { return *dir_ / name; }
  static inline TempDir* dir_ = nullptr;
};

// Expects the VLC table check to report true.
TEST(VlcTables, ArePrefixFree) { EXPECT_TRUE(detail::VlcTablesConsistent()); }

TEST(ColourConversion, KnownColours) {
  struct Case {
    int y, cb, cr;
    uint8_t b, g, r;
  };
  // Mid-grey gives 130 (1.164 x 112); black and white levels; the extreme
  // chroma corners (worked out from the BT.601 inverse) use every coefficient
  // in its place and clip at both ends.
  const Case cases[] = {
      {128, 128, 128, 130, 130, 130}, {16, 128, 128, 0, 0, 0},  {235, 128, 128, 255, 255, 255},
      {0, 255, 255, 238, 0, 184},     {255, 0, 0, 20, 255, 74},
  };
  for (const Case& c : cases) {
    // 6 x 4 picture: odd chroma counts exercise the upsampling edges.
    std::vector<uint8_t> y(24, static_cast<uint8_t>(c.y));
    std::vector<uint8_t> cb(6, static_cast<uint8_t>(c.cb));
    std::vector<uint8_t> cr(6, static_cast<uint8_t>(c.cr));
    // Filled with 7, a value none of the cases expects, so any byte left unwritten fails.
    std::vector<uint8_t> bgr(24 * 3, 7);
    ASSERT_TRUE(ConvertYuv420ToBgr(y.data(), 6, cb.data(), cr.data(), 3, 6, 4, 5, bgr.data()));
    // Every pixel must carry the same colour, including those in the last chroma column and row.
    for (size_t i = 0; i < 24; ++i) {
      EXPECT_EQ(bgr[3 * i], c.b) << "Y " << c.y << " pixel " << i;
      EXPECT_EQ(bgr[3 * i + 1], c.g) << "Y " << c.y << " pixel " << i;
      EXPECT_EQ(bgr[3 * i + 2], c.r) << "Y " << c.y << " pixel " << i;
    }
  }
  std::vector<uint8_t> plane(4, 128), out(12);
  // With 8 as the selector, the conversion returns false.
  EXPECT_FALSE(ConvertYuv420ToBgr(plane.data(), 2, plane.data(), plane.data(), 1, 2, 2, 8, out.data()));
}

TEST(ColourConversion, ChromaIsInterpolatedNotRepeated) {
  // A chroma step between two chroma columns becomes a two-pixel ramp.
  std::vector<uint8_t> y(8 * 2, 128);
  // Each chroma column covers two luma columns. The step from 128 to 200 lies between luma columns
  // 3 and 4.
  std::vector<uint8_t> cb = {128, 128, 200, 200};
  std::vector<uint8_t> cr(4, 128);
  std::vector<uint8_t> bgr(8 * 2 * 3);
  // An 8 x 2 picture whose chroma stride is 4.
  ASSERT_TRUE(ConvertYuv420ToBgr(y.data(), 8, cb.data(), cr.data(), 4, 8, 2, 5, bgr.data()));
  std::vector<int> blue;
  for (int x = 0; x < 8; ++x) blue.push_back(bgr[3 * x]);
  EXPECT_LT(blue[2], blue[3]);
  EXPECT_LT(blue[3], blue[4]);
  EXPECT_LT(blue[4], blue[5]);
  // The two outermost pairs stay flat: no ramp appears beyond the step.
  EXPECT_EQ(blue[0], blue[1]);
  EXPECT_EQ(blue[6], blue[7]);
}

TEST_F(DecoderFiles, BitmapOfAQvgaPicture) {
  MpegPictureDecoder decoder;
  // Open returns 1 on success. The second path is null here, and the index argument 0 selects the
  // first video stream.
  ASSERT_EQ(decoder.Open(File("quadrant.m1v").c_str(), nullptr, 0, 0, 2048, 2048), 1);
  EXPECT_EQ(decoder.state(), kDecoderOpen);
  EXPECT_EQ(decoder.streamInfo().width, 320);
  EXPECT_EQ(decoder.streamInfo().height, 240);
  EXPECT_EQ(decoder.streamInfo().matrixCoefficients, 5);
  ASSERT_EQ(decoder.DecodeNextPicture(), 1);
  EXPECT_EQ(decoder.pictureInfo().codingType, 1);
  // 230454 = 54 header bytes + 320 * 240 * 3. Each 960-byte row is already a multiple of 4, so the
  // rows need no padding.
  ASSERT_EQ(decoder.PictureSize(kFormatBitmap), 230454u);
  std::vector<uint8_t> bmp(230454);
  int width = 0, height = 0;
  ASSERT_EQ(decoder.GetPicture(bmp, &width, &height, kFormatBitmap), 230454u);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // Reads a little-endian 32-bit field of the bitmap header.
  auto le32 = [&](size_t at) { return bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24; };
  EXPECT_EQ(le32(2), 230454);  // file size
  EXPECT_EQ(le32(10), 54);     // offset of the pixels
  EXPECT_EQ(le32(14), 40);     // info header size
  EXPECT_EQ(le32(18), 320);
  EXPECT_EQ(le32(22), 240);  // positive: bottom-up
  EXPECT_EQ(bmp[28], 24);    // bits per pixel
  // First pixel written: bottom-left, red (blue, green, red order).
  EXPECT_LT(bmp[54], 60);
  // bmp[54] and bmp[56] are the blue and red bytes of the first pixel, which belongs to the red
  // quadrant.
  EXPECT_GT(bmp[56], 200);
  // Last row written: the top row, blue.
  const size_t top = 54 + 239 * 320 * 3;
  // The last row starts 239 rows of 960 bytes after the header.
  EXPECT_GT(bmp[top], 200);
  EXPECT_LT(bmp[top + 2], 60);

  // The planes: Y full size, chroma halved.
  EXPECT_EQ(decoder.PictureSize(kFormatLuma), 320u * 240u);
  // 160 * 120 = 19200.
  EXPECT_EQ(decoder.PictureSize(kFormatCb), 160u * 120u);
  // Unknown format, a buffer too small.
  EXPECT_EQ(decoder.GetPicture(bmp, &width, &height, 3), 0u);
  // Format 3 is not accepted: GetPicture returns 0 and records a state error.
  EXPECT_EQ(decoder.error(), kDecoderStateError);
  std::vector<uint8_t> small(100);
  // 100 bytes cannot hold the 76800-byte luma plane.
  EXPECT_EQ(decoder.GetPicture(small, &width, &height, kFormatLuma), 0u);
  EXPECT_EQ(decoder.error(), kDecoderStateError);
}

TEST_F(DecoderFiles, OpenTwiceAndUseAfterClose) {
  MpegPictureDecoder decoder;
  EXPECT_EQ(decoder.state(), kDecoderClosed);
  // Decoding before Open returns 0 and sets a state error.
  EXPECT_EQ(decoder.DecodeNextPicture(), 0);
  EXPECT_EQ(decoder.error(), kDecoderStateError);
  ASSERT_EQ(decoder.Open(File("cif.m1v").c_str(), nullptr, 0, 0, 2048, 2048), 1);
  // A second Open on an open decoder returns the state error instead of 1.
  EXPECT_EQ(decoder.Open(File("cif.m1v").c_str(), nullptr, 0, 0, 2048, 2048), kDecoderStateError);
  EXPECT_EQ(decoder.state(), kDecoderOpen);  // the first open still stands
  EXPECT_EQ(decoder.DecodeNextPicture(), 1);
  decoder.Close();
  EXPECT_EQ(decoder.state(), kDecoderClosed);
  std::vector<uint8_t> out(1 << 20);
  // After Close, GetPicture returns 0 even with null size pointers.
  EXPECT_EQ(decoder.GetPicture(out, nullptr, nullptr, kFormatLuma), 0u);
  // CountPictures returns the error code itself.
  EXPECT_EQ(decoder.CountPictures(), kDecoderStateError);
  // Reopening after Close works.
  EXPECT_EQ(decoder.Open(File("cif.mpg").c_str(), nullptr, 0, 0, 2048, 2048), 1);
  EXPECT_EQ(decoder.DecodeNextPicture(), 1);
}

TEST_F(DecoderFiles, OpenErrorCodes) {
  TempDir dir;
  const std::vector<uint8_t> video = ReadBytes(File("cif.m1v"));
  ASSERT_GT(video.size(), 1000u);
  // Everything from the first GOP on: a video stream without its sequence header.
  std::vector<uint8_t> headless;
  // Finds the first 00 00 01 B8 group start code and keeps everything from there on.
  for (size_t i = 0; i + 4 < video.size(); ++i) {
    if (video[i] == 0 && video[i + 1] == 0 && video[i + 2] == 1 && video[i + 3] == 0xB8) {
      headless.assign(video.begin() + static_cast<ptrdiff_t>(i), video.end());
      break;
    }
  }
  ASSERT_FALSE(headless.empty());
  // Four 188-byte packets beginning with the 0x47 sync byte: transport streams are recognised but
  // refused.
  std::vector<uint8_t> transport(188 * 4, 0xFF);
  transport[0] = 0x47;
  // The sequence header start code followed by only two bytes.
  std::vector<uint8_t> shortHeader = {0, 0, 1, 0xB3, 0x16, 0x01};
  // The 12-bit width and height fields right after the start code are zero.
  std::vector<uint8_t> zeroSize = {0, 0, 1, 0xB3, 0, 0, 0, 0x13, 0xFF, 0xFF, 0xE0, 0x18, 0, 0, 1, 0xB8, 0, 8, 0, 0};
  // 12 bytes: the start code and the fixed 64-bit part of a sequence header.
  std::vector<uint8_t> onlySequenceHeader(video.begin(), video.begin() + 12);
  std::vector<uint8_t> text(300, 'x');
  // A pack header, one 0xC0 audio packet and an end code, with no video packet at all.
  std::vector<uint8_t> systemWithoutVideo = {0, 0, 1,    0xBA, 0x21, 0,    1, 0, 1, 0x80, 0x1B, 0x83, 0,
                                             0, 1, 0xC0, 0,    4,    0x0F, 1, 2, 3, 0,    0,    1,    0xB9};

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int code;
  };
  const Case cases[] = {
      {"no sequence header", headless, kDecoderNotMpeg},
      {"transport stream", transport, kDecoderUnsupported},
      {"text", text, kDecoderNotMpeg},
      {"empty", {}, kDecoderNotMpeg},
      {"sequence header cut short", shortHeader, kDecoderHeaderError},
      {"zero picture size", zeroSize, kDecoderHeaderError},
      {"nothing after the sequence header", onlySequenceHeader, kDecoderHeaderError},
      {"system stream without video", systemWithoutVideo, kDecoderNotMpeg},
  };
  // Each case overwrites the same file.
  for (const Case& c : cases) {
    const std::string path = dir / "in.mpg";
    ASSERT_TRUE(WriteBytes(path, c.bytes));
    MpegPictureDecoder decoder;
    EXPECT_EQ(decoder.Open(path.c_str(), nullptr, 0, 0, 2048, 2048), c.code) << c.name;
    // A failed Open leaves the decoder closed.
    EXPECT_EQ(decoder.state(), kDecoderClosed) << c.name;
  }
  MpegPictureDecoder decoder;
  // A missing file and a directory both fail with the open error.
  EXPECT_EQ(decoder.Open((dir / "missing.mpg").c_str(), nullptr, 0, 0, 2048, 2048), kDecoderOpenError);
  EXPECT_EQ(decoder.Open(dir.path().c_str(), nullptr, 0, 0, 2048, 2048), kDecoderOpenError);
}

TEST_F(DecoderFiles, SecondInputMustMatch) {
  TempDir dir;
  ASSERT_TRUE(MakeStream(dir / "small.m1v", "testsrc2=size=176x144:rate=24", 2, "-c:v mpeg1video"));
  MpegPictureDecoder decoder;
  // The second input has a different picture size, so Open reports a mismatch.
  EXPECT_EQ(decoder.Open(File("cif.m1v").c_str(), (dir / "small.m1v").c_str(), 0, 0, 2048, 2048),
            kDecoderStreamMismatch);
  // The same pictures carried in a system stream count as matching.
  EXPECT_EQ(decoder.Open(File("cif.m1v").c_str(), File("cif.mpg").c_str(), 0, 0, 2048, 2048), 1);
}

TEST_F(DecoderFiles, Mpeg2StreamsAreRefused) {
  TempDir dir;
  ASSERT_TRUE(MakeStream(dir / "a.m2v", "testsrc2=size=176x144:rate=24", 2, "-c:v mpeg2video -f mpeg2video"));
  MpegPictureDecoder decoder;
  EXPECT_EQ(decoder.Open((dir / "a.m2v").c_str(), nullptr, 0, 0, 2048, 2048), kDecoderUnsupported);
}

TEST_F(DecoderFiles, CountsAndDecodesEveryPicture) {
  for (const char* name : {"cif.m1v", "cif.mpg"}) {
    MpegPictureDecoder decoder;
    ASSERT_EQ(decoder.Open(File(name).c_str(), nullptr, 0, 0, 2048, 2048), 1) << name;
    EXPECT_EQ(decoder.streamInfo().systemStream, std::string(name) == "cif.mpg");
    // Code 2 is 24 pictures per second.
    EXPECT_EQ(decoder.streamInfo().frameRateCode, 2);
    EXPECT_EQ(decoder.CountPictures(), 40) << name;
    // The file size is divided by 40 with integer division.
    EXPECT_EQ(decoder.bytesPerPicture(), static_cast<int64_t>(ReadBytes(File(name)).size()) / 40);
    // Counting reads the file's end; decoding afterwards still starts at the beginning.
    std::vector<int64_t> shown;
    int rc;
    // Decoding stops at rc 0, and the error must then still be 0.
    while ((rc = decoder.DecodeNextPicture()) == 1) {
      EXPECT_FALSE(decoder.pictureInfo().damaged) << name << " picture " << shown.size();
      shown.push_back(decoder.pictureInfo().displayIndex);
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(decoder.error(), 0);
    // B pictures make decode order differ from display order, so the indices are sorted before
    // being compared with 0..39.
    std::sort(shown.begin(), shown.end());
    ASSERT_EQ(shown.size(), 40u) << name;
    for (int64_t i = 0; i < 40; ++i) EXPECT_EQ(shown[static_cast<size_t>(i)], i);
  }
}

TEST_F(DecoderFiles, SecondVideoStreamOfASystemStream) {
  TempDir dir;
  const std::string path = dir / "two.mpg";
  // Stream 0xE0 is a colour bar picture, 0xE1 a flat grey one.
  ASSERT_TRUE(MakeStream(path, "testsrc2=size=176x144:rate=24[out0];color=c=gray:size=176x144:rate=24[out1]", 6,
                         "-map 0:0 -map 0:1 -c:v mpeg1video -q:v 2 -f mpeg"));
  for (int index = 0; index < 2; ++index) {
    MpegPictureDecoder decoder;
    // The third argument selects the video stream: 0 picks 0xE0 and 1 picks 0xE1.
    ASSERT_EQ(decoder.Open(path.c_str(), nullptr, index, 0, 2048, 2048), 1);
    ASSERT_EQ(decoder.DecodeNextPicture(), 1);
    test::YuvPicture p = test::TakePicture(decoder);
    // Luma spread: over 100 for colour bars, under 8 for flat grey.
    const auto [lo, hi] = std::minmax_element(p.y.begin(), p.y.end());
    if (index == 0) {
      EXPECT_GT(*hi - *lo, 100);
    } else {
      EXPECT_LT(*hi - *lo, 8);
    }
  }
}

TEST_F(DecoderFiles, SystemStreamOfBarePacketsGivesTheSamePictures) {
  // No packs, start codes cut across packets, every header variant, and
  // audio packets full of video start codes in between.
  const std::vector<uint8_t> video = ReadBytes(File("cif.m1v"));
  std::vector<uint8_t> system;
  // Appends a packet: start code and id, a big-endian 16-bit length covering header plus payload,
  // then the header and the payload. The largest payload is 1841 bytes plus 12 header bytes, well
  // under 65535.
  auto packet = [&](uint8_t id, const std::vector<uint8_t>& header, const uint8_t* payload, size_t n) {
    const size_t length = header.size() + n;
    system.insert(system.end(), {0, 0, 1, id, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    system.insert(system.end(), header.begin(), header.end());
    system.insert(system.end(), payload, payload + n);
  };
  const std::vector<std::vector<uint8_t>> headers = {
      {0x0F},                                            // nothing
      {0xFF, 0xFF, 0x21, 0, 1, 0, 1},                    // stuffing, PTS
      {0x40, 0x20, 0x31, 0, 1, 0, 1, 0x11, 0, 1, 0, 1},  // STD buffer, PTS and DTS
      {0x81, 0x80, 0x05, 0x21, 0, 1, 0, 1},              // ISO/IEC 13818-1 PES header
  };
  // Bytes in 0xC0 packets that look like sequence, picture and slice start codes. The decoder must
  // skip them as non-video.
  const std::vector<uint8_t> decoy = {0, 0, 1, 0xB3, 0x01, 0x00, 0x10, 0, 0, 1, 0x00, 0xFF, 0, 0, 1, 0x01};
  size_t at = 0;
  for (int i = 0; at < video.size(); ++i) {
    // Payload sizes cycle through 997, 1208, 1419, 1630 and 1841 bytes; the last packet takes the
    // remainder. Start codes therefore fall across packet boundaries.
    const size_t n = std::min<size_t>(video.size() - at, 997 + (i % 5) * 211);
    packet(0xE0, headers[i % headers.size()], video.data() + at, n);
    packet(0xC0, {0x0F}, decoy.data(), decoy.size());
    at += n;
  }
  // System end code.
  system.insert(system.end(), {0, 0, 1, 0xB9});
  TempDir dir;
  const std::string path = dir / "bare.mpg";
  ASSERT_TRUE(WriteBytes(path, system));

  MpegPictureDecoder fromVideo, fromSystem;
  ASSERT_EQ(fromVideo.Open(File("cif.m1v").c_str(), nullptr, 0, 0, 2048, 2048), 1);
  ASSERT_EQ(fromSystem.Open(path.c_str(), nullptr, 0, 0, 2048, 2048), 1);
  EXPECT_TRUE(fromSystem.streamInfo().systemStream);
  EXPECT_EQ(fromSystem.CountPictures(), 40);
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(fromVideo.DecodeNextPicture(), 1);
    ASSERT_EQ(fromSystem.DecodeNextPicture(), 1) << "picture " << i;
    EXPECT_FALSE(fromSystem.pictureInfo().damaged) << "picture " << i;
    // Each picture's luma must equal the picture decoded from the bare video stream.
    EXPECT_EQ(test::TakePicture(fromVideo).y, test::TakePicture(fromSystem).y) << "picture " << i;
  }
  EXPECT_EQ(fromSystem.DecodeNextPicture(), 0);
}

TEST_F(DecoderFiles, TruncatedPictureDecodesItsTopPart) {
  TempDir dir;
  std::vector<uint8_t> bytes = ReadBytes(File("cif.m1v"));
  // Cut the stream halfway into the first picture's slices.
  size_t secondPicture = 0;
  int pictures = 0;
  for (size_t i = 0; i + 4 < bytes.size(); ++i) {
    // 00 00 01 00 is a picture start code. ++pictures runs only when all four bytes match, so the
    // loop stops at the second picture header.
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0 && ++pictures == 2) {
      secondPicture = i;
      break;
    }
  }
  ASSERT_GT(secondPicture, 0u);
  // Keeps half of the bytes before the second picture.
  bytes.resize(secondPicture / 2);
  const std::string cut = dir / "cut.m1v";
  ASSERT_TRUE(WriteBytes(cut, bytes));

  MpegPictureDecoder whole, partial;
  ASSERT_EQ(whole.Open(File("cif.m1v").c_str(), nullptr, 0, 0, 2048, 2048), 1);
  ASSERT_EQ(partial.Open(cut.c_str(), nullptr, 0, 0, 2048, 2048), 1);
  ASSERT_EQ(whole.DecodeNextPicture(), 1);
  ASSERT_EQ(partial.DecodeNextPicture(), 1);
  EXPECT_TRUE(partial.pictureInfo().damaged);
  EXPECT_FALSE(whole.pictureInfo().damaged);
  const test::YuvPicture a = test::TakePicture(whole);
  const test::YuvPicture b = test::TakePicture(partial);
  // The first macroblock rows agree exactly; the missing bottom does not.
  const std::vector<uint8_t> topA(a.y.begin(), a.y.begin() + 352 * 32);
  const std::vector<uint8_t> topB(b.y.begin(), b.y.begin() + 352 * 32);
  EXPECT_EQ(topA, topB);
  EXPECT_NE(a.y, b.y);
  // The cut stream has no further picture.
  EXPECT_EQ(partial.DecodeNextPicture(), 0);
}

// Damaged input of every kind must end in codes or pictures, never in a
// crash, a hang or a read outside a buffer (run under AddressSanitizer).
void DecodeEverything(const std::string& path) {
  MpegPictureDecoder decoder;
  // A failed Open must report a negative error.
  if (decoder.Open(path.c_str(), nullptr, 0, 0, 2048, 2048) != 1) {
    EXPECT_LT(decoder.error(), 0);
    return;
  }
  // The result is ignored. The counting pass must survive the damaged input before decoding
  // starts.
  decoder.CountPictures();
  std::vector<uint8_t> out;
  // At most 64 pictures, which bounds the run time.
  for (int i = 0; i < 64; ++i) {
    const int rc = decoder.DecodeNextPicture();
    if (rc != 1) {
      // Only end of stream (0) or a read error may end decoding.
      EXPECT_TRUE(rc == 0 || rc == kDecoderReadError);
      break;
    }
    for (int format : {kFormatLuma, kFormatCb, kFormatCr, kFormatBitmap}) {
      if (format == kFormatBitmap && i > 1) continue;  // the conversion is input-independent
      // GetPicture must fill exactly the size PictureSize reported for this format.
      out.resize(decoder.PictureSize(format));
      int w, h;
      EXPECT_EQ(decoder.GetPicture(out, &w, &h, format), out.size());
    }
  }
}

TEST_F(DecoderFiles, TruncatedAtEvery97thByte) {
  TempDir dir;
  for (const char* name : {"cif.m1v", "cif.mpg"}) {
    const std::vector<uint8_t> bytes = ReadBytes(File(name));
    // The first 64 kB hold the first pictures, where a thumbnail looks.
    const size_t limit = std::min<size_t>(bytes.size(), 64 * 1024);
    const std::string path = dir / name;
    // Cuts at 0, 97, 194 and so on. The first cut is an empty file.
    for (size_t cut = 0; cut < limit; cut += 97) {
      ASSERT_TRUE(WriteBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut))));
      DecodeEverything(path);
    }
  }
}

TEST_F(DecoderFiles, RandomAndCorruptedInput) {
  TempDir dir;
  // A fixed seed keeps each corrupted file reproducible.
  std::mt19937 random(1172);
  const std::string path = dir / "bad.mpg";
  for (const char* name : {"cif.m1v", "cif.mpg"}) {
    const std::vector<uint8_t> original = ReadBytes(File(name));
    for (int round = 0; round < 40; ++round) {
      // Byte errors after the headers, denser in later rounds.
      std::vector<uint8_t> bytes(original.begin(), original.begin() + std::min<ptrdiff_t>(original.size(), 80000));
      // From 1 error in round 0 up to 1 + 39 * 4 = 157 in the last round.
      const int errors = 1 + round * 4;
      // Positions start at byte 20, so the headers stay intact.
      for (int e = 0; e < errors; ++e) bytes[20 + random() % (bytes.size() - 20)] = static_cast<uint8_t>(random());
      ASSERT_TRUE(WriteBytes(path, bytes));
      DecodeEverything(path);
    }
  }
  for (int round = 0; round < 40; ++round) {
    // Random bytes behind a valid-looking start: sequence header, then noise.
    std::vector<uint8_t> bytes = {0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
    // From 200 to 20199 noise bytes.
    const size_t length = 200 + random() % 20000;
    for (size_t i = 0; i < length; ++i) {
      // Plenty of start codes so the noise reaches the slice decoder.
      if (random() % 64 == 0) {
        // About one in 64 noise bytes is preceded by a start code.
        bytes.insert(bytes.end(), {0, 0, 1});
        const uint8_t codes[] = {0x00, 0x01, 0x02, 0x05, 0xB8, 0xB3, 0xBA, 0xE0};
        // sizeof codes is 8, one per listed code.
        bytes.push_back(codes[random() % sizeof codes]);
      }
      bytes.push_back(static_cast<uint8_t>(random()));
    }
    ASSERT_TRUE(WriteBytes(path, bytes));
    DecodeEverything(path);
  }
}

}  // namespace
}  // namespace vigilorix::codec
