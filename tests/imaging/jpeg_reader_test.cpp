// The JPEG reader on files made by other programs at test time, and on
// broken input.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "imaging/still_image.h"
#include "support/imaging_test_support.h"

namespace vigilorix::imaging {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using test::RunCommand;
using test::ShellQuote;
using test::TempDir;

size_t DistinctColours(const StillImage& image) {
  std::set<uint32_t> colours;
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* row = image.Row(y);
    for (int x = 0; x < image.width(); ++x)
      colours.insert(row[x * 3] | row[x * 3 + 1] << 8 | uint32_t{row[x * 3 + 2]} << 16);
  }
  return colours.size();
}

// Encoded by cjpeg or ImageMagick from the test scene.
struct ForeignJpeg {
  const char* name;
  const char* command;  // {in} and {out} are replaced
  bool grey;
};

const ForeignJpeg kForeign[] = {
    {"baseline", "cjpeg -quality 85 {in} > {out}", false},
    {"progressive", "cjpeg -progressive {in} > {out}", false},
    {"greyscale", "cjpeg -grayscale {in} > {out}", true},
    {"444", "cjpeg -sample 1x1 -optimize {in} > {out}", false},
    {"restart-arithmetic", "cjpeg -restart 1 -arithmetic {in} > {out}", false},
    {"magick-422-interlaced", "convert {in} -sampling-factor 2x1 -interlace JPEG -quality 80 {out}", false},
    {"magick-grey-progressive", "convert {in} -colorspace Gray -interlace JPEG {out}", true},
};

std::string Fill(std::string command, const std::string& in, const std::string& out) {
  command.replace(command.find("{in}"), 4, ShellQuote(in));
  command.replace(command.find("{out}"), 5, ShellQuote(out));
  return command;
}

class JpegReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("cjpeg") || !test::HaveProgram("djpeg") || !HaveImageMagick())
      GTEST_SKIP() << "cjpeg, djpeg and ImageMagick are needed";
    ASSERT_TRUE(WritePpm(dir_ / "scene.ppm", MakeScene(kWidth, kHeight)));
  }

  std::string MakeJpeg(const ForeignJpeg& kind) {
    const std::string out = dir_ / (std::string(kind.name) + ".jpg");
    test::CommandResult r = RunCommand(Fill(kind.command, dir_ / "scene.ppm", out));
    EXPECT_EQ(r.exitCode, 0) << kind.command << ": " << r.err;
    return out;
  }

  static constexpr int kWidth = 67;  // not a multiple of 8 or 16
  static constexpr int kHeight = 45;
  TempDir dir_;
};

TEST_F(JpegReaderTest, OtherProgramsJpegsLoadAsTheirDecodersSeeThem) {
  for (const ForeignJpeg& kind : kForeign) {
    SCOPED_TRACE(kind.name);
    const std::string jpeg = MakeJpeg(kind);
    StillImage image;
    std::string why;
    ASSERT_TRUE(image.LoadJpeg(jpeg, &why)) << why;
    EXPECT_EQ(image.width(), kWidth);
    EXPECT_EQ(image.height(), kHeight);
    EXPECT_EQ(image.bits(), kind.grey ? 8 : 24);
    const std::string ours = dir_ / (std::string(kind.name) + ".bmp");
    if (kind.grey) {
      ASSERT_TRUE(image.MakePalette());
      ASSERT_TRUE(image.Save(ours));
      // Grey pictures are not quantised: exactly what djpeg decodes.
      ASSERT_EQ(RunCommand("djpeg -pnm " + ShellQuote(jpeg) + " > " + ShellQuote(dir_ / "ref.pgm")).exitCode, 0);
      EXPECT_EQ(DifferentPixels(ours, dir_ / "ref.pgm"), 0);
    } else {
      EXPECT_LE(DistinctColours(image), 128u);
      ASSERT_TRUE(image.Save(ours));
      // The same library asked the same way (128 colours, two passes,
      // Floyd-Steinberg) gives the same pixels: checks the colour-map
      // expansion and the row order exactly.
      ASSERT_EQ(
          RunCommand("djpeg -colors 128 -bmp " + ShellQuote(jpeg) + " > " + ShellQuote(dir_ / "ref.bmp")).exitCode, 0);
      EXPECT_EQ(DifferentPixels(ours, dir_ / "ref.bmp"), 0);
    }
    // And close to ImageMagick's own full-colour decode of the file.
    EXPECT_GT(Psnr(ours, jpeg), 24.0);
  }
}

TEST_F(JpegReaderTest, ColourJpegSavedAgainHasAtMost128Colours) {
  const std::string jpeg = MakeJpeg(kForeign[0]);
  StillImage image;
  ASSERT_TRUE(image.LoadJpeg(jpeg));
  ASSERT_TRUE(image.Save(dir_ / "again.bmp"));
  const int colours = std::stoi(Identify(dir_ / "again.bmp", "%k"));
  EXPECT_LE(colours, 128);
  EXPECT_GT(colours, 16);  // quantised, not flattened
  // Saved as JPEG and read again, the picture still loads as 128 colours.
  ASSERT_TRUE(image.Save(dir_ / "again.jpg"));
  StillImage again;
  ASSERT_TRUE(again.LoadJpeg(dir_ / "again.jpg"));
  EXPECT_LE(DistinctColours(again), 128u);
  EXPECT_GT(Psnr(dir_ / "again.jpg", dir_ / "again.bmp"), 25.0);  // dither noise is what JPEG drops
}

// A loaded picture that a failed load must leave untouched.
StillImage Sentinel() {
  StillImage image;
  image.Create(5, 3, 24);
  image.Row(1)[4] = 99;
  return image;
}

void ExpectSentinel(const StillImage& image) {
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(image.width(), 5);
  EXPECT_EQ(image.height(), 3);
  EXPECT_EQ(image.bits(), 24);
  EXPECT_EQ(image.Row(1)[4], 99);
}

TEST_F(JpegReaderTest, TruncatedJpegsFailAndLeaveTheImageAlone) {
  for (const ForeignJpeg& kind : {kForeign[0], kForeign[1], kForeign[2]}) {
    const std::vector<uint8_t> whole = test::ReadBytes(MakeJpeg(kind));
    ASSERT_GT(whole.size(), 500u);
    for (size_t keep : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{20}, size_t{200}, whole.size() / 3,
                        whole.size() / 2, whole.size() - 100, whole.size() - 2, whole.size() - 1}) {
      SCOPED_TRACE(std::string(kind.name) + " cut to " + std::to_string(keep));
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(keep));
      StillImage image = Sentinel();
      std::string why;
      EXPECT_FALSE(image.LoadJpegMemory(cut, &why));
      EXPECT_FALSE(why.empty());
      ExpectSentinel(image);
      // The file path goes through the same decoder with the stdio source.
      ASSERT_TRUE(test::WriteBytes(dir_ / "cut.jpg", cut));
      EXPECT_FALSE(image.LoadJpeg(dir_ / "cut.jpg"));
      ExpectSentinel(image);
    }
  }
}

// Stray bytes between two segments draw a libjpeg warning but leave the
// picture whole: it loads exactly as the clean file does.
TEST_F(JpegReaderTest, StrayBytesBeforeAMarkerStillLoad) {
  const std::vector<uint8_t> clean = test::ReadBytes(MakeJpeg(kForeign[0]));
  ASSERT_GT(clean.size(), 500u);
  // The second marker: the first segment after SOI ends there.
  const size_t second = 4 + (size_t{clean[4]} << 8 | clean[5]);
  ASSERT_EQ(clean[second], 0xFF);
  std::vector<uint8_t> stray = clean;
  stray.insert(stray.begin() + static_cast<long>(second), {'a', 'b', 'c'});
  StillImage expected, got;
  std::string why;
  ASSERT_TRUE(expected.LoadJpegMemory(clean, &why)) << why;
  ASSERT_TRUE(got.LoadJpegMemory(stray, &why)) << why;
  ASSERT_EQ(got.width(), expected.width());
  ASSERT_EQ(got.height(), expected.height());
  for (int y = 0; y < got.height(); ++y)
    ASSERT_EQ(std::memcmp(got.Row(y), expected.Row(y), static_cast<size_t>(got.width()) * 3), 0) << y;
}

TEST_F(JpegReaderTest, RandomAndDamagedBytesNeverCrash) {
  std::mt19937 random(2024);
  // Pure noise is never a JPEG.
  for (int i = 0; i < 50; ++i) {
    std::vector<uint8_t> noise(1 + random() % 4000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    StillImage image = Sentinel();
    EXPECT_FALSE(image.LoadJpegMemory(noise));
    ExpectSentinel(image);
  }
  // A real header with damage behind it: whatever the outcome, a loaded
  // picture has the declared size, a failed one changes nothing.
  const std::vector<uint8_t> whole = test::ReadBytes(MakeJpeg(kForeign[1]));
  int failures = 0;
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> damaged = whole;
    const int flips = 1 + static_cast<int>(random() % 8);
    for (int f = 0; f < flips; ++f) damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
    StillImage image = Sentinel();
    if (image.LoadJpegMemory(damaged)) {
      EXPECT_GT(image.width(), 0);
      EXPECT_GT(image.height(), 0);
    } else {
      ExpectSentinel(image);
      ++failures;
    }
  }
  EXPECT_GT(failures, 0);
}

TEST_F(JpegReaderTest, ForgedHugeDimensionsAreRefusedBeforeAllocating) {
  std::vector<uint8_t> jpeg = test::ReadBytes(MakeJpeg(kForeign[0]));
  size_t sof = 0;
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  }
  ASSERT_NE(sof, 0u);
  // SOF0: length(2) precision(1) height(2) width(2), big-endian.
  jpeg[sof + 5] = 0xFD;
  jpeg[sof + 6] = 0xE8;  // 65000
  jpeg[sof + 7] = 0xFD;
  jpeg[sof + 8] = 0xE8;
  StillImage image = Sentinel();
  std::string why;
  EXPECT_FALSE(image.LoadJpegMemory(jpeg, &why));
  EXPECT_NE(why.find("too large"), std::string::npos) << why;
  ExpectSentinel(image);
}

TEST_F(JpegReaderTest, MissingAndUnreadableFilesFail) {
  StillImage image = Sentinel();
  std::string why;
  EXPECT_FALSE(image.LoadJpeg(dir_ / "absent.jpg", &why));
  EXPECT_NE(why.find("No such file"), std::string::npos) << why;
  EXPECT_FALSE(image.LoadJpeg(dir_.path().string(), &why));  // a directory
  ASSERT_TRUE(test::WriteBytes(dir_ / "empty.jpg", {}));
  EXPECT_FALSE(image.LoadJpeg(dir_ / "empty.jpg", &why));
  EXPECT_FALSE(image.LoadJpegMemory({}, &why));
  ExpectSentinel(image);
}

class MapResources : public ResourceSource {
 public:
  std::optional<std::vector<uint8_t>> FindRawData(int id) const override {
    auto it = data.find(id);
    if (it == data.end()) return std::nullopt;
    return it->second;
  }
  std::map<int, std::vector<uint8_t>> data;
};

TEST_F(JpegReaderTest, ResourcesDecodeFromMemoryWithoutTemporaryFiles) {
  MapResources resources;
  resources.data[131] = test::ReadBytes(MakeJpeg(kForeign[0]));
  resources.data[132] = std::vector<uint8_t>(resources.data[131].begin(), resources.data[131].begin() + 500);

  // Run in a directory that holds a user's "jpeg.jpg": it must survive.
  TempDir work;
  ASSERT_TRUE(test::WriteText(work / "jpeg.jpg", "the user's own file"));
  const fs::path before = fs::current_path();
  fs::current_path(work.path());
  StillImage image;
  std::string why;
  const bool loaded = image.LoadJpegResource(resources, 131, &why);
  StillImage other = Sentinel();
  const bool loadedCut = other.LoadJpegResource(resources, 132);
  const bool loadedMissing = other.LoadJpegResource(resources, 999, &why);
  fs::current_path(before);

  EXPECT_TRUE(loaded);
  EXPECT_EQ(image.width(), kWidth);
  EXPECT_EQ(image.bits(), 24);
  EXPECT_FALSE(loadedCut);
  EXPECT_FALSE(loadedMissing);
  EXPECT_NE(why.find("999"), std::string::npos) << why;
  ExpectSentinel(other);
  EXPECT_EQ(test::ReadText(work / "jpeg.jpg"), "the user's own file");
  EXPECT_EQ(std::distance(fs::directory_iterator(work.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace vigilorix::imaging
