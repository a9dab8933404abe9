// StillImage's block layout and the three writers, each file read back by
// ImageMagick as the independent reader.
#include "imaging/still_image.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <filesystem>
#include <random>

#include "support/imaging_test_support.h"

namespace vigilorix::imaging {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using test::TempDir;

// Reads four bytes as a little-endian value. The top byte is widened to uint32_t before the 24-bit
// shift so that it cannot shift into the sign bit of int. For example, bytes 28 00 00 00 give 40.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Checks the in-memory block: a 40-byte header with fields at the BMP info-header offsets, then
// the colour table at four bytes per entry, then the pixel rows.
TEST(StillImageLayout, HeaderStrideAndColourTable) {
  struct Case {
    int width, height, bits;
    size_t stride;
    int colours;
  };
  // Stride is width times bits, rounded up to a multiple of 4 bytes. For example, 5 px at 8 bits
  // is 5 bytes, padded to 8, and 9 px at 4 bits is 36 bits, or 5 bytes, padded to 8. The colour
  // count is 2^bits up to 8 bits and 0 at 24.
  const Case cases[] = {
      {3, 2, 24, 12, 0},  // 9 bytes of pixels, 3 of padding
      {4, 1, 24, 12, 0},  //
      {5, 3, 8, 8, 256},  //
      {1, 1, 8, 4, 256},  //
      {33, 2, 1, 8, 2},   // 33 bits round up to two 32-bit words
      {9, 4, 4, 8, 16},   //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "x" + std::to_string(c.bits));
    StillImage image;
    ASSERT_TRUE(image.Create(c.width, c.height, c.bits));
    EXPECT_EQ(image.stride(), c.stride);
    EXPECT_EQ(image.colourCount(), c.colours);
    const uint8_t* h = image.block();
    EXPECT_EQ(Le32(h + 0), 40u);
    EXPECT_EQ(static_cast<int>(Le32(h + 4)), c.width);
    EXPECT_EQ(static_cast<int>(Le32(h + 8)), c.height);
    EXPECT_EQ(Le16(h + 12), 1);
    EXPECT_EQ(Le16(h + 14), c.bits);
    EXPECT_EQ(Le32(h + 16), 0u);
    EXPECT_EQ(Le32(h + 20), c.stride * c.height);
    // The colours-used field is set only for 8-bit images. 1- and 4-bit images leave it 0 even
    // though their tables hold 2 and 16 entries.
    EXPECT_EQ(Le32(h + 32), c.bits == 8 ? 256u : 0u);
    // The total is header, then table, then rows. For 5x3 at 8 bits that is 40 + 256*4 + 8*3 =
    // 1088 bytes, and for 3x2 at 24 bits it is 40 + 0 + 12*2 = 64.
    EXPECT_EQ(image.blockSize(), 40 + static_cast<size_t>(c.colours) * 4 + c.stride * c.height);
    EXPECT_EQ(image.pixels(), image.block() + 40 + c.colours * 4);
    // Rows are bottom-up: the top row is the last one in the block.
    EXPECT_EQ(image.Row(0), image.pixels() + (c.height - 1) * c.stride);
    EXPECT_EQ(image.Row(c.height - 1), image.pixels());
    // The default 8-bit table is a grey ramp: entry i holds i in its three colour bytes and 0 in
    // the fourth.
    if (c.bits == 8) {
      const uint8_t* table = image.colourTable();
      for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(table[i * 4 + 0], i);
        ASSERT_EQ(table[i * 4 + 1], i);
        ASSERT_EQ(table[i * 4 + 2], i);
        ASSERT_EQ(table[i * 4 + 3], 0);
      }
    }
  }
}

// Each refused Create must keep the old 7x5 picture and its marked byte. Refusals cover zero and
// negative sizes, the depths 16 and 32, and sizes too large to allocate: 60000*60000*3 is about
// 10.8e9 bytes.
TEST(StillImageLayout, RefusedCreateLeavesImageAsItWas) {
  StillImage image;
  ASSERT_TRUE(image.Create(7, 5, 24));
  image.Row(0)[0] = 123;
  const struct {
    int width, height, bits;
  } bad[] = {{0, 5, 24}, {5, 0, 8},  {-3, 5, 24},        {5, -3, 24},
             {5, 5, 16}, {5, 5, 32}, {60000, 60000, 24}, {0x7FFFFFFF, 2, 24}};
  for (const auto& b : bad) {
    EXPECT_FALSE(image.Create(b.width, b.height, b.bits)) << b.width << "x" << b.height << "x" << b.bits;
  }
  // A null row source is refused the same way.
  EXPECT_FALSE(image.CreateFromRows(nullptr, 4, 4, 24));
  EXPECT_EQ(image.width(), 7);
  EXPECT_EQ(image.height(), 5);
  EXPECT_EQ(image.Row(0)[0], 123);
}

TEST(StillImageLayout, CreateFromRowsCopiesBottomUpRows) {
  // 3 × 2 at 24 bits: two rows of 12 bytes, the bottom row first.
  std::vector<uint8_t> rows(24);
  // The source is given bottom-up with a 12-byte stride (9 pixel bytes plus 3 padding). Bytes
  // 1..12 are the bottom row, Row(1), and bytes 13..24 are the top row, Row(0).
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i + 1);
  StillImage image;
  ASSERT_TRUE(image.CreateFromRows(rows.data(), 3, 2, 24));
  EXPECT_EQ(std::memcmp(image.Row(1), rows.data(), 12), 0);
  EXPECT_EQ(std::memcmp(image.Row(0), rows.data() + 12, 12), 0);
  // RowPointers is ordered top-down, so entry 0 is the top row even though that row sits last in
  // the block.
  std::vector<uint8_t*> pointers = image.RowPointers();
  ASSERT_EQ(pointers.size(), 2u);
  EXPECT_EQ(pointers[0], image.Row(0));
}

// MakePalette gives one display-palette entry per colour-table entry, so 256 entries for 8 bits
// and 2 for 1 bit. It fails for 24-bit images and leaves the palette null.
TEST(StillImagePalette, OneEntryPerColourTableEntry) {
  StillImage grey, mono, colour;
  ASSERT_TRUE(grey.Create(2, 2, 8));
  ASSERT_TRUE(mono.Create(2, 2, 1));
  ASSERT_TRUE(colour.Create(2, 2, 24));
  ASSERT_TRUE(grey.MakePalette());
  ASSERT_EQ(grey.palette()->version, 0x300);
  ASSERT_EQ(grey.palette()->entries.size(), 256u);
  EXPECT_EQ(grey.palette()->entries[77].red, 77);
  EXPECT_EQ(grey.palette()->entries[77].blue, 77);
  EXPECT_EQ(grey.palette()->entries[77].flags, 0);
  ASSERT_TRUE(mono.MakePalette());
  ASSERT_EQ(mono.palette()->entries.size(), 2u);
  // The default 1-bit table is black at index 0 and white at index 1.
  EXPECT_EQ(mono.palette()->entries[0].green, 0);
  EXPECT_EQ(mono.palette()->entries[1].green, 255);
  EXPECT_FALSE(colour.MakePalette());
  EXPECT_EQ(colour.palette(), nullptr);
}

// The extension is matched anywhere in the last path component, case-insensitively, in the order
// BMP, TIF, GIF, JPG. So "x.tiff.gif" is TIFF and "pic.gif.jpg" is GIF. ".jpeg" is not recognised,
// and directory names are ignored.
TEST(StillImageSave, FormatFollowsTheFileName) {
  const struct {
    const char* path;
    StillFormat format;
  } cases[] = {
      {"snap.jpg.bmp", StillFormat::kBitmap},  // ".BMP" is looked for first
      {"a.BMP", StillFormat::kBitmap},
      {"x.tif", StillFormat::kTiff},
      {"x.tiff.gif", StillFormat::kTiff},
      {"shot.Gif", StillFormat::kGif},
      {"pic.gif.jpg", StillFormat::kGif},
      {"Dec12_141500.jpg", StillFormat::kJpeg},
      {"x.jpeg", StillFormat::kNone},
      {"noext", StillFormat::kNone},
      {"/captures/old.gif/snap.jpg", StillFormat::kJpeg},  // only the name counts
      {"/a.bmp/b", StillFormat::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatForPath(c.path), c.format) << c.path;
}

TEST(StillImageSave, RoutingAndRefusalsOnDisk) {
  TempDir dir;
  StillImage colour = ToStillImage(MakeScene(16, 8));

  // A bitmap, whatever ".jpg" comes before it.
  ASSERT_TRUE(colour.Save(dir / "snap.jpg.bmp"));
  // Confirms a bitmap was written: a BMP file starts with "BM".
  std::vector<uint8_t> bmp = test::ReadBytes(dir / "snap.jpg.bmp");
  ASSERT_GE(bmp.size(), 2u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');

  // TIFF names write nothing and report success.
  EXPECT_TRUE(colour.Save(dir / "x.tif"));
  EXPECT_FALSE(fs::exists(dir / "x.tif"));

  // No known extension: nothing written, false.
  std::string why;
  // An unknown extension fails with a reason and creates nothing.
  EXPECT_FALSE(colour.Save(dir / "x.png", &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(fs::exists(dir / "x.png"));

  // 24 bits as GIF is refused without making a file, and an older file of
  // that name is left alone.
  EXPECT_FALSE(colour.Save(dir / "new.gif", &why));
  EXPECT_NE(why.find("24-bit"), std::string::npos) << why;
  EXPECT_FALSE(fs::exists(dir / "new.gif"));
  ASSERT_TRUE(test::WriteText(dir / "old.gif", "keep me"));
  EXPECT_FALSE(colour.Save(dir / "old.gif"));
  EXPECT_EQ(test::ReadText(dir / "old.gif"), "keep me");

  // An 8-bit picture without a display palette is refused as GIF too.
  StillImage grey;
  ASSERT_TRUE(grey.Create(4, 4, 8));
  // 8-bit data alone is not enough for GIF; the display palette from MakePalette must exist first.
  EXPECT_FALSE(grey.Save(dir / "grey.gif"));
  EXPECT_FALSE(fs::exists(dir / "grey.gif"));
  ASSERT_TRUE(grey.MakePalette());
  EXPECT_TRUE(grey.Save(dir / "grey.gif", &why));
  // A successful GIF save sets the reason text to "No Error".
  EXPECT_EQ(why, "No Error");

  // An empty image saves nothing.
  StillImage none;
  // An empty image is refused before any file is created.
  EXPECT_FALSE(none.Save(dir / "none.bmp"));
  EXPECT_FALSE(fs::exists(dir / "none.bmp"));
}

TEST(StillImageSave, FailedSavesLeaveNoFileBehind) {
  TempDir dir;
  StillImage colour = ToStillImage(MakeScene(16, 8));
  StillImage grey;
  ASSERT_TRUE(grey.Create(8, 8, 8));
  ASSERT_TRUE(grey.MakePalette());
  // Directories that occupy the target names make each open fail.
  fs::create_directory(dir.path() / "taken.bmp");
  fs::create_directory(dir.path() / "taken.gif");
  fs::create_directory(dir.path() / "taken.jpg");
  std::string why;
  EXPECT_FALSE(colour.Save(dir / "taken.bmp", &why));
  EXPECT_FALSE(why.empty());
  EXPECT_FALSE(grey.Save(dir / "taken.gif", &why));
  EXPECT_FALSE(colour.Save(dir / "taken.jpg", &why));
  EXPECT_FALSE(colour.Save(dir / "missing-dir/a.bmp", &why));
  EXPECT_FALSE(grey.Save(dir / "missing-dir/a.gif", &why));
  // The reason holds only the last failure, here the GIF open in a missing directory.
  EXPECT_EQ(why, "Can't open GIF for writing");
  EXPECT_FALSE(colour.Save(dir / "missing-dir/a.jpg", &why));
  // Only the three directories remain: no temporary or partial files.
  int entries = 0;
  // Any non-directory entry here would be a temporary or partial file left by a failed save.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_TRUE(e.is_directory()) << e.path();
    ++entries;
  }
  EXPECT_EQ(entries, 3);
}

TEST(StillImageSave, WriteErrorsComeBackAsFalseAndKeepTheOlderFile) {
  // A child process with a 4 KiB file-size limit (and SIGXFSZ ignored) gets
  // EFBIG partway through each picture.
  TempDir dir;
  for (const char* name : {"big.bmp", "big.gif", "big.jpg"}) ASSERT_TRUE(test::WriteText(dir / name, "older"));
  // The file-size limit is set only in a forked child so that the test runner itself is
  // unaffected.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, a write past the limit returns EFBIG instead of killing the process.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Noise at 100x100 and 24 bits is about 30 KB as a bitmap, far above the 4096-byte limit.
    StillImage noise = ToStillImage(MakeNoise(100, 100, 5));
    StillImage grey;
    grey.Create(200, 200, 8);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 200; ++x) grey.Row(y)[x] = static_cast<uint8_t>(x * 31 + y * 17);
    grey.MakePalette();
    std::string why;
    int result = 0;
    // The result bits are 1 for bitmap, 2 for GIF, 4 for JPEG and 8 for a failed small save. The
    // expected exit code 7 means all three large saves failed as intended and the small one
    // succeeded.
    if (!noise.Save(dir / "big.bmp", &why) && why.find("too large") != std::string::npos) result |= 1;
    if (!grey.Save(dir / "big.gif", &why) && why.find("too large") != std::string::npos) result |= 2;
    if (!noise.Save(dir / "big.jpg", &why)) result |= 4;
    StillImage small = ToStillImage(MakeNoise(20, 20, 5));
    if (!small.Save(dir / "small.bmp")) result |= 8;  // 1.3 KiB fits under the limit
    // _exit ends the child without running gtest or static teardown a second time.
    _exit(result);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1 | 2 | 4);
  // Each failed save leaves the older file's content exactly as it was.
  for (const char* name : {"big.bmp", "big.gif", "big.jpg"}) EXPECT_EQ(test::ReadText(dir / name), "older") << name;
  int entries = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 4);  // the three older files and small.bmp: no partial files left behind
}

TEST(StillImageSave, SavingOverAnOlderPictureReplacesIt) {
  TempDir dir;
  ASSERT_TRUE(test::WriteText(dir / "snap.bmp", std::string(100000, 'x')));
  StillImage small = ToStillImage(MakeScene(4, 4));
  ASSERT_TRUE(small.Save(dir / "snap.bmp"));
  // A 4x4 24-bit picture has a 12-byte stride. 14 file-header bytes, 40 header bytes and 12*4
  // pixel bytes give 102, so the 100000-byte older file was replaced, not written over in place.
  EXPECT_EQ(fs::file_size(dir / "snap.bmp"), 14u + 40u + 48u);
}

// 8-bit and 1-bit test pictures with their expected look as RGB.
struct IndexedCase {
  std::string name;
  StillImage image;
  RgbPicture expected;
};

// Builds three 8-bit grey pictures (noise, ramp, flat areas) and two 1-bit pictures, each with its
// expected RGB.
std::vector<IndexedCase> IndexedCases() {
  std::vector<IndexedCase> cases;
  std::mt19937 random(7);
  // Random grey levels: long enough (300 × 200) to fill the LZW table many
  // times over; an odd width to exercise row padding.
  for (auto [width, height, kind] : {std::tuple{301, 200, 0}, std::tuple{37, 23, 1}, std::tuple{640, 480, 2}}) {
    IndexedCase c;
    c.name = "grey" + std::to_string(width) + "x" + std::to_string(height);
    c.image.Create(width, height, 8);
    std::vector<uint8_t> grey;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // kind 0: noise; 1: ramp; 2: flat areas with a few edges (long LZW strings)
        uint8_t v = kind == 0   ? static_cast<uint8_t>(random())
                    : kind == 1 ? static_cast<uint8_t>((x * 7 + y * 3) & 0xFF)
                                : static_cast<uint8_t>((x / 100 + y / 60) * 20);
        c.image.Row(y)[x] = v;
        grey.push_back(v);
      }
    }
    c.expected = GreyToRgb(width, height, grey);
    cases.push_back(std::move(c));
  }
  for (auto [width, height] : {std::pair{45, 17}, std::pair{8, 3}}) {
    IndexedCase c;
    c.name = "mono" + std::to_string(width) + "x" + std::to_string(height);
    c.image.Create(width, height, 1);
    std::vector<uint8_t> grey;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool set = random() % 3 == 0;
        // Bits are packed with the leftmost pixel in the high bit. x = 10 sets mask 0x20 in byte
        // 1, and a set bit shows as white through the default table.
        if (set) c.image.Row(y)[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        grey.push_back(set ? 255 : 0);
      }
    }
    c.expected = GreyToRgb(width, height, grey);
    cases.push_back(std::move(c));
  }
  // The palette is needed because 8-bit pictures without one are refused as GIF.
  for (IndexedCase& c : cases) c.image.MakePalette();
  return cases;
}

TEST(StillImageWriters, BitmapAndGifArePixelExactInImageMagick) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick not installed";
  TempDir dir;
  for (IndexedCase& c : IndexedCases()) {
    SCOPED_TRACE(c.name);
    const std::string expected = dir / (c.name + ".ppm");
    ASSERT_TRUE(WritePpm(expected, c.expected));
    for (const char* ext : {".bmp", ".gif"}) {
      const std::string path = dir / (c.name + ext);
      std::string why;
      ASSERT_TRUE(c.image.Save(path, &why)) << why;
      EXPECT_EQ(Identify(path, "%wx%h"), std::to_string(c.image.width()) + "x" + std::to_string(c.image.height()));
      // Zero differing pixels means the writer matches the colour table exactly and orders the
      // rows correctly.
      EXPECT_EQ(DifferentPixels(path, expected), 0) << path;
    }
  }
}

TEST(StillImageWriters, TwentyFourBitBitmapIsPixelExact) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick not installed";
  TempDir dir;
  for (auto [width, height] : {std::pair{3, 2}, std::pair{37, 23}, std::pair{64, 48}}) {
    RgbPicture noise = MakeNoise(width, height, 11);
    StillImage image = ToStillImage(noise);
    ASSERT_TRUE(image.Save(dir / "n.bmp"));
    ASSERT_TRUE(WritePpm(dir / "n.ppm", noise));
    EXPECT_EQ(DifferentPixels(dir / "n.bmp", dir / "n.ppm"), 0) << width << "x" << height;
    // File header: size and row offset.
    std::vector<uint8_t> bytes = test::ReadBytes(dir / "n.bmp");
    ASSERT_GE(bytes.size(), 54u);
    // The file-size field equals the real length.
    EXPECT_EQ(Le32(&bytes[2]), bytes.size());
    // Pixels start at 54 = 14 + 40, since a 24-bit bitmap has no colour table.
    EXPECT_EQ(Le32(&bytes[10]), 54u);
  }
}

TEST(StillImageWriters, GifStreamLayout) {
  StillImage mono;
  ASSERT_TRUE(mono.Create(5, 3, 1));
  ASSERT_TRUE(mono.MakePalette());
  TempDir dir;
  ASSERT_TRUE(mono.Save(dir / "m.gif"));
  std::vector<uint8_t> gif = test::ReadBytes(dir / "m.gif");
  // The minimum size is a 13-byte header and screen descriptor, a 768-byte global table (256
  // entries of 3 bytes), and 11 bytes for the image descriptor plus the LZW code-size byte.
  ASSERT_GT(gif.size(), 13u + 768u + 11u);
  EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF87a");
  EXPECT_EQ(Le16(&gif[6]), 5);
  EXPECT_EQ(Le16(&gif[8]), 3);
  // 0xE7 sets the global-table flag and a size field of 7, that is 2^(7+1) = 256 entries. A 1-bit
  // picture is written with a full 256-entry table too.
  EXPECT_EQ(gif[10], 0xE7);
  // A 1-bit picture's white sits at index 255.
  EXPECT_EQ(gif[13 + 255 * 3], 255);
  EXPECT_EQ(gif[13 + 0], 0);
  const size_t image = 13 + 768;
  // 0x2C is the image separator. A packed byte of 0 means no local table and no interlace, and 8
  // is the LZW minimum code size.
  EXPECT_EQ(gif[image], 0x2C);
  EXPECT_EQ(Le16(&gif[image + 5]), 5);
  EXPECT_EQ(Le16(&gif[image + 7]), 3);
  EXPECT_EQ(gif[image + 9], 0);
  EXPECT_EQ(gif[image + 10], 8);
  // The stream ends with the zero-length block terminator and then the 0x3B trailer.
  EXPECT_EQ(gif[gif.size() - 2], 0);
  EXPECT_EQ(gif.back(), 0x3B);
  // Sub-blocks are at most 254 bytes and chain up to the terminator.
  StillImage noise;
  ASSERT_TRUE(noise.Create(200, 100, 8));
  std::mt19937 random(3);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) noise.Row(y)[x] = static_cast<uint8_t>(random());
  ASSERT_TRUE(noise.MakePalette());
  ASSERT_TRUE(noise.Save(dir / "n.gif"));
  gif = test::ReadBytes(dir / "n.gif");
  // Walks the data sub-blocks after the code-size byte by following each length byte. Noise
  // compresses poorly, so it must fill many 254-byte blocks, and the walk must land exactly on the
  // terminator.
  size_t at = 13 + 768 + 11;
  int full = 0;
  while (at < gif.size() && gif[at] != 0) {
    EXPECT_LE(gif[at], 254);
    full += gif[at] == 254;
    at += gif[at] + 1u;
  }
  EXPECT_GT(full, 10);
  EXPECT_EQ(at, gif.size() - 2);
}

TEST(StillImageWriters, JpegIsReadByOtherDecodersWithinJpegLoss) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick not installed";
  TempDir dir;
  RgbPicture scene = MakeScene(67, 45);
  ASSERT_TRUE(WritePpm(dir / "scene.ppm", scene));
  StillImage colour = ToStillImage(scene);
  std::string why;
  ASSERT_TRUE(colour.Save(dir / "colour.jpg", &why)) << why;
  // The writer reports quality 75 in the sRGB colour space.
  EXPECT_EQ(Identify(dir / "colour.jpg", "%m %wx%h %[colorspace] %Q"), "JPEG 67x45 sRGB 75");
  EXPECT_GT(Psnr(dir / "colour.jpg", dir / "scene.ppm"), 30.0);
  if (test::HaveProgram("cjpeg")) {
    // Library defaults untouched: decodes exactly like cjpeg's quality-75 file.
    ASSERT_EQ(test::RunCommand("cjpeg -quality 75 " + test::ShellQuote(dir / "scene.ppm") + " > " +
                               test::ShellQuote(dir / "cjpeg.jpg"))
                  .exitCode,
              0);
    EXPECT_EQ(DifferentPixels(dir / "colour.jpg", dir / "cjpeg.jpg"), 0);
  }

  // 8-bit pictures are one grey component; index values are grey levels.
  StillImage grey;
  ASSERT_TRUE(grey.Create(67, 45, 8));
  std::vector<uint8_t> levels;
  for (int y = 0; y < 45; ++y) {
    for (int x = 0; x < 67; ++x) {
      // Grey levels are taken from the scene's red channel.
      grey.Row(y)[x] = scene.rgb[(static_cast<size_t>(y) * 67 + x) * 3];
      levels.push_back(grey.Row(y)[x]);
    }
  }
  ASSERT_TRUE(grey.Save(dir / "grey.jpg"));
  ASSERT_TRUE(WritePpm(dir / "grey.ppm", GreyToRgb(67, 45, levels)));
  EXPECT_EQ(Identify(dir / "grey.jpg", "%[colorspace] %Q"), "Gray 75");
  EXPECT_GT(Psnr(dir / "grey.jpg", dir / "grey.ppm"), 35.0);
  if (test::HaveProgram("djpeg")) {
    test::CommandResult r = test::RunCommand("djpeg -pnm " + test::ShellQuote(dir / "grey.jpg") + " > " +
                                             test::ShellQuote(dir / "djpeg.pgm"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Empty stderr from djpeg means no corrupt-data warnings.
    EXPECT_TRUE(r.err.empty()) << r.err;  // no corrupt-data warnings
    EXPECT_GT(Psnr(dir / "djpeg.pgm", dir / "grey.ppm"), 35.0);
  }

  // 1-bit pictures go through their colour table.
  StillImage mono;
  ASSERT_TRUE(mono.Create(32, 16, 1));
  // 0xFF in byte 0 sets the first 8 pixels to index 1, which the colour table turns white in the
  // JPEG.
  for (int y = 0; y < 16; ++y) mono.Row(y)[0] = 0xFF;  // left 8 columns white
  ASSERT_TRUE(mono.Save(dir / "mono.jpg"));
  std::vector<uint8_t> expected;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) expected.push_back(x < 8 ? 255 : 0);
  ASSERT_TRUE(WritePpm(dir / "mono.ppm", GreyToRgb(32, 16, expected)));
  EXPECT_GT(Psnr(dir / "mono.jpg", dir / "mono.ppm"), 25.0);
}

}  // namespace
}  // namespace vigilorix::imaging
