/*
 * Checks the MPEG-1 picture decoder against ffmpeg. Each parameterised case has ffmpeg build a
 * short stream from lavfi test sources, then decodes its first ten pictures both with ffmpeg and
 * with our decoder and compares them. The StreamCase table sets the picture size, container,
 * encoder options, an optional audio track and an optional extra filter, and the suite names each
 * instance after its case. Every picture must come back at the requested size and reach kMinPsnr
 * against ffmpeg's picture with the same index.
 */
#include "codec/decoder/mpeg_picture_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/decoder_test_support.h"

namespace vigilorix::codec {
namespace {

using test::FfmpegPictures;
using test::MakeStream;
using test::OurPictures;
using test::PicturePsnr;
using test::TempDir;

// Lowest PSNR in dB that each of our pictures may have against ffmpeg's decode of the same stream.
constexpr double kMinPsnr = 45.0;

// An intra matrix unlike the default, to show the stream's own is used.
const char* kIntraMatrix =
    "8,10,12,14,16,18,20,22,10,12,14,16,18,20,22,24,12,14,16,18,20,22,24,26,14,16,18,20,22,24,26,28,"
    "16,18,20,22,24,26,28,30,18,20,22,24,26,28,30,32,20,22,24,26,28,30,32,34,22,24,26,28,30,32,34,36";
// Non-intra matrix, passed to ffmpeg through -inter_matrix by the inter_matrix_fine_quant case.
const char* kInterMatrix =
    "16,17,18,19,20,21,22,23,17,18,19,20,21,22,23,24,18,19,20,21,22,23,24,25,19,20,21,22,23,24,25,26,"
    "20,21,22,23,24,25,26,27,21,22,23,24,25,26,27,28,22,23,24,25,26,27,28,29,23,24,25,26,27,28,29,30";

// One generated stream: its test name, picture size, output file name, ffmpeg options appended
// after -c:v mpeg1video, whether a sine audio input is muxed in, and a filter chained after
// testsrc2.
struct StreamCase {
  const char* name;
  int width;
  int height;
  const char* file;     // extension picks the container
  std::string options;  // ffmpeg output options
  bool withAudio;
  const char* filter;  // extra video filter, "" for none
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class DecoderMatchesFfmpeg : public ::testing::TestWithParam<StreamCase> {};

// Without the ffmpeg program the case is skipped rather than failed.
TEST_P(DecoderMatchesFfmpeg, FirstTenPictures) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  const StreamCase& c = GetParam();
  TempDir dir;
  const std::string path = dir / c.file;
  // Builds the lavfi graph, e.g. testsrc2=size=176x144:rate=24 for qcif_ibp, with the case's
  // filter appended after a comma.
  std::string source =
      std::string("testsrc2=size=") + std::to_string(c.width) + "x" + std::to_string(c.height) + ":rate=24";
  // *c.filter tests the first character, so an empty filter string adds nothing.
  if (*c.filter) source += std::string(",") + c.filter;
  std::string options = std::string("-c:v mpeg1video ") + c.options;
  if (c.withAudio) {
    // A second lavfi input for the sound; the audio packets must be skipped.
    source += "[out0];sine=frequency=440:sample_rate=44100[out1]";
    // -shortest ends the output with the shorter input, so the sine source does not lengthen the
    // file.
    options += " -c:a mp2 -b:a 224k -shortest";
  }
  std::string why;
  // why receives MakeStream's failure text, so the assertion message explains a failed build.
  ASSERT_TRUE(MakeStream(path, source, 24, options, &why)) << why;

  // Both counts are asserted before the loop, so a short decode fails here instead of indexing
  // past the end of either vector.
  const auto reference = FfmpegPictures(path, c.width, c.height, 10);
  const auto ours = OurPictures(path, 10);
  ASSERT_EQ(reference.size(), 10u);
  ASSERT_EQ(ours.size(), 10u);
  for (size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(ours[i].width, c.width);
    EXPECT_EQ(ours[i].height, c.height);
    // Pictures are paired by index, so both decoders must deliver them in the same order.
    EXPECT_GE(PicturePsnr(ours[i], reference[i]), kMinPsnr) << "picture " << i;
  }
}

// Elementary streams with and without B pictures, a size that is not a multiple of 16, system and
// program stream containers with audio or small packets, custom matrices, very coarse
// quantisation, and a scrolling source with a wide search range.
const std::vector<StreamCase> kStreams = {
    {"qcif_ibp", 176, 144, "a.m1v", "-b:v 300k -g 12 -bf 2", false, ""},
    {"qvga_ip", 320, 240, "a.m1v", "-b:v 1150k -g 12 -bf 0", false, ""},
    {"cif_ibp", 352, 288, "a.m1v", "-b:v 1150k -g 12 -bf 2", false, ""},
    {"odd_size", 200, 120, "a.m1v", "-b:v 500k -g 12 -bf 2", false, ""},
    {"system_with_sound", 352, 288, "a.mpg", "-b:v 1150k -g 12 -bf 2 -f mpeg", true, ""},
    {"system_small_packets", 176, 144, "a.mpg", "-b:v 300k -g 12 -bf 2 -f mpeg -packetsize 512", false, ""},
    {"program_stream_packs", 320, 240, "a.vob", "-b:v 1150k -g 12 -bf 2 -f vob", true, ""},
    {"intra_matrix", 320, 240, "a.m1v", std::string("-q:v 2 -g 12 -bf 3 -intra_matrix ") + kIntraMatrix, false, ""},
    {"inter_matrix_fine_quant", 352, 288, "a.m1v",
     std::string("-q:v 1 -qmin 1 -g 12 -bf 2 -inter_matrix ") + kInterMatrix, false, ""},
    {"coarse_quant_skips", 352, 288, "a.m1v", "-q:v 31 -g 100 -bf 2", false, ""},
    {"large_vectors", 720, 576, "a.m1v", "-b:v 4000k -g 12 -bf 2 -me_range 256", false, "scroll=h=0.05:v=0.03"},
};

// The name generator uses StreamCase::name, so every name must be unique and consist only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, DecoderMatchesFfmpeg, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vigilorix::codec
