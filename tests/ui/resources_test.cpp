/*
 * Checks the skin resources the windows load. The checks cover the bitmaps each control names, at
 * one and two times their size, and the strips whose vertical offsets select a part. They check
 * that pure red appears only in the mask picture, the string table and icons by number, and the
 * JPEG backgrounds at both pixel ratios. Unknown numbers must load as null or empty.
 * MakeDisplayImage must turn StillImage rows into screen pictures with the right colours and row
 * order.
 */
#include <gtest/gtest.h>

#include <QDirIterator>

#include "imaging/still_image.h"
#include "ui/resource_ids.h"
#include "ui/resources.h"

namespace vigilorix::ui {
namespace {

// Every bitmap the main window and the exit confirmation name, at the size
// its control has.
struct BitmapSize {
  // Resource number and the size in pixels of the control that shows it.
  int id;
  int width;
  int height;
};

const BitmapSize kBitmaps[] = {
    {res::kRecNormal, 22, 23},
    {res::kRecHover, 22, 23},
    {res::kRecPressed, 22, 23},
    {res::kStopNormal, 22, 23},
    {res::kStopHover, 22, 23},
    {res::kStopPressed, 22, 23},
    {res::kSchedNormal, 22, 23},
    {res::kSchedHover, 22, 23},
    {res::kSchedPressed, 22, 23},
    {res::kOptionNormal, 22, 23},
    {res::kOptionHover, 22, 23},
    {res::kOptionPressed, 22, 23},
    {res::kFileNormal, 22, 23},
    {res::kFileHover, 22, 23},
    {res::kFilePressed, 22, 23},
    {res::kRoundButtonMask, 22, 23},
    {res::kHomeNormal, 219, 32},
    {res::kHomeHover, 219, 32},
    {res::kHomePressed, 219, 32},
    {res::kHelpNormal, 13, 18},
    {res::kHelpHover, 13, 18},
    {res::kHideNormal, 14, 18},
    {res::kHideHover, 14, 18},
    {res::kExitNormal, 18, 18},
    {res::kExitHover, 18, 18},
    {res::kSensitivityDownNormal, 24, 24},
    {res::kSensitivityStepHover, 24, 24},
    {res::kSensitivityUpNormal, 24, 24},
    {res::kSensitivityUpHover, 24, 24},
    {res::kMotionQuiet, 62, 19},
    {res::kMotionSeen, 62, 19},
    {res::kLampStrip, 43, 129},
    {res::kViewNormal, 40, 21},
    {res::kViewHover, 40, 21},
    {res::kViewPressed, 40, 21},
    {res::kMailNormal, 41, 21},
    {res::kMailHover, 41, 21},
    {res::kMailPressed, 41, 21},
    {res::kPlayNormal, 39, 21},
    {res::kPlayHover, 39, 21},
    {res::kPlayPressed, 39, 21},
    {res::kDeleteNormal, 41, 21},
    {res::kDeleteHover, 41, 21},
    {res::kDeletePressed, 41, 21},
    {res::kExitOkNormal, 47, 15},
    {res::kExitOkHover, 47, 15},
    {res::kExitCancelNormal, 49, 15},
    {res::kExitCancelHover, 49, 15},
};

TEST(ResourceStore, EveryBitmapHasItsControlsSizeAndADoubleSizeCopy) {
  for (const BitmapSize& b : kBitmaps) {
    const QImage normal = LoadBitmapImage(b.id, 1);
    ASSERT_FALSE(normal.isNull()) << b.id;
    EXPECT_EQ(normal.size(), QSize(b.width, b.height)) << b.id;
    // The factor-2 copy must be exactly double in each dimension.
    EXPECT_EQ(LoadBitmapImage(b.id, 2).size(), QSize(2 * b.width, 2 * b.height)) << b.id;
  }
}

TEST(ResourceStore, StripsHoldEveryPartTheirOffsetsSelect) {
  // Sensitivity: 80 × 16 parts at "Sencetive" × 18 + 18 for 0 to 5.
  const QImage sensitivity = LoadBitmapImage(res::kSensitivityStrip);
  EXPECT_EQ(sensitivity.width(), 80);
  // The last part, for sensitivity 5, starts at 5 × 18 + 18 = 108 and needs 16 rows, so at least
  // 124.
  EXPECT_GE(sensitivity.height(), 5 * 18 + 18 + 16);
  // Digits: 12 glyphs of equal width.
  const QImage digits = LoadBitmapImage(res::kDigitStrip);
  ASSERT_FALSE(digits.isNull());
  EXPECT_EQ(digits.width() % 12, 0);
  // Each visible part differs from its neighbours (the offsets select something).
  auto part = [](const QImage& strip, int y, int h) { return strip.copy(0, y, strip.width(), h); };
  for (int s = 0; s < 5; ++s) EXPECT_NE(part(sensitivity, s * 18 + 18, 16), part(sensitivity, s * 18 + 36, 16)) << s;
  const QImage lamp = LoadBitmapImage(res::kLampStrip);
  EXPECT_NE(part(lamp, 0, 43), part(lamp, 43, 43));
  EXPECT_NE(part(lamp, 43, 43), part(lamp, 86, 43));
  const int gw = digits.width() / 12;
  // Each glyph must differ from the next, so no two neighbouring offsets show the same digit.
  for (int g = 0; g < 11; ++g)
    EXPECT_NE(digits.copy(g * gw, 0, gw, digits.height()), digits.copy((g + 1) * gw, 0, gw, digits.height())) << g;
}

// Pure red means "cut out": it appears in the mask picture and nowhere else.
TEST(ResourceStore, PureRedOnlyInMaskPictures) {
  QDirIterator it(QStringLiteral(":/skin/bitmap"));
  int checked = 0;
  while (it.hasNext()) {
    const QString path = it.next();
    const QImage image = QImage(path).convertToFormat(QImage::Format_RGB32);
    // Mask files are recognised by a base name starting with the number of kRoundButtonMask.
    const bool isMask = QFileInfo(path).baseName().startsWith(QString::number(res::kRoundButtonMask));
    bool hasRed = false;
    for (int y = 0; y < image.height() && !hasRed; ++y)
      for (int x = 0; x < image.width() && !hasRed; ++x) hasRed = image.pixel(x, y) == qRgb(255, 0, 0);
    EXPECT_EQ(hasRed, isMask) << path.toStdString();
    ++checked;
  }
  EXPECT_GT(checked, 0);
  const QImage mask = LoadBitmapImage(res::kRoundButtonMask);
  // The round button's corner is cut out and its middle is not.
  EXPECT_EQ(mask.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_NE(mask.pixel(11, 11), qRgb(255, 0, 0));
}

TEST(ResourceStore, StringTableKeepsTextsExactlyAndMissingNumbersAreEmpty) {
  struct Case {
    int id;
    const char* text;
  };
  for (const Case& c :
       {Case{101, "Vigilorix Video Security ver1.0  "}, Case{102, "Exit"}, Case{103, "Help"}, Case{107, "Start"},
        Case{109, "Change  directory"}, Case{111, "Change listview"}, Case{119, "View list"},
        Case{120, "Are you sure you want to delete "}, Case{121, "This file does not exist!"},
        Case{122, "Could not initialize the capture device"}, Case{123, "   Recording error"}})
    EXPECT_EQ(LoadStringResource(c.id).toStdString(), c.text) << c.id;
  // Text 110 must exist but is not compared; 100 and 124 lie just outside the numbers listed and
  // must be empty.
  EXPECT_FALSE(LoadStringResource(110).isEmpty());
  EXPECT_TRUE(LoadStringResource(100).isEmpty());
  EXPECT_TRUE(LoadStringResource(124).isEmpty());
}

TEST(ResourceStore, IconsByNumber) {
  for (int id : {res::kIconApp, res::kIconFolderOut, res::kIconFolderIn, res::kIconVideoSource, res::kIconCancel,
                 res::kIconOk, res::kIconIdle, res::kIconMail}) {
    const QIcon icon = LoadIconResource(id);
    ASSERT_FALSE(icon.isNull()) << id;
    EXPECT_FALSE(icon.availableSizes().isEmpty()) << id;
  }
  EXPECT_TRUE(LoadIconResource(res::kIconOk).availableSizes().contains(QSize(20, 20)));
  EXPECT_TRUE(LoadIconResource(res::kIconApp).availableSizes().contains(QSize(256, 256)));
  // An unknown number gives a null icon, a null bitmap and no raw data.
  EXPECT_TRUE(LoadIconResource(201).isNull());
  EXPECT_TRUE(LoadSkinBitmap(201).isNull());
  EXPECT_FALSE(LoadRawDataResource(201));
}

TEST(JpegResources, BackgroundsDecodeThroughStillImageAtTheirLayoutSize) {
  for (auto [id, size] :
       {std::pair{res::kMainBackground, QSize(653, 409)}, std::pair{res::kExitBackground, QSize(182, 86)}}) {
    std::string error;
    const QPixmap normal = LoadJpegBitmap(id, 1.0, &error);
    ASSERT_FALSE(normal.isNull()) << id << ": " << error;
    EXPECT_EQ(normal.size(), size);
    EXPECT_EQ(normal.devicePixelRatio(), 1.0);
    const QPixmap doubled = LoadJpegBitmap(id, 2.0);
    EXPECT_EQ(doubled.size(), size * 2);
    // At ratio 2 the pixel size doubles while the layout size stays the same.
    EXPECT_EQ(doubled.devicePixelRatio(), 2.0);
    EXPECT_EQ(doubled.deviceIndependentSize().toSize(), size);
  }
  std::string error;
  EXPECT_TRUE(LoadJpegBitmap(4242, 1.0, &error).isNull());
  // The error text for an unknown resource names its number.
  EXPECT_NE(error.find("4242"), std::string::npos) << error;
  EXPECT_TRUE(LoadJpegBitmap(res::kRegionOpen, 1.0, &error).isNull());  // region data is no JPEG
}

TEST(MakeDisplayBitmap, KeepsColoursAndOrientation) {
  imaging::StillImage colour;
  ASSERT_TRUE(colour.Create(3, 2, 24));
  // Top row: red, green, blue; bottom row: white, black, grey (blue, green, red in memory).
  const uint8_t top[9] = {0, 0, 255, 0, 255, 0, 255, 0, 0};
  const uint8_t bottom[9] = {255, 255, 255, 0, 0, 0, 128, 128, 128};
  std::copy(top, top + 9, colour.Row(0));
  std::copy(bottom, bottom + 9, colour.Row(1));
  const QImage shown = MakeDisplayImage(colour);
  ASSERT_EQ(shown.size(), QSize(3, 2));
  EXPECT_EQ(shown.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(shown.pixel(1, 0), qRgb(0, 255, 0));
  EXPECT_EQ(shown.pixel(2, 0), qRgb(0, 0, 255));
  EXPECT_EQ(shown.pixel(0, 1), qRgb(255, 255, 255));
  EXPECT_EQ(shown.pixel(2, 1), qRgb(128, 128, 128));

  imaging::StillImage grey;
  ASSERT_TRUE(grey.Create(5, 1, 8));
  // Grey levels 0, 60, 120, 180, 240 must come out as equal red, green and blue.
  for (int x = 0; x < 5; ++x) grey.Row(0)[x] = static_cast<uint8_t>(x * 60);
  const QImage greyShown = MakeDisplayImage(grey);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(greyShown.pixel(x, 0), qRgb(x * 60, x * 60, x * 60));

  // An image that was never created gives a null bitmap.
  EXPECT_TRUE(MakeDisplayBitmap(imaging::StillImage()).isNull());
}

}  // namespace
}  // namespace vigilorix::ui
