// Real windows on an X display (run through run_with_xvfb.sh): the outline
// resources really cut the windows, so what lies behind shows through.
#include <gtest/gtest.h>

#include <QPainter>
#include <QScreen>

#include "ui/resource_ids.h"
#include "ui/resources.h"
#include "ui/skin_popup.h"
#include "ui/skin_region.h"
#include "ui/ui_test_support.h"

namespace vigilorix::ui {
namespace {

const QColor kBehind(255, 0, 255);

// A frameless window that paints the main background, as the main window does.
class BackgroundWindow : public QWidget {
 public:
  BackgroundWindow() : QWidget(nullptr, Qt::FramelessWindowHint) {
    background_ = LoadJpegBitmap(res::kMainBackground, devicePixelRatioF());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawPixmap(0, 0, background_);
  }

 private:
  QPixmap background_;
};

QImage Screen() {
  QTest::qWait(300);  // let the X server finish drawing
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

bool ShowsBehind(const QImage& screen, QPoint at) { return screen.pixelColor(at) == kBehind; }

TEST(ShapedWindows, CutCornersShowWhatIsBehindThem) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs a real X display";
  QWidget backdrop(nullptr, Qt::FramelessWindowHint);
  backdrop.setGeometry(0, 0, 1024, 768);
  QPalette pal = backdrop.palette();
  pal.setColor(QPalette::Window, kBehind);
  backdrop.setPalette(pal);
  backdrop.setAutoFillBackground(true);
  backdrop.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));

  CSkinPopupDialog confirm(ExitConfirmationLayout());
  confirm.move(40, 40);
  confirm.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&confirm));
  ASSERT_TRUE(confirm.shaped());

  BackgroundWindow main;
  main.setGeometry(260, 160, 653, 409);
  ASSERT_TRUE(ApplyRegionResource(&main, res::kRegionClosed, true));
  main.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

  QImage screen = Screen();
  if (qEnvironmentVariableIsSet("VIGILORIX_TEST_DUMP"))
    screen.save(qEnvironmentVariable("VIGILORIX_TEST_DUMP") + QStringLiteral("/shaped-windows.png"));
  // Exit confirmation: rounded corners cut, body drawn.
  const QRect c = confirm.geometry();
  for (QPoint corner : {c.topLeft(), c.topRight(), c.bottomLeft(), c.bottomRight()})
    EXPECT_TRUE(ShowsBehind(screen, corner)) << corner.x() << "," << corner.y();
  EXPECT_FALSE(ShowsBehind(screen, c.center()));
  EXPECT_FALSE(ShowsBehind(screen, c.topLeft() + QPoint(40, 60)));  // the OK button
  // Main window, panel closed: its corners and the panel's place are cut.
  const QPoint m = main.geometry().topLeft();
  for (QPoint p : {QPoint(2, 2), QPoint(650, 2), QPoint(2, 406), QPoint(650, 406), QPoint(570, 200), QPoint(484, 200)})
    EXPECT_TRUE(ShowsBehind(screen, m + p)) << p.x() << "," << p.y();
  for (QPoint p : {QPoint(260, 220), QPoint(78, 100), QPoint(240, 20), QPoint(470, 200)})
    EXPECT_FALSE(ShowsBehind(screen, m + p)) << p.x() << "," << p.y();

  // Panel opened: the list's place is now part of the window.
  ASSERT_TRUE(ApplyRegionResource(&main, res::kRegionOpen, true));
  screen = Screen();
  EXPECT_FALSE(ShowsBehind(screen, m + QPoint(570, 200)));
  EXPECT_TRUE(ShowsBehind(screen, m + QPoint(650, 406)));
}

}  // namespace
}  // namespace vigilorix::ui
