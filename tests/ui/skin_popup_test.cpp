/*
 * Tests for CSkinPopupDialog built from ExitConfirmationLayout: its size, frameless window,
 * background, shape taken from the region resource and the placement of its two buttons. Further
 * tests run exec() and check that a click or key ends it with Accepted or Rejected, and that
 * resource ids which load nothing still give a dialog, only unshaped and without a background.
 */
#include <gtest/gtest.h>

#include <QTimer>

#include "ui/resource_ids.h"
#include "ui/skin_button.h"
#include "ui/skin_popup.h"
#include "ui/skin_region.h"
#include "ui_test_support.h"

namespace vigilorix::ui {
namespace {

TEST(CSkinPopupDialog, ExitConfirmationIsAssembledFromItsResources) {
  CSkinPopupDialog dialog(ExitConfirmationLayout());
  EXPECT_EQ(dialog.size(), QSize(182, 86));
  EXPECT_TRUE(dialog.backgroundLoaded());
  EXPECT_TRUE(dialog.shaped());
  // The expected shape is read from the same region resource through RegionFromData and compared
  // by covered pixels.
  EXPECT_TRUE(test::SameArea(dialog.mask(), *RegionFromData(*LoadRawDataResource(res::kExitRegion))));
  EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(dialog.okButton()->geometry(), QRect(34, 55, 47, 15));
  EXPECT_EQ(dialog.cancelButton()->geometry(), QRect(100, 55, 49, 15));
  EXPECT_TRUE(dialog.okButton()->picturesLoaded());
  // The background is painted at 0, 0 (compare away from the buttons and the cut corners).
  const QImage shown = test::Render(&dialog).copy(12, 0, 158, 50);
  std::string error;
  const QImage background = test::Rgb(LoadJpegBitmap(res::kExitBackground, 1.0, &error).toImage()).copy(12, 0, 158, 50);
  EXPECT_EQ(shown, background) << error;
}

TEST(CSkinPopupDialog, OkAcceptsAndCancelRejects) {
  for (bool ok : {true, false}) {
    CSkinPopupDialog dialog(ExitConfirmationLayout());
    // The zero-delay timer fires only once exec() is running its own loop, so the click reaches
    // the modal dialog instead of coming before it.
    QTimer::singleShot(0, &dialog, [&] {
      CSkinButton* button = ok ? dialog.okButton() : dialog.cancelButton();
      // (10, 7) lies inside both the 47 × 15 OK button and the 49 × 15 Cancel button.
      QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 7));
    });
    EXPECT_EQ(dialog.exec(), ok ? QDialog::Accepted : QDialog::Rejected);
  }
}

TEST(CSkinPopupDialog, EnterAnswersOkAndEscapeCancel) {
  for (auto [key, result] : {std::pair{Qt::Key_Return, QDialog::Accepted}, std::pair{Qt::Key_Enter, QDialog::Accepted},
                             std::pair{Qt::Key_Escape, QDialog::Rejected}}) {
    CSkinPopupDialog dialog(ExitConfirmationLayout());
    // key is copied into the lambda, which runs after the loop variables have been read by exec().
    QTimer::singleShot(0, &dialog, [&dialog, key = key] { QTest::keyClick(&dialog, key); });
    EXPECT_EQ(dialog.exec(), result) << key;
  }
}

TEST(CSkinPopupDialog, MissingResourcesLeaveARectangularBlankDialog) {
  SkinPopupLayout layout = ExitConfirmationLayout();
  // Both ids load nothing; the dialog must still build, with an empty mask.
  layout.backgroundId = 4242;
  layout.regionId = 4343;
  CSkinPopupDialog dialog(layout);
  EXPECT_FALSE(dialog.backgroundLoaded());
  EXPECT_FALSE(dialog.shaped());
  EXPECT_TRUE(dialog.mask().isEmpty());
}

}  // namespace
}  // namespace vigilorix::ui
