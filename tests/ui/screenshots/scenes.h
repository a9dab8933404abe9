// Scenes of the screenshot sheet. Each scene shows windows on the (virtual)
// screen, drives them into their states and saves one picture per state.
// Add a scene from any .cpp in this folder:
//
//   static const RegisterScene kMine("my-window", [](Shooter& shoot) {
//     MyWindow w;
//     shoot.Show(&w, QPoint(40, 40));
//     shoot.Shot("idle", &w);                       // my-window-idle.png
//     QTest::mouseMove(button, {5, 5});
//     shoot.Shot("button-hover", button, 8);        // the button and 8 pixels around it
//   });
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace vigilorix::ui::screenshots {

class Shooter {
 public:
  virtual ~Shooter() = default;
  // Shows a top-level window at that place, makes it active and waits until
  // it is drawn.
  virtual bool Show(QWidget* window, QPoint at) = 0;
  // Saves what the screen shows of the widget (and margin pixels around it)
  // as SCENE-NAME.png.
  virtual void Shot(const QString& name, QWidget* widget, int margin = 0) = 0;
};

struct Scene {
  QString name;
  std::function<void(Shooter&)> run;
};

std::vector<Scene>& Scenes();

struct RegisterScene {
  RegisterScene(const char* name, std::function<void(Shooter&)> run) {
    Scenes().push_back({QString::fromUtf8(name), std::move(run)});
  }
};

}  // namespace vigilorix::ui::screenshots
