// Helpers shared by the widget tests.
#pragma once

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QTest>
#include <QWidget>

#include <ostream>

namespace vigilorix::ui::test {

// The widget drawn into a picture at the given device pixel ratio (the copy a
// screen of that density would show), over a plain fill.
inline QImage Render(QWidget* widget, qreal ratio = 1.0, QColor fill = QColor(1, 2, 3)) {
  QPixmap pixmap(widget->size() * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(fill);
  widget->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
  QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
  image.setDevicePixelRatio(1.0);
  return image;
}

inline QImage Rgb(const QImage& image) {
  QImage out = image.convertToFormat(QImage::Format_RGB32);
  out.setDevicePixelRatio(1.0);
  return out;
}

// Two regions cover the same pixels (their rectangle lists may differ).
inline bool SameArea(const QRegion& a, const QRegion& b) { return a.xored(b).isEmpty(); }

// Shows a top-level window and makes it the active one (needed for hover).
inline bool ShowActive(QWidget* window) {
  window->show();
  window->activateWindow();
  return QTest::qWaitForWindowActive(window);
}

}  // namespace vigilorix::ui::test

// Readable failure output for picture comparisons.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QImage& image, std::ostream* os) {
  *os << image.width() << "x" << image.height();
  if (!image.isNull() && qEnvironmentVariableIsSet("VIGILORIX_TEST_DUMP")) {
    static int n = 0;
    const QString path = QStringLiteral("%1/image-%2.png").arg(qEnvironmentVariable("VIGILORIX_TEST_DUMP")).arg(n++);
    image.save(path);
    *os << " (" << path.toStdString() << ")";
  }
}
QT_END_NAMESPACE
