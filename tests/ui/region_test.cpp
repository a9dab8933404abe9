/*
 * Tests the way the skin's window shapes are made and stored. Mask pictures become regions through
 * RegionFromBitmap. Rectangle lists are encoded to and decoded from region data blocks, and
 * malformed blocks are refused with a reason. The stored outlines must match the PNG masks they
 * were generated from, and ApplyRegionResource must shape a widget or leave it alone. A seeded
 * fuzz pass at the end feeds truncated and random blocks to the decoder.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "ui/region_data.h"
#include "ui/resource_ids.h"
#include "ui/resources.h"
#include "ui/skin_region.h"
#include "ui_test_support.h"

namespace vigilorix::ui {
namespace {

// Solid picture of one colour, the starting point for each mask below.
QImage Filled(int w, int h, QColor colour) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

TEST(RegionFromBitmap, AllRedMaskGivesEmptyRegion) {
  // A picture wholly in the cut-out colour still yields a region, but an empty one.
  std::optional<QRegion> region = RegionFromBitmap(Filled(9, 7, QColor(255, 0, 0)), QColor(255, 0, 0), 0);
  ASSERT_TRUE(region);
  EXPECT_TRUE(region->isEmpty());
}

TEST(RegionFromBitmap, OneOpaquePixelGivesThatPixel) {
  QImage mask = Filled(9, 7, QColor(255, 0, 0));
  mask.setPixelColor(5, 3, QColor(20, 30, 40));
  std::optional<QRegion> region = RegionFromBitmap(mask, QColor(255, 0, 0), 0);
  ASSERT_TRUE(region);
  EXPECT_EQ(*region, QRegion(5, 3, 1, 1));
}

// A null picture yields no region at all, which differs from the empty region above.
TEST(RegionFromBitmap, NullPictureGivesNoRegion) { EXPECT_FALSE(RegionFromBitmap(QImage(), QColor(255, 0, 0), 0)); }

// Which colours the range [transparent, transparent + tolerance] cuts out.
TEST(RegionFromBitmap, ToleranceWidensTheCutRangeUpwardsOnly) {
  struct Case {
    QColor transparent;
    int tolerance;
    QColor pixel;
    bool kept;
  };
  // The cut range per channel is [transparent, min(transparent + tolerance, 255)]. For example,
  // with 250 + 10, a green of 11 lies above 0 + 10, so that pixel is kept.
  const Case cases[] = {
      {QColor(255, 0, 0), 0, QColor(254, 0, 0), true},  // exact match only
      {QColor(255, 0, 0), 0, QColor(255, 0, 1), true},
      {QColor(250, 0, 0), 10, QColor(255, 0, 0), false},  // high end clamped to 255
      {QColor(250, 0, 0), 10, QColor(255, 10, 10), false},
      {QColor(250, 0, 0), 10, QColor(255, 11, 0), true},
      {QColor(250, 0, 0), 10, QColor(249, 0, 0), true},  // below the low end
      {QColor(0, 0, 0), 3, QColor(3, 3, 3), false},
  };
  for (const Case& c : cases) {
    QImage mask = Filled(3, 1, c.transparent);
    mask.setPixelColor(1, 0, c.pixel);
    std::optional<QRegion> region = RegionFromBitmap(mask, c.transparent, c.tolerance);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->contains(QPoint(1, 0)), c.kept) << "transparent " << c.transparent.name().toStdString() << " +"
                                                      << c.tolerance << ", pixel " << c.pixel.name().toStdString();
    // The neighbouring pixel in the transparent colour must always be cut.
    EXPECT_FALSE(region->contains(QPoint(0, 0)));
  }
}

// A checkerboard needs one rectangle per opaque pixel: far more than one batch.
TEST(RegionFromBitmap, DetailedMaskAcrossManyBatchesKeepsEveryPixel) {
  QImage mask = Filled(120, 90, QColor(255, 0, 0));
  for (int y = 0; y < mask.height(); ++y)
    for (int x = (y % 2); x < mask.width(); x += 2) mask.setPixelColor(x, y, QColor(0, 0, 0));
  std::optional<QRegion> region = RegionFromBitmap(mask, QColor(255, 0, 0), 0);
  ASSERT_TRUE(region);
  int wrong = 0;
  for (int y = 0; y < mask.height(); ++y)
    for (int x = 0; x < mask.width(); ++x) wrong += region->contains(QPoint(x, y)) != ((x + y) % 2 == 0);
  EXPECT_EQ(wrong, 0);
  // No two opaque pixels touch within a row, so the region needs 120 × 90 / 2 = 5400 rectangles.
  EXPECT_EQ(region->rectCount(), 120 * 90 / 2);
}

TEST(RegionData, EncodeDecodeRoundTrip) {
  const std::vector<RegionRect> rects = {{0, 0, 5, 2}, {7, 0, 9, 2}, {-3, 4, 12, 5}};
  const std::vector<uint8_t> bytes = EncodeRegionData(rects);
  // A 32-byte header plus 16 bytes for each rectangle.
  ASSERT_EQ(bytes.size(), 32u + 3 * 16);
  // Header fields, little-endian: size 32, type 1, count 3, 48 bytes, bounds -3,0,12,5.
  EXPECT_EQ(bytes[0], 32);
  EXPECT_EQ(bytes[4], 1);
  EXPECT_EQ(bytes[8], 3);
  EXPECT_EQ(bytes[12], 48);
  // The left bound -3 is stored as FD FF FF FF, so byte 16 is 0xFD and byte 19 is 0xFF.
  EXPECT_EQ(bytes[16], 0xFD);
  EXPECT_EQ(bytes[19], 0xFF);
  EXPECT_EQ(bytes[24], 12);
  EXPECT_EQ(bytes[28], 5);
  std::optional<std::vector<RegionRect>> back = DecodeRegionData(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, rects);
}

TEST(RegionData, MalformedBlocksAreRefusedWithAReason) {
  const std::vector<uint8_t> good = EncodeRegionData(std::vector<RegionRect>{{0, 0, 4, 4}, {1, 5, 3, 6}});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  std::vector<Case> cases;
  cases.push_back({"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 31), "header"});
  // Dropping the last byte leaves 31 bytes after the header, room for only one of the two
  // rectangles.
  cases.push_back({"truncated rectangles", std::vector<uint8_t>(good.begin(), good.end() - 1), "room for 1"});
  auto patched = [&](size_t at, uint8_t v) {
    std::vector<uint8_t> b = good;
    b[at] = v;
    return b;
  };
  cases.push_back({"header size 40", patched(0, 40), "header size"});
  cases.push_back({"type 2", patched(4, 2), "type"});
  // A count of 200 would need 3200 bytes of rectangles where the block holds 32.
  cases.push_back({"count too large", patched(8, 200), "names 200"});
  // Offset 32 + 16 + 8 is the right edge of the second rectangle {1, 5, 3, 6}; setting it to 0
  // puts it left of its left edge 1.
  cases.push_back({"inverted rectangle", patched(32 + 16 + 8, 0), "rectangle 1"});
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(DecodeRegionData(c.bytes, &error)) << c.what;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
  }
  std::string error;
  // An empty list encodes fine, but RegionFromData refuses it.
  EXPECT_FALSE(RegionFromData(EncodeRegionData({}), &error));
  EXPECT_NE(error.find("no rectangles"), std::string::npos);
}

// The generator's outlines, stored as region data, parse back to exactly the
// region its outline masks describe.
TEST(RegionData, GeneratedOutlinesRoundTrip) {
  struct Case {
    int id;
    QSize size;
  };
  for (const Case& c :
       {Case{res::kRegionOpen, {653, 409}}, Case{res::kRegionClosed, {488, 409}}, Case{res::kExitRegion, {182, 86}}}) {
    const std::optional<std::vector<uint8_t>> bytes = LoadRawDataResource(c.id);
    ASSERT_TRUE(bytes) << c.id;
    std::string error;
    const std::optional<QRegion> stored = RegionFromData(*bytes, &error);
    ASSERT_TRUE(stored) << c.id << ": " << error;
    const QImage mask(QStringLiteral(":/skin/outline/%1.png").arg(c.id));
    ASSERT_EQ(mask.size(), c.size) << c.id;
    const std::optional<QRegion> drawn = RegionFromBitmap(mask, QColor(255, 0, 0), 0);
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(test::SameArea(*stored, *drawn)) << c.id;
    // The stored outline must also stay inside the picture of its size.
    EXPECT_TRUE(QRect(QPoint(0, 0), c.size).contains(stored->boundingRect())) << c.id;
  }
}

TEST(RegionData, OpenOutlineAddsThePanelToTheClosedOne) {
  // The closed outline must lie wholly inside the open one; only the open one reaches past x =
  // 600.
  const QRegion open = *RegionFromData(*LoadRawDataResource(res::kRegionOpen));
  const QRegion closed = *RegionFromData(*LoadRawDataResource(res::kRegionClosed));
  EXPECT_TRUE(test::SameArea(open.intersected(closed), closed));
  EXPECT_GT(open.boundingRect().right(), 600);
  EXPECT_LT(closed.boundingRect().right(), 488);
  // The live picture and every main-window control lie inside the closed outline.
  for (QRect r : {QRect(101, 107, 320, 240), QRect(67, 88, 22, 133), QRect(96, 54, 43, 43), QRect(129, 4, 219, 32),
                  QRect(408, 12, 45, 18), QRect(282, 57, 124, 36), QRect(169, 68, 108, 27)})
    EXPECT_TRUE(test::SameArea(closed.intersected(r), QRegion(r))) << r.x() << "," << r.y();
  // The file panel and the buttons above and below it lie inside the open outline only.
  for (QRect r : {QRect(516, 96, 107, 239), QRect(530, 73, 80, 21), QRect(530, 342, 80, 21)})
    EXPECT_TRUE(test::SameArea(open.intersected(r), QRegion(r))) << r.x() << "," << r.y();
}

TEST(ApplyRegionResource, ShapesTheWindowOrLeavesItAlone) {
  QWidget window;
  window.resize(653, 409);
  const QRegion before(0, 0, 10, 10);
  window.setMask(before);
  // An unknown id, a resource that is not region data, and a null window all fail; the failing
  // calls with a window leave its earlier mask in place.
  EXPECT_FALSE(ApplyRegionResource(&window, 4242, false));
  EXPECT_FALSE(ApplyRegionResource(&window, res::kMainBackground, false));  // a JPEG, not region data
  EXPECT_EQ(window.mask(), before);
  EXPECT_FALSE(ApplyRegionResource(nullptr, res::kRegionClosed, false));
  ASSERT_TRUE(ApplyRegionResource(&window, res::kRegionClosed, true));
  EXPECT_TRUE(test::SameArea(window.mask(), *RegionFromData(*LoadRawDataResource(res::kRegionClosed))));
}

}  // namespace
}  // namespace vigilorix::ui

namespace vigilorix::ui {
namespace {

// Every cut of a valid block and random blocks are refused or read without
// leaving the block; whatever is accepted round-trips.
TEST(RegionData, TruncatedAndRandomBlocks) {
  const std::vector<uint8_t> good = *LoadRawDataResource(res::kExitRegion);
  // Every strict prefix of a valid block must be refused with a non-empty reason.
  for (size_t n = 0; n < good.size(); ++n) {
    std::string error;
    const std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    EXPECT_FALSE(DecodeRegionData(cut, &error)) << n;
    EXPECT_FALSE(error.empty()) << n;
  }
  uint32_t seed = 12345;
  // A fixed-seed linear congruential generator, so every run sees the same 2000 blocks.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 2000; ++round) {
    // Blocks of 32 to 127 bytes, each byte taken from the generator's high byte.
    std::vector<uint8_t> bytes(32 + next() % 96);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(next() >> 24);
    if (round % 2) {  // a valid header over random rectangles
      // On odd rounds the header is valid for as many whole rectangles as fit, so the decoder
      // reaches the random rectangle data.
      const std::vector<uint8_t> header = EncodeRegionData(std::vector<RegionRect>((bytes.size() - 32) / 16));
      std::copy(header.begin(), header.begin() + 32, bytes.begin());
    }
    if (auto rects = DecodeRegionData(bytes)) {
      EXPECT_EQ(DecodeRegionData(EncodeRegionData(*rects)), rects);
    }
  }
}

}  // namespace
}  // namespace vigilorix::ui
