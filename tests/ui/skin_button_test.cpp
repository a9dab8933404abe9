/*
 * Tests for CSkinButton: which picture it picks (normal, hover, pressed, disabled or none) as the
 * pointer, presses and the enabled state change, and that what it paints matches that bitmap
 * resource. Paint checks draw the button with test::Render over a plain fill and compare it with
 * the resource from LoadBitmapImage, passed through Rgb so format and pixel ratio agree. Tests
 * that need hover show their window with ShowActive first. Other tests cover the mask picture,
 * fallbacks for missing pictures, source offsets into picture strips and double-density screens.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ui/resource_ids.h"
#include "ui/skin_button.h"
#include "ui/skin_region.h"
#include "ui_test_support.h"

namespace vigilorix::ui {
namespace {

using test::Render;
using test::Rgb;
using Picture = CSkinButton::Picture;

// Two round command buttons next to each other in one window, as REC and
// Stop would be if they touched.
struct TwoButtons {
  // Both buttons are children of window, so they are deleted with it.
  QWidget window;
  CSkinButton* first = new CSkinButton(&window);
  CSkinButton* second = new CSkinButton(&window);
  TwoButtons() {
    window.resize(100, 40);
    // first covers x 10..33 and second starts at 34, so the two share an edge with no gap and a
    // move from one lands straight on the other.
    first->setGeometry(10, 10, 24, 24);
    second->setGeometry(34, 10, 24, 24);
    first->SetPictures(res::kSensitivityDownNormal, 0, res::kSensitivityStepHover, res::kSensitivityStepHover, 0);
    second->SetPictures(res::kSensitivityUpNormal, 0, res::kSensitivityUpHover, res::kSensitivityUpHover, 0);
  }
};

TEST(CSkinButton, HoverIsHandedFromOneButtonDirectlyToTheNext) {
  TwoButtons b;
  ASSERT_TRUE(test::ShowActive(&b.window));
  // (5, 5) lies above and left of first (which starts at 10, 10), so the next move is a real
  // enter.
  QTest::mouseMove(&b.window, QPoint(5, 5));
  // (20, 20) lies inside first's 24 × 24 square at 10, 10.
  QTest::mouseMove(&b.window, QPoint(20, 20));
  EXPECT_EQ(b.first->CurrentPicture(), Picture::kHover);
  EXPECT_EQ(b.second->CurrentPicture(), Picture::kNormal);
  QTest::mouseMove(&b.window, QPoint(45, 20));  // straight onto the neighbour
  EXPECT_EQ(b.first->CurrentPicture(), Picture::kNormal);
  EXPECT_EQ(b.second->CurrentPicture(), Picture::kHover);
  // What is painted follows: first shows its normal picture, second its hover picture.
  EXPECT_EQ(Render(b.first), Rgb(LoadBitmapImage(res::kSensitivityDownNormal)));
  EXPECT_EQ(Render(b.second), Rgb(LoadBitmapImage(res::kSensitivityUpHover)));
  QTest::mouseMove(&b.window, QPoint(90, 35));  // off both
  EXPECT_EQ(b.second->CurrentPicture(), Picture::kNormal);
}

TEST(CSkinButton, PressShowsPressedPictureAndReleaseClicksOnce) {
  QWidget window;
  window.resize(80, 60);
  auto* view = new CSkinButton(&window);
  // Points are given in the button's own coordinates from here on; (20, 10) lies inside its 40 ×
  // 21 area.
  view->setGeometry(10, 10, 40, 21);
  ASSERT_TRUE(view->SetPictures(res::kViewNormal, 0, res::kViewHover, res::kViewPressed, 0));
  QSignalSpy clicks(view, &QAbstractButton::clicked);
  ASSERT_TRUE(test::ShowActive(&window));
  QTest::mouseMove(view, QPoint(20, 10));
  EXPECT_EQ(view->CurrentPicture(), Picture::kHover);
  QTest::mousePress(view, Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(view->CurrentPicture(), Picture::kPressed);
  EXPECT_EQ(Render(view), Rgb(LoadBitmapImage(res::kViewPressed)));
  QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(20, 10));
  EXPECT_EQ(view->CurrentPicture(), Picture::kHover);
  // The spy counts clicked signals, and one press and release must give exactly one.
  EXPECT_EQ(clicks.count(), 1);
  view->Repaint();  // after its command the button shows normal until the pointer moves again
  EXPECT_EQ(view->CurrentPicture(), Picture::kNormal);
  EXPECT_EQ(Render(view), Rgb(LoadBitmapImage(res::kViewNormal)));
}

TEST(CSkinButton, MaskPictureShapesTheButton) {
  CSkinButton rec;
  ASSERT_TRUE(rec.SetPictures(res::kRecNormal, res::kRoundButtonMask, res::kRecHover, res::kRecPressed, 0));
  // The expected shape comes from the same mask resource through RegionFromBitmap; SameArea
  // compares covered pixels, not rectangle lists.
  EXPECT_TRUE(
      test::SameArea(rec.mask(), *RegionFromBitmap(LoadBitmapImage(res::kRoundButtonMask), QColor(255, 0, 0), 0)));
  EXPECT_FALSE(rec.mask().contains(QPoint(0, 0)));
  // The corner (0, 0) is cut away while (11, 11) near the middle stays inside.
  EXPECT_TRUE(rec.mask().contains(QPoint(11, 11)));
  EXPECT_EQ(rec.sizeHint(), QSize(22, 23));
}

TEST(CSkinButton, MissingPicturesFallBackToNormalAndMissingNormalDrawsNothing) {
  QWidget window;
  auto* button = new CSkinButton(&window);
  button->setGeometry(0, 0, 22, 23);
  // The hover and disabled ids load nothing, but the normal picture does, so SetPictures still
  // succeeds.
  ASSERT_TRUE(button->SetPictures(res::kStopNormal, 0, 4242, 0, 4343));
  const QImage normal = Rgb(LoadBitmapImage(res::kStopNormal));
  button->setEnabled(false);
  EXPECT_EQ(button->CurrentPicture(), Picture::kDisabled);
  EXPECT_EQ(Render(button), normal);  // disabled picture missing: the normal one
  button->setEnabled(true);

  CSkinButton blank;
  blank.resize(22, 23);
  // Without a normal picture SetPictures fails even though the hover picture exists.
  EXPECT_FALSE(blank.SetPictures(4242, 0, res::kStopHover, 0, 0));
  EXPECT_FALSE(blank.picturesLoaded());
  EXPECT_EQ(blank.CurrentPicture(), Picture::kNone);
  // Render's default fill is (1, 2, 3), so a button that draws nothing leaves only that fill.
  QImage empty(22, 23, QImage::Format_RGB32);
  empty.fill(QColor(1, 2, 3));
  EXPECT_EQ(Render(&blank), empty);
}

TEST(CSkinButton, DisabledShowsDisabledPictureAndDropsHover) {
  QWidget window;
  window.resize(80, 40);
  auto* indicator = new CSkinButton(&window);
  indicator->setGeometry(5, 5, 62, 19);
  // Only the normal and disabled pictures are given.
  ASSERT_TRUE(indicator->SetPictures(res::kMotionQuiet, 0, 0, 0, res::kMotionSeen));
  ASSERT_TRUE(test::ShowActive(&window));
  QTest::mouseMove(indicator, QPoint(30, 9));
  EXPECT_TRUE(indicator->hover());
  // Disabling clears hover although the pointer has not moved, and the disabled picture is
  // painted.
  indicator->setEnabled(false);
  EXPECT_FALSE(indicator->hover());
  EXPECT_EQ(Render(indicator), Rgb(LoadBitmapImage(res::kMotionSeen)));
}

TEST(CSkinButton, SourceOffsetSelectsThePartOfAStrip) {
  CSkinButton lamp;
  lamp.resize(43, 43);
  ASSERT_TRUE(lamp.SetPictures(res::kLampStrip, 0, 0, 0, 0));
  const QImage strip = Rgb(LoadBitmapImage(res::kLampStrip));
  // Each offset selects the next 43 × 43 piece of the strip, down its height.
  for (int offset : {0, 43, 86}) {
    lamp.SetSourceOffset(0, offset);
    EXPECT_EQ(Render(&lamp), strip.copy(0, offset, 43, 43)) << offset;
  }
  CSkinButton bar;
  bar.resize(80, 16);
  ASSERT_TRUE(bar.SetPictures(res::kSensitivityStrip, 0, 0, 0, 0));
  const QImage sensitivity = Rgb(LoadBitmapImage(res::kSensitivityStrip));
  for (int s : {0, 5}) {
    // The offset steps by 18 from 18: s = 0 gives 18 and s = 5 gives 108, each showing an 80 × 16
    // piece.
    bar.SetSourceOffset(0, s * 18 + 18);
    EXPECT_EQ(Render(&bar), sensitivity.copy(0, s * 18 + 18, 80, 16)) << s;
  }
}

// On a screen with twice the pixel density the double-size drawing is used,
// and the strip offset still counts layout pixels.
TEST(CSkinButton, DoubleDensityScreensGetTheDoubleSizePicture) {
  CSkinButton lamp;
  lamp.resize(43, 43);
  ASSERT_TRUE(lamp.SetPictures(res::kLampStrip, 0, 0, 0, 0));
  lamp.SetSourceOffset(0, 86);
  const QImage strip2x = Rgb(LoadBitmapImage(res::kLampStrip, 2));
  ASSERT_EQ(strip2x.size(), QSize(86, 258));
  // At ratio 2 the layout offset 86 becomes 172 pixels in the double picture, and the 43 × 43
  // button covers 86 × 86 of them.
  EXPECT_EQ(Render(&lamp, 2.0), strip2x.copy(0, 172, 86, 86));
}

}  // namespace
}  // namespace vigilorix::ui
