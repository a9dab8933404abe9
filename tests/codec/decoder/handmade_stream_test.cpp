// Streams written bit by bit for syntax no encoder at hand produces: D
// pictures and full-pel motion vectors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/decoder_test_support.h"
#include "codec/decoder/mpeg_picture_decoder.h"

namespace vigilorix::codec {
namespace {

class BitWriter {
 public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) PutBit((value >> i) & 1);
  }
  void Put(const char* code) {
    for (; *code; ++code)
      if (*code != ' ') PutBit(*code == '1');
  }
  void StartCode(uint8_t code) {
    while (used_ != 0) PutBit(0);
    bytes_.insert(bytes_.end(), {0, 0, 1, code});
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void PutBit(bool bit) {
    if (used_ == 0) bytes_.push_back(0);
    if (bit) bytes_.back() |= static_cast<uint8_t>(0x80 >> used_);
    used_ = (used_ + 1) & 7;
  }
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

// dct_dc_size and dct_dc_differential (Tables B.5a, B.5b).
void PutDc(BitWriter& w, int differential, bool luminance) {
  static const char* kLuma[] = {"100", "00", "01", "101", "110", "1110", "11110", "111110", "1111110"};
  static const char* kChroma[] = {"00", "01", "10", "110", "1110", "11110", "111110", "1111110", "11111110"};
  int size = 0;
  while ((1 << size) <= std::abs(differential)) ++size;
  w.Put(luminance ? kLuma[size] : kChroma[size]);
  if (size > 0) w.Put(static_cast<uint32_t>(differential >= 0 ? differential : differential + (1 << size) - 1), size);
}

void PutSequenceAndGop(BitWriter& w, int width, int height) {
  w.StartCode(0xB3);
  w.Put(width, 12);    // horizontal_size
  w.Put(height, 12);   // vertical_size
  w.Put(1, 4);         // pel_aspect_ratio
  w.Put(2, 4);         // picture_rate: 24
  w.Put(0x3FFFF, 18);  // bit_rate: variable
  w.Put(1, 1);         // marker_bit
  w.Put(20, 10);       // vbv_buffer_size
  w.Put(0, 1);         // constrained_parameters_flag
  w.Put(0, 1);         // load_intra_quantizer_matrix
  w.Put(0, 1);         // load_non_intra_quantizer_matrix
  w.StartCode(0xB8);
  w.Put(0, 1);  // drop_frame_flag
  w.Put(0, 5);  // hours
  w.Put(0, 6);  // minutes
  w.Put(1, 1);  // marker_bit
  w.Put(0, 6);  // seconds
  w.Put(0, 6);  // pictures
  w.Put(1, 1);  // closed_gop
  w.Put(0, 1);  // broken_link
}

void PutPictureHeader(BitWriter& w, int temporalReference, int type, bool fullPel = false) {
  w.StartCode(0x00);
  w.Put(temporalReference, 10);  // temporal_reference
  w.Put(type, 3);                // picture_coding_type
  w.Put(0xFFFF, 16);             // vbv_delay
  if (type == 2) {
    w.Put(fullPel, 1);  // full_pel_forward_vector
    w.Put(1, 3);        // forward_f_code
  }
  w.Put(0, 1);  // extra_bit_picture
}

void PutSliceHeader(BitWriter& w, int row, int quantizer) {
  w.StartCode(static_cast<uint8_t>(row));
  w.Put(quantizer, 5);  // quantizer_scale
  w.Put(0, 1);          // extra_bit_slice
}

std::string Write(const test::TempDir& dir, const BitWriter& w, const std::string& name) {
  const std::string path = dir / name;
  std::vector<uint8_t> bytes = w.bytes();
  bytes.insert(bytes.end(), {0, 0, 1, 0xB7});  // sequence_end_code (written unaligned-safe)
  EXPECT_TRUE(test::WriteBytes(path, bytes));
  return path;
}

TEST(HandmadeStreams, DcOnlyPicture) {
  // One 16 x 16 D picture: DC differentials of every size class and sign.
  BitWriter w;
  PutSequenceAndGop(w, 16, 16);
  PutPictureHeader(w, 0, 4);
  PutSliceHeader(w, 1, 8);
  w.Put("1");                             // macroblock_address_increment 1
  w.Put("1");                             // macroblock_type: intra
  const int luma[4] = {+10, -20, 0, +1};  // 138, 118, 118, 119
  for (int d : luma) PutDc(w, d, true);
  PutDc(w, +50, false);   // Cb 178
  PutDc(w, -128, false);  // Cr 0
  w.Put("1");             // end_of_macroblock
  test::TempDir dir;
  const std::string path = Write(dir, w, "d.mpg");

  MpegPictureDecoder decoder;
  ASSERT_EQ(decoder.Open(path.c_str(), nullptr, 0, 0, 2048, 2048), 1);
  ASSERT_EQ(decoder.DecodeNextPicture(), 1);
  EXPECT_EQ(decoder.pictureInfo().codingType, 4);
  EXPECT_FALSE(decoder.pictureInfo().damaged);
  const test::YuvPicture p = test::TakePicture(decoder);
  ASSERT_EQ(p.y.size(), 256u);
  const int expected[4] = {138, 118, 118, 119};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(p.y[y * 16 + x], expected[(y / 8) * 2 + x / 8]) << x << "," << y;
  EXPECT_EQ(p.cb, std::vector<uint8_t>(64, 178));
  EXPECT_EQ(p.cr, std::vector<uint8_t>(64, 0));
}

// motion_code for f_code 1 (Table B.4): a magnitude's code and the sign bit.
void PutMotion(BitWriter& w, int delta) {
  static const char* kCodes[] = {"1",        "01",       "001",         "0001",        "0000 11",    "0000 101",
                                 "0000 100", "0000 011", "0000 0101 1", "0000 0101 0", "0000 0100 1"};
  w.Put(kCodes[std::abs(delta)]);
  if (delta != 0) w.Put(delta < 0 ? 1 : 0, 1);
}

TEST(HandmadeStreams, FullPelVectorsMatchFfmpeg) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  // A 32 x 32 I picture of 8 x 8 squares in many greys (DC only), then a P
  // picture whose four macroblocks copy it with full-pel vectors: chroma
  // then lands on half-pel positions.
  BitWriter w;
  PutSequenceAndGop(w, 32, 32);
  PutPictureHeader(w, 0, 1);
  for (int row = 1; row <= 2; ++row) {
    PutSliceHeader(w, row, 8);
    int differential = row * 3;
    for (int mb = 0; mb < 2; ++mb) {
      w.Put("1");  // macroblock_address_increment
      w.Put("1");  // macroblock_type: intra
      for (int b = 0; b < 6; ++b) {
        // Alternating steps, so neighbouring squares differ.
        differential = -differential + (b % 2 ? 3 : -2);
        PutDc(w, differential, b < 4);
        w.Put("10");  // end_of_block
      }
    }
  }
  PutPictureHeader(w, 1, 2, /*fullPel=*/true);
  // Vectors (3, 5), (-2, 1) in the first row, (2, -3), (-5, -7) in the
  // second: the differences from the slice's predictor are coded.
  const int vectors[2][2][2] = {{{3, 5}, {-2, 1}}, {{2, -3}, {-5, -7}}};
  for (int row = 0; row < 2; ++row) {
    PutSliceHeader(w, row + 1, 8);
    int px = 0, py = 0;
    for (int mb = 0; mb < 2; ++mb) {
      w.Put("1");    // macroblock_address_increment
      w.Put("001");  // macroblock_type: motion compensated, not coded
      PutMotion(w, vectors[row][mb][0] - px);
      PutMotion(w, vectors[row][mb][1] - py);
      px = vectors[row][mb][0];
      py = vectors[row][mb][1];
    }
  }
  test::TempDir dir;
  const std::string path = Write(dir, w, "fullpel.m1v");

  const auto reference = test::FfmpegPictures(path, 32, 32, 2);
  const auto ours = test::OurPictures(path, 2);
  ASSERT_EQ(reference.size(), 2u);
  ASSERT_EQ(ours.size(), 2u);
  EXPECT_EQ(ours[0].y, reference[0].y);
  // Same prediction arithmetic, no residual: the copies agree exactly.
  EXPECT_EQ(ours[1].y, reference[1].y);
  EXPECT_EQ(ours[1].cb, reference[1].cb);
  EXPECT_EQ(ours[1].cr, reference[1].cr);
  EXPECT_NE(ours[1].y, ours[0].y);
}

}  // namespace
}  // namespace vigilorix::codec
