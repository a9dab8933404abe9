// Shows every scene on the screen and saves one PNG per state:
//   vigilorix_screenshots DIR [SCENE...]
// Meant for a virtual display (scripts/screenshots starts one).
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <cstdio>

#include "scenes.h"

namespace vigilorix::ui::screenshots {

// A function-local static is built on first use, so RegisterScene objects in other files' static
// initialisers can push into it whatever order those files initialise in.
std::vector<Scene>& Scenes() {
  static std::vector<Scene> scenes;
  return scenes;
}

namespace {

// Begin must come before a scene's Shot calls, because scene_ is the file-name prefix; saved_ and
// failed_ count results for main's exit code.
class ScreenShooter : public Shooter {
 public:
  ScreenShooter(QString dir) : dir_(std::move(dir)) {}
  void Begin(const QString& scene) { scene_ = scene; }
  int saved() const { return saved_; }
  int failed() const { return failed_; }

  bool Show(QWidget* window, QPoint at) override {
    window->move(at);
    window->show();
    window->raise();
    window->activateWindow();
    return QTest::qWaitForWindowExposed(window) && QTest::qWaitForWindowActive(window);
  }

  void Shot(const QString& name, QWidget* widget, int margin) override {
    widget->repaint();
    QTest::qWait(120);  // the X server draws asynchronously
    // The widget's global top-left minus the margin, grown by the margin on every side; e.g. a
    // 22x23 button at global (127,148) with margin 6 gives the rect (121,142) 34x35.
    const QRect area(widget->mapToGlobal(QPoint(0, 0)) - QPoint(margin, margin),
                     widget->size() + QSize(2 * margin, 2 * margin));
    QScreen* screen = widget->screen();
    // grabWindow with window id 0 takes that area of the whole screen, so neighbouring windows and
    // the Desk behind show inside the margin.
    const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    // E.g. dir "out", scene "main", name "closed-idle" gives out/main-closed-idle.png.
    const QString path = dir_ + QLatin1Char('/') + scene_ + QLatin1Char('-') + name + QStringLiteral(".png");
    if (shot.isNull() || !shot.save(path)) {
      std::fprintf(stderr, "vigilorix_screenshots: cannot save %s\n", qPrintable(path));
      ++failed_;
      return;
    }
    ++saved_;
  }

 private:
  QString dir_;
  QString scene_;
  int saved_ = 0;
  int failed_ = 0;
};

// A plain desk behind everything, so cut-away parts of shaped windows show.
class Desk : public QWidget {
 public:
  Desk() : QWidget(nullptr, Qt::FramelessWindowHint) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(86, 96, 110));
  }
};

}  // namespace
}  // namespace vigilorix::ui::screenshots

int main(int argc, char** argv) {
  using namespace vigilorix::ui::screenshots;
  QApplication app(argc, argv);
  // Exits with 2 when no output directory is given.
  if (argc < 2) {
    std::fprintf(stderr, "usage: vigilorix_screenshots DIR [SCENE...]\n");
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(dir)) {
    std::fprintf(stderr, "vigilorix_screenshots: cannot create %s\n", argv[1]);
    return 1;
  }
  QStringList wanted;
  for (int i = 2; i < argc; ++i) wanted << QString::fromLocal8Bit(argv[i]);

  // The desk covers the primary screen; if it is never exposed there is no display to draw on, and
  // the program exits with 1.
  Desk desk;
  desk.setGeometry(QGuiApplication::primaryScreen()->geometry());
  desk.show();
  if (!QTest::qWaitForWindowExposed(&desk)) {
    std::fprintf(stderr, "vigilorix_screenshots: no screen to draw on\n");
    return 1;
  }
  ScreenShooter shooter(dir);
  for (const Scene& scene : Scenes()) {
    // An empty list runs every scene; names that match no scene are skipped silently.
    if (!wanted.isEmpty() && !wanted.contains(scene.name)) continue;
    shooter.Begin(scene.name);
    scene.run(shooter);
  }
  std::printf("%d pictures in %s\n", shooter.saved(), qPrintable(dir));
  // Exits with 0 only when no save failed and at least one picture was saved, so a selection that
  // names no scene exits with 1.
  return shooter.failed() == 0 && shooter.saved() > 0 ? 0 : 1;
}
