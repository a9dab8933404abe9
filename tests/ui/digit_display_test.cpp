/*
 * Checks how values become digit glyphs and how the digit display draws and sizes itself.
 * DigitGlyphs gives one glyph index per position, right-aligned, with the blank or minus glyph
 * filling the left. The fixture cuts its reference glyphs from the same bitmap strip the display
 * loads, as twelve equal columns, and compares them with the rendered widget. The rendered widget
 * has a 3-pixel border on every side.
 */
#include <gtest/gtest.h>

#include "ui/digit_display.h"
#include "ui/resource_ids.h"
#include "ui_test_support.h"

namespace vigilorix::ui {
namespace {

// Only the last `count` positions survive, so 123 in two shows 2,3 and -5 in one loses its minus.
// Zeros never go between the minus and the digits: -5 in three with zeros gives blank, minus, 5.
TEST(DigitGlyphs, FormatsRightAlignedAndKeepsTheLastPositions) {
  struct Case {
    int value;
    int count;
    bool zeros;
    std::vector<int> glyphs;
  };
  const Case cases[] = {
      {7, 2, true, {0, 7}},
      {7, 2, false, {kGlyphBlank, 7}},
      {-5, 2, false, {kGlyphMinus, 5}},
      {-5, 2, true, {kGlyphMinus, 5}},
      {-5, 3, true, {kGlyphBlank, kGlyphMinus, 5}},  // no zeros before a negative value
      {0, 3, false, {kGlyphBlank, kGlyphBlank, 0}},
      {123, 2, false, {2, 3}},  // only the last positions show
      {-5, 1, false, {5}},
      {59, 2, true, {5, 9}},
      {2147483647, 10, false, {2, 1, 4, 7, 4, 8, 3, 6, 4, 7}},
  };
  // The message names the failing case, since the array gives no index.
  for (const Case& c : cases)
    EXPECT_EQ(DigitGlyphs(c.value, c.count, c.zeros), c.glyphs)
        << c.value << " in " << c.count << (c.zeros ? " with zeros" : "");
}

class DigitDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    strip_ = test::Rgb(LoadBitmapImage(res::kDigitStrip));
    ASSERT_FALSE(strip_.isNull());
    // Each glyph is one twelfth of the strip, so glyph g starts at x = g times the glyph width.
    glyph_ = QSize(strip_.width() / 12, strip_.height());
  }
  QImage Glyph(int g) const { return strip_.copy(g * glyph_.width(), 0, glyph_.width(), glyph_.height()); }
  // What the display shows at position i.
  QImage Shown(CDigitDisplay& d, int i) const {
    // The 3-pixel offset skips the border that makes the widget 6 pixels wider and taller than its
    // digits.
    return test::Render(&d).copy(3 + i * glyph_.width(), 3, glyph_.width(), glyph_.height());
  }
  QImage strip_;
  QSize glyph_;
};

TEST_F(DigitDisplayTest, DrawsTheFormattedGlyphs) {
  CDigitDisplay d;
  ASSERT_TRUE(d.SetBitmap(res::kDigitStrip, 2));
  struct Case {
    int value;
    bool zeros;
    int first, second;
  };
  for (const Case& c : {Case{7, true, 0, 7}, Case{7, false, kGlyphBlank, 7}, Case{-5, true, kGlyphMinus, 5}}) {
    d.SetLeadingZeros(c.zeros, false);
    d.SetValue(c.value, true);
    // Position 0 is the left digit, so 7 with zeros shows glyph 0 there and 7 without zeros shows
    // blank.
    EXPECT_EQ(Shown(d, 0), Glyph(c.first)) << c.value;
    EXPECT_EQ(Shown(d, 1), Glyph(c.second)) << c.value;
  }
}

TEST_F(DigitDisplayTest, SizesItselfToItsDigitsKeepingTheAnchoredEdges) {
  QWidget parent;
  parent.resize(400, 200);
  auto* d = new CDigitDisplay(&parent);
  d->move(169, 68);
  ASSERT_TRUE(d->SetBitmap(res::kDigitStrip, 2));
  // Two digits plus 3 pixels each side; the top-left stays where move() put it.
  EXPECT_EQ(d->geometry(), QRect(169, 68, 2 * glyph_.width() + 6, glyph_.height() + 6));
  d->SetDigitCount(4);
  EXPECT_EQ(d->geometry(), QRect(169, 68, 4 * glyph_.width() + 6, glyph_.height() + 6));
  // Each count is ignored and the count stays 4.
  for (int bad : {0, 11, -1}) {
    d->SetDigitCount(bad);
    EXPECT_EQ(d->digitCount(), 4) << bad;
  }
  // Anchored right and bottom: growing moves the left edge.
  const QPoint rightBottom = d->geometry().bottomRight();
  d->SetAnchor(0);
  d->SetDigitCount(6);
  // Growing from 4 to 6 digits moves the left edge left by two glyph widths.
  EXPECT_EQ(d->geometry().bottomRight(), rightBottom);
  EXPECT_EQ(d->width(), 6 * glyph_.width() + 6);
}

TEST_F(DigitDisplayTest, MissingStripIsRefused) {
  CDigitDisplay d;
  // 4242 names no strip, so the glyph size stays invalid.
  EXPECT_FALSE(d.SetBitmap(4242, 2));
  EXPECT_FALSE(d.glyphSize().isValid());
  // A later failure keeps the strip already set.
  ASSERT_TRUE(d.SetBitmap(res::kDigitStrip, 2));
  // This call also asks for 3 digits, but the count stays 2.
  EXPECT_FALSE(d.SetBitmap(4242, 3));
  EXPECT_EQ(d.glyphSize(), glyph_);
  EXPECT_EQ(d.digitCount(), 2);
}

}  // namespace
}  // namespace vigilorix::ui
