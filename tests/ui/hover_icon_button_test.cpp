/*
 * Checks the hover icon button's defaults, icon drawing, hover and pressed frames, transparency,
 * tooltip and cursor. Each test compares pixels of the rendered button with the colours given or
 * with palette roles. The hover test shows the window so mouse moves reach the button, and sends
 * the focus-out event directly.
 */
#include <gtest/gtest.h>

#include <QFocusEvent>

#include "ui/hover_icon_button.h"
#include "ui/resource_ids.h"
#include "ui/resources.h"
#include "ui_test_support.h"

namespace vigilorix::ui {
namespace {

using test::Render;

// A new button is flat, draws a border and shows text, and both fills start as the palette's
// button colour.
TEST(CHoverIconButton, Defaults) {
  CHoverIconButton b(QStringLiteral("OK"));
  EXPECT_TRUE(b.isFlatButton());
  EXPECT_TRUE(b.drawBorder());
  EXPECT_TRUE(b.showText());
  EXPECT_FALSE(b.focusRectangleOnFlat());
  EXPECT_FALSE(b.pointerInside());
  EXPECT_FALSE(b.isTransparent());
  EXPECT_FALSE(b.stayPressed());
  EXPECT_EQ(b.alignment(), CHoverIconButton::kIconLeft);
  EXPECT_EQ(b.backgroundIn(), b.palette().color(QPalette::Button));
  EXPECT_EQ(b.backgroundOut(), b.palette().color(QPalette::Button));
  EXPECT_EQ(b.textIn(), b.palette().color(QPalette::ButtonText));
  EXPECT_FALSE(b.iconSizeNatural().isValid());
}

TEST(CHoverIconButton, IconsFromResourcesOutFallsBackToIn) {
  CHoverIconButton b(QStringLiteral("Add"));
  // An out icon of 0 leaves the in icon in use in both states.
  b.SetIcons(res::kIconOk, 0);
  EXPECT_EQ(b.iconSizeNatural(), QSize(20, 20));
  b.resize(80, 28);
  b.SetColours(QColor(220, 220, 220), QColor(220, 220, 220), Qt::black, Qt::black);
  b.SetShowText(false);
  // Outside, the "in" icon is drawn too: left, 3 pixels from the edge, centred vertically.
  const QImage shown = Render(&b).copy(3, 4, 20, 20);
  const QImage icon = LoadIconResource(res::kIconOk).pixmap(QSize(20, 20)).toImage();
  // The icon is drawn over the fill so any transparent pixels show the same background as on the
  // button.
  QImage expected(20, 20, QImage::Format_RGB32);
  expected.fill(QColor(220, 220, 220));
  {
    QPainter p(&expected);
    p.drawImage(0, 0, icon);
  }
  EXPECT_EQ(shown, expected);
}

// Flat: no frame outside, a raised frame inside; the fill follows the pointer.
TEST(CHoverIconButton, PointerInsideChangesFillAndFrame) {
  QWidget window;
  window.resize(200, 80);
  auto* b = new CHoverIconButton(QStringLiteral("Cancel"), &window);
  b->setGeometry(20, 20, 90, 30);
  const QColor in(200, 230, 250), out(220, 220, 220);
  b->SetColours(in, out, Qt::blue, Qt::black);
  b->SetShowText(false);
  // The window must be active for mouse moves to reach the button.
  ASSERT_TRUE(test::ShowActive(&window));
  // With the pointer outside, a flat button's corner pixel is fill, not frame.
  EXPECT_EQ(Render(b).pixelColor(0, 0), out);
  EXPECT_EQ(Render(b).pixelColor(45, 15), out);
  QTest::mouseMove(b, QPoint(45, 15));
  ASSERT_TRUE(b->pointerInside());
  EXPECT_EQ(Render(b).pixelColor(45, 15), in);
  // Inside, the raised frame is light at the top-left and dark at the bottom-right.
  EXPECT_EQ(Render(b).pixelColor(0, 0).rgb(), b->palette().color(QPalette::Light).rgb());
  EXPECT_EQ(Render(b).pixelColor(89, 29).rgb(), b->palette().color(QPalette::Dark).rgb());
  // Losing the focus while the pointer is inside clears the flag on a flat button.
  b->setFocus();
  QFocusEvent focusOut(QEvent::FocusOut);
  QApplication::sendEvent(b, &focusOut);
  EXPECT_FALSE(b->pointerInside());
  QTest::mouseMove(b, QPoint(45, 15));
  QTest::mouseMove(&window, QPoint(150, 70));
  // After the focus-out, moving the pointer away still leaves the flag clear.
  EXPECT_FALSE(b->pointerInside());

  b->SetDrawBorder(false);
  QTest::mouseMove(b, QPoint(46, 15));
  EXPECT_EQ(Render(b).pixelColor(0, 0), in);  // no frame without "draw border"
}

TEST(CHoverIconButton, PressedAndRaisedBorders) {
  CHoverIconButton b(QStringLiteral("Set"));
  b.resize(60, 24);
  b.SetShowText(false);
  const QPalette& pal = b.palette();
  b.SetStayPressed(true);  // flat, pressed: sunken thin frame
  // The sunken frame swaps the raised one's colours: dark at the top-left, light at the
  // bottom-right.
  EXPECT_EQ(Render(&b).pixelColor(0, 0).rgb(), pal.color(QPalette::Dark).rgb());
  EXPECT_EQ(Render(&b).pixelColor(59, 23).rgb(), pal.color(QPalette::Light).rgb());
  b.SetFlat(false);  // not flat, pressed: one frame in the shadow colour
  EXPECT_EQ(Render(&b).pixelColor(59, 23).rgb(), pal.color(QPalette::Dark).rgb());
  b.SetStayPressed(false);  // not flat: classic raised border in four lines
  const QImage raised = Render(&b);
  // The raised border has two lines on each side: light then midlight at the top-left, shadow then
  // dark at the bottom-right.
  EXPECT_EQ(raised.pixelColor(0, 0).rgb(), pal.color(QPalette::Light).rgb());
  EXPECT_EQ(raised.pixelColor(1, 1).rgb(), pal.color(QPalette::Midlight).rgb());
  EXPECT_EQ(raised.pixelColor(59, 23).rgb(), pal.color(QPalette::Shadow).rgb());
  EXPECT_EQ(raised.pixelColor(58, 22).rgb(), pal.color(QPalette::Dark).rgb());
}

TEST(CHoverIconButton, TransparentShowsTheParentBackground) {
  QWidget parent;
  parent.resize(120, 60);
  QPalette pal = parent.palette();
  pal.setColor(QPalette::Window, QColor(10, 120, 40));
  parent.setPalette(pal);
  parent.setAutoFillBackground(true);
  auto* b = new CHoverIconButton(QStringLiteral("Mail"), &parent);
  b->setGeometry(10, 10, 80, 30);
  b->SetShowText(false);
  // Equal fills make the result independent of the hover state; the text colours are left default.
  b->SetColours(QColor(200, 0, 200), QColor(200, 0, 200), {}, {});
  EXPECT_EQ(Render(b).pixelColor(40, 15), QColor(200, 0, 200));
  b->SetTransparent(true);
  // A transparent button shows the parent's window colour through its fill.
  EXPECT_EQ(Render(b).pixelColor(40, 15), QColor(10, 120, 40));
}

TEST(CHoverIconButton, TooltipAndCursor) {
  QWidget parent;
  // The parent owns the button and deletes it.
  CHoverIconButton& b = *new CHoverIconButton(&parent);
  b.SetTooltipText(QStringLiteral("Set mail option"));
  EXPECT_EQ(b.toolTip(), QStringLiteral("Set mail option"));
  b.SetCursorShape(QCursor(Qt::PointingHandCursor));
  EXPECT_EQ(b.cursor().shape(), Qt::PointingHandCursor);
  b.SetCursorShape(std::nullopt);
  // Passing nullopt unsets the cursor rather than setting a default one.
  EXPECT_FALSE(b.testAttribute(Qt::WA_SetCursor));
}

}  // namespace
}  // namespace vigilorix::ui
