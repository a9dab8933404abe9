// vigilorix-cli image, run as a user would.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/imaging_test_support.h"

namespace vigilorix::imaging {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

// Runs the image subcommand; the argument string goes to the shell unquoted, so callers quote each
// path.
test::CommandResult Cli(const std::string& args) { return RunCommand(ShellQuote(test::CliPath()) + " image " + args); }

// Fixture: one 99x61 scene, saved as PPM and compressed by cjpeg into a colour JPEG and a
// grayscale JPEG.
class CliImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("cjpeg") || !HaveImageMagick()) GTEST_SKIP() << "cjpeg and ImageMagick are needed";
    ASSERT_TRUE(WritePpm(dir_ / "scene.ppm", MakeScene(99, 61)));
    ASSERT_EQ(RunCommand("cjpeg " + ShellQuote(dir_ / "scene.ppm") + " > " + ShellQuote(colour_)).exitCode, 0);
    ASSERT_EQ(RunCommand("cjpeg -grayscale " + ShellQuote(dir_ / "scene.ppm") + " > " + ShellQuote(grey_)).exitCode, 0);
  }
  TempDir dir_;
  // These initialisers use dir_, which works only because dir_ is declared first and members are
  // initialised in declaration order.
  std::string colour_ = dir_ / "colour.jpg";
  std::string grey_ = dir_ / "grey.jpg";
};

TEST_F(CliImageTest, ConvertsByTheOutputsExtension) {
  const struct {
    std::string in, out, format;
  } cases[] = {
      {colour_, "c.bmp", "BMP3 99x61"}, {colour_, "c.jpg", "JPEG 99x61"}, {grey_, "g.bmp", "BMP3 99x61"},
      {grey_, "g.gif", "GIF 99x61"},    {grey_, "g.jpg", "JPEG 99x61"},
  };
  for (const auto& c : cases) {
    test::CommandResult r = Cli(ShellQuote(c.in) + " " + ShellQuote(dir_ / c.out));
    EXPECT_EQ(r.exitCode, 0) << c.out << ": " << r.err;
    EXPECT_EQ(Identify(dir_ / c.out, "%m %wx%h"), c.format);
    // Each converted picture must stay above 24 dB PSNR against the JPEG it came from.
    EXPECT_GT(Psnr(dir_ / c.out, c.in), 24.0) << c.out;
  }
  // Grey survives to GIF untouched.
  EXPECT_EQ(DifferentPixels(dir_ / "g.gif", dir_ / "g.bmp"), 0);
  // %k is ImageMagick's count of distinct colours; the colour BMP may hold at most 128.
  EXPECT_LE(std::stoi(Identify(dir_ / "c.bmp", "%k")), 128);
}

TEST_F(CliImageTest, FailuresAreOneLineAndLeaveNoFile) {
  const std::string truncated = dir_ / "truncated.jpg";
  std::vector<uint8_t> bytes = test::ReadBytes(colour_);
  // Half of a valid JPEG, to get a decoder error partway through.
  bytes.resize(bytes.size() / 2);
  ASSERT_TRUE(test::WriteBytes(truncated, bytes));
  const struct {
    std::string args;
    int exitCode;
    std::string message;
    std::string output;
  } cases[] = {
      {ShellQuote(colour_) + " " + ShellQuote(dir_ / "c.gif"), 1, "24-bit picture cannot be saved as GIF", "c.gif"},
      {ShellQuote(truncated) + " " + ShellQuote(dir_ / "t.bmp"), 1, "Premature end of JPEG file", "t.bmp"},
      {ShellQuote(dir_ / "absent.jpg") + " " + ShellQuote(dir_ / "a.bmp"), 1, "No such file", "a.bmp"},
      {ShellQuote(dir_ / "scene.ppm") + " " + ShellQuote(dir_ / "p.bmp"), 1, "Not a JPEG file", "p.bmp"},
      {ShellQuote(colour_) + " " + ShellQuote(dir_ / "x.tif"), 1, "TIFF", "x.tif"},
      {ShellQuote(colour_) + " " + ShellQuote(dir_ / "x.png"), 2, ".bmp, .gif or .jpg", "x.png"},
      {ShellQuote(colour_), 2, "usage", ""},
      {ShellQuote(colour_) + " " + ShellQuote(dir_ / "no-dir/c.jpg"), 1, "No such file", ""},
  };
  for (const auto& c : cases) {
    test::CommandResult r = Cli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
    EXPECT_EQ(r.err.rfind("vigilorix-cli: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The only newline must be the last character. An empty err would also pass here, since both
    // sides are npos, but the prefix check above fails for it.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    // The usage case has no output to check, and the no-dir case has no name that could exist at
    // the top level.
    if (!c.output.empty()) {
      EXPECT_FALSE(fs::exists(dir_ / c.output)) << c.output;
    }
  }
}

}  // namespace
}  // namespace vigilorix::imaging
