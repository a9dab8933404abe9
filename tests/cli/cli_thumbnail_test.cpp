// vigilorix-cli thumbnail IN.mpg OUT.(bmp|jpg), run as a user would.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/decoder_test_support.h"

namespace vigilorix::test {
namespace {

// Every path goes through ShellQuote, so a temporary directory whose name has spaces or quotes
// still reaches the program as one argument. RunCommand hands back the exit code and the captured
// output and error text.
CommandResult Thumbnail(const std::string& in, const std::string& out) {
  return RunCommand(ShellQuote(CliPath()) + " thumbnail " + ShellQuote(in) + " " + ShellQuote(out));
}

// Reads a little-endian 32-bit field at byte offset at. The last byte is widened to uint32_t
// before the shift by 24, so a byte of 0x80 or more cannot shift into the sign bit of a promoted
// int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

class ThumbnailCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP inside SetUp skips the test body too, so no test in this fixture runs without
    // ffmpeg.
    if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    // Blue with a red bottom-left quadrant, in a system stream with sound.
    ASSERT_TRUE(MakeStream(dir_ / "in.mpg",
                           "color=c=blue:size=200x120:rate=24,drawbox=x=0:y=60:w=100:h=60:color=red:t=fill[out0];"
                           "sine=frequency=440:sample_rate=44100[out1]",
                           12, "-c:v mpeg1video -q:v 2 -c:a mp2 -shortest -f mpeg"));
  }
  // Each test gets its own directory. The fixture's in.mpg and every output the tests write live
  // in it.
  TempDir dir_;
};

TEST_F(ThumbnailCommand, WritesABitmap) {
  const std::string out = dir_ / "thumb.bmp";
  CommandResult r = Thumbnail(dir_ / "in.mpg", out);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<uint8_t> bmp = ReadBytes(out);
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp[0], 'B');
  // The BMP header fields read here are: offset 18 is the width, 22 the height, 28 the bits per
  // pixel, and 10 the offset of the pixel data.
  EXPECT_EQ(Le32(bmp, 18), 200u);
  EXPECT_EQ(Le32(bmp, 22), 120u);
  EXPECT_EQ(bmp[28], 24);
  const uint32_t pixels = Le32(bmp, 10);
  // 200 pixels × 3 bytes = 600, which is divisible by 4, so rows carry no padding. The file must
  // then be exactly the pixel offset plus 600 × 120 = 72000 bytes.
  const size_t stride = 200 * 3;  // already a multiple of 4
  ASSERT_EQ(bmp.size(), pixels + stride * 120);
  // Bottom-left red, top-left blue (blue, green, red order).
  EXPECT_GT(bmp[pixels + 2], 200);
  EXPECT_LT(bmp[pixels], 60);
  // Row 119 is the last stored row, which is the top of the picture, where the left side is blue.
  const size_t top = pixels + stride * 119;
  EXPECT_GT(bmp[top], 200);
  EXPECT_LT(bmp[top + 2], 60);
}

TEST_F(ThumbnailCommand, WritesAJpegOthersCanRead) {
  const std::string out = dir_ / "thumb.jpg";
  CommandResult r = Thumbnail(dir_ / "in.mpg", out);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<uint8_t> jpg = ReadBytes(out);
  ASSERT_GE(jpg.size(), 2u);
  EXPECT_EQ(jpg[0], 0xFF);
  EXPECT_EQ(jpg[1], 0xD8);
  // The check with ImageMagick's identify is optional. It shows that another reader gets the same
  // 200 × 120 size from the JPEG.
  if (HaveProgram("identify")) {
    CommandResult id = RunCommand("identify -format '%w %h' " + ShellQuote(out));
    EXPECT_EQ(id.out, "200 120");
  }
}

TEST_F(ThumbnailCommand, OfOurOwnRecordings) {
  // Recordings as the program makes them: a bare video stream, and a system
  // stream with sound; every picture must match ffmpeg's decode.
  ASSERT_TRUE(MakeStream(dir_ / "in.y4m", "testsrc2=size=352x288:rate=24", 30, "-pix_fmt yuv420p"));
  CommandResult wav = RunCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100 "
      "-t 2 -ac 2 -c:a pcm_s16le " +
      ShellQuote(dir_ / "in.wav"));
  ASSERT_EQ(wav.exitCode, 0) << wav.err;
  // The loop runs twice. The empty string records bare video; the second string adds the WAV as
  // sound, which gives a system stream.
  for (const std::string& extra : {std::string(), " --audio " + ShellQuote(dir_ / "in.wav")}) {
    const std::string recording = dir_ / "rec.mpg";
    CommandResult enc = RunCommand(ShellQuote(CliPath()) + " encode " + ShellQuote(dir_ / "in.y4m") + " " +
                                   ShellQuote(recording) + extra);
    ASSERT_EQ(enc.exitCode, 0) << enc.err;
    // Both decodes must yield the 24 pictures, and each of our pictures must come within 45 dB
    // PSNR of ffmpeg's picture at the same index.
    const auto reference = FfmpegPictures(recording, 352, 288, 24);
    const auto ours = OurPictures(recording, 24);
    ASSERT_EQ(reference.size(), 24u);
    ASSERT_EQ(ours.size(), 24u);
    for (size_t i = 0; i < ours.size(); ++i)
      EXPECT_GE(PicturePsnr(ours[i], reference[i]), 45.0) << "picture " << i << extra;
    CommandResult r = Thumbnail(recording, dir_ / "rec.bmp");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // 352 × 3 = 1056 is divisible by 4, so there is no row padding. The BMP is a 54-byte header
    // plus 304128 pixel bytes.
    EXPECT_EQ(ReadBytes(dir_ / "rec.bmp").size(), 54u + 352 * 288 * 3);
  }
}

TEST_F(ThumbnailCommand, RefusesBadInputAndArguments) {
  const std::string text = dir_ / "notes.mpg";
  ASSERT_TRUE(WriteText(text, "not a video\n"));
  struct Case {
    std::string args;
    int exitCode;
  };
  // Exit status 1 is expected where the input cannot be read (a text file, a missing file). Status
  // 2 is expected for a bad command line (a .png output, a missing output argument).
  const Case cases[] = {
      {ShellQuote(text) + " " + ShellQuote(dir_ / "a.bmp"), 1},
      {ShellQuote(dir_ / "missing.mpg") + " " + ShellQuote(dir_ / "a.bmp"), 1},
      {ShellQuote(dir_ / "in.mpg") + " " + ShellQuote(dir_ / "a.png"), 2},
      {ShellQuote(dir_ / "in.mpg"), 2},
  };
  for (const Case& c : cases) {
    CommandResult r = RunCommand(ShellQuote(CliPath()) + " thumbnail " + c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
    // rfind(prefix, 0) == 0 is a starts-with test. Together with the single newline, it requires a
    // one-line message carrying the program's prefix.
    EXPECT_EQ(r.err.rfind("vigilorix-cli: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // No refusal may leave a partly written output behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.bmp"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a.png"));
}

}  // namespace
}  // namespace vigilorix::test
