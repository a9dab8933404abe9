// Closed loop with ffmpeg as the independent judge: our streams must decode
// without a single message, with the right picture count, size and rate, and
// our reconstructed pictures must be what a decoder reconstructs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "codec/video/mpeg_video_encoder.h"
#include "support/test_support.h"
#include "video_test_util.h"

namespace vigilorix::codec {
namespace {

using vigilorix::test::HaveProgram;
using vigilorix::test::ReadBytes;
using vigilorix::test::RunCommand;
using vigilorix::test::ShellQuote;
using vigilorix::test::TempDir;
using vigilorix::test::WriteBytes;

// A picture size, its frame_rate_code, and the r_frame_rate text ffprobe should report for it.
struct SizeCase {
  int width, height, rateCode;
  const char* rate;
};

// Frames given: 76, so the 73 coded pictures are displays 0..72 without a gap.
constexpr int kFrames = 76;

// Decodes to raw yuv420p. The passthrough mode keeps one output picture per coded picture. If
// ffmpeg fails the result is empty, and callers catch that through their size checks.
std::vector<uint8_t> Decode(const std::string& path) {
  TempDir dir;
  const std::string out = dir / "decoded.yuv";
  auto r = RunCommand("ffmpeg -v error -y -i " + ShellQuote(path) +
                      " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + ShellQuote(out));
  if (r.exitCode != 0) return {};
  return ReadBytes(out);
}

TEST(VideoFfmpeg, StreamsDecodeCleanlyAndMatchOurReconstruction) {
  if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg not installed";
  const SizeCase cases[] = {
      {320, 240, 2, "24/1"}, {176, 120, 2, "24/1"}, {352, 288, 3, "25/1"}, {320, 240, 4, "30000/1001"}};
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " code " << c.rateCode);
    TempDir dir;
    MpegVideoEncoder encoder;
    const auto frames = test::MakeMovingContent(c.width, c.height, kFrames);
    auto r = test::Encode(encoder, frames, c.width, c.height, 1150000, c.rateCode, /*keepRecon=*/true);
    ASSERT_EQ(r.openResult, 0);
    const std::string path = dir / "video.m1v";
    ASSERT_TRUE(WriteBytes(path, r.stream));

    // With -v error and output to the null muxer, ffmpeg writes only errors, so any stderr text
    // fails the case.
    auto check = RunCommand("ffmpeg -v error -i " + ShellQuote(path) + " -f null -");
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.err, "") << "ffmpeg had something to say";

    auto probe = RunCommand(
        "ffprobe -v error -count_frames -show_entries stream=width,height,r_frame_rate,nb_read_frames"
        " -of default=noprint_wrappers=1 " +
        ShellQuote(path));
    EXPECT_NE(probe.out.find("width=" + std::to_string(c.width)), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("height=" + std::to_string(c.height)), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find(std::string("r_frame_rate=") + c.rate), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("nb_read_frames=" + std::to_string(kFrames - 3)), std::string::npos) << probe.out;

    // Our reconstruction against ffmpeg's decode, picture by picture in
    // display order: equal up to IDCT mismatch.
    const auto decoded = Decode(path);
    // A yuv420p picture is full-size luma plus two quarter-size chroma planes, so 3/2 bytes per
    // pixel.
    const size_t pictureBytes = static_cast<size_t>(c.width) * c.height * 3 / 2;
    ASSERT_EQ(decoded.size(), pictureBytes * (kFrames - 3));
    // recon pairs are not necessarily in display order. Sorting by display number lines them up
    // with ffmpeg's output, and the loop then requires the numbers to be exactly 0, 1, 2 and so
    // on.
    std::sort(r.recon.begin(), r.recon.end(), [](auto& a, auto& b) { return a.first < b.first; });
    ASSERT_EQ(r.recon.size(), static_cast<size_t>(kFrames - 3));
    for (size_t i = 0; i < r.recon.size(); ++i) {
      ASSERT_EQ(r.recon[i].first, static_cast<int>(i));
      EXPECT_GE(test::Psnr(r.recon[i].second.data(), decoded.data() + i * pictureBytes, pictureBytes), 48.0)
          << "display " << i;
    }
  }
}

// Compares the first pictures source frames with the decoded run as one block. It returns 0 when
// the decode is too short, which then fails both thresholds.
double PsnrAgainstSource(const std::vector<uint8_t>& decoded, const std::vector<test::Frame>& source, int pictures) {
  const size_t bytes = source[0].size();
  std::vector<uint8_t> src;
  for (int i = 0; i < pictures; ++i) src.insert(src.end(), source[i].begin(), source[i].end());
  if (decoded.size() < bytes * pictures) return 0;
  return test::Psnr(decoded.data(), src.data(), bytes * pictures);
}

// Quality at 1.15 Mbit/s against ffmpeg's MPEG-1 encoder held to the same
// +-3 full-pel search and a constant rate.
TEST(VideoFfmpeg, QualityWithinOneDecibelOfFfmpegEncoder) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  TempDir dir;
  // 121 frames at 24 per second; 118 pictures are coded.
  constexpr int kW = 320, kH = 240, kN = 121;  // 5 s
  const auto frames = test::MakeMovingContent(kW, kH, kN);
  MpegVideoEncoder encoder;
  auto r = test::Encode(encoder, frames, kW, kH);
  ASSERT_EQ(r.openResult, 0);
  const std::string ours = dir / "ours.m1v", raw = dir / "source.yuv", theirs = dir / "theirs.m1v";
  ASSERT_TRUE(WriteBytes(ours, r.stream));
  std::vector<uint8_t> all;
  for (const auto& f : frames) all.insert(all.end(), f.begin(), f.end());
  ASSERT_TRUE(WriteBytes(raw, all));
  // ffmpeg is held to 12-picture GOPs with 2 B pictures, a small search range, scene-change
  // detection made unreachable by a huge -sc_threshold, and equal minimum and maximum rate with a
  // 327680-bit buffer.
  auto enc = RunCommand("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 320x240 -r 24 -i " + ShellQuote(raw) +
                        " -threads 1 -c:v mpeg1video -b:v 1150000 -g 12 -bf 2 -motion_est epzs -me_range 6"
                        " -dia_size 1027 -sc_threshold 1000000000 -minrate 1150000 -maxrate 1150000"
                        " -bufsize 327680 " +
                        ShellQuote(theirs));
  ASSERT_EQ(enc.exitCode, 0) << enc.err;
  const int pictures = kN - 3;
  const double ourPsnr = PsnrAgainstSource(Decode(ours), frames, pictures);
  const double theirPsnr = PsnrAgainstSource(Decode(theirs), frames, pictures);
  // Prints both figures so the margin shows in the test log even when the test passes.
  std::printf("PSNR ours %.2f dB, ffmpeg %.2f dB\n", ourPsnr, theirPsnr);
  // Our PSNR may be at most 1 dB below ffmpeg's and must exceed 30 dB.
  EXPECT_GE(ourPsnr, theirPsnr - 1.0);
  EXPECT_GT(ourPsnr, 30.0);
}

}  // namespace
}  // namespace vigilorix::codec
