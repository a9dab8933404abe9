// The main window in its states, over the real engine on the test-scene
// camera: idle, motion seen, armed, recording, the file panel in both views,
// the list's context menu, the exit confirmation and the About box.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "app/app_settings.h"
#include "platform/registry_sqlite.h"
#include "scene_program.h"
#include "scenes.h"
#include "ui/desktop_app.h"
#include "ui/file_panel.h"
#include "ui/live_view.h"
#include "ui/main_dialog.h"
#include "ui/skin_button.h"

namespace vigilorix::ui::screenshots {
namespace {

bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QTest::qWait(20);
  }
  return true;
}

void Note(const char* what) { std::fprintf(stderr, "main-window: %s\n", what); }

void MainWindowScene(Shooter& shoot) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString() + "/";
  // The person walks in after 5 s and stays in view for 8 s.
  auto started = StartSceneProgram(root, "first=5,period=60,walk=8");
  if (!started) return Note("the program did not start");
  DesktopApplication& program = *started;
  CMainDialog& window = program.window();
  window.SetOpener([](const QUrl&) { return true; });
  shoot.Show(&window, QPoint(40, 40));
  if (!WaitFor([&] { return window.liveView()->framesShown() > 2; })) Note("no live picture");
  shoot.Shot("idle", &window);

  // The indicator follows every frame; keep the picture taken while it showed motion.
  CSkinButton* motion = window.control(kIdMotion);
  bool seen = false;
  for (int attempt = 0; attempt < 50 && !seen; ++attempt) {
    if (!WaitFor([&] { return !motion->isEnabled(); }, 10000)) break;
    shoot.Shot("motion-seen", &window);
    seen = !motion->isEnabled();
  }
  if (!seen) Note("no motion seen");

  window.control(kIdRec)->click();
  shoot.Shot("armed", &window);
  CSkinButton* lamp = window.control(kIdLamp);
  if (WaitFor([&] { return lamp->sourceOffset().y() == control::kLampRecording; }))
    shoot.Shot("recording", &window);
  else
    Note("no recording");

  FilePanel* panel = window.filePanel();
  if (!WaitFor([&] { return window.filePanelOpen() && panel->model()->rowCount() > 0 && !panel->thumbnailsPending(); }))
    Note("no recorded file listed");
  window.control(kIdStop)->click();
  if (!WaitFor([&] { return window.control(kIdRec)->isEnabled(); }, 15000)) Note("Stop did not disarm");
  shoot.Shot("files-icons", &window);
  window.OnView();
  shoot.Shot("files-report", &window);
  window.OnView();

  QListView* list = panel->iconView();
  list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::Select);
  QMenu* menu = panel->PrepareContextMenu();
  menu->popup(list->viewport()->mapToGlobal(QPoint(30, 30)));
  if (!QTest::qWaitForWindowExposed(menu)) Note("the menu did not show");
  shoot.Shot("context-menu", &window, 30);
  menu->close();

  // Modal boxes: shot from inside their own event loop, then dismissed.
  auto shootModal = [&](const QString& name, const std::function<void()>& open) {
    QTimer::singleShot(400, [&shoot, &window, name] {
      QWidget* box = QApplication::activeModalWidget();
      if (!box) return Note("no modal window");
      shoot.Shot(name, &window, 30);
      if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->reject();
    });
    open();
  };
  shootModal("exit-confirmation", [&] { window.OnExit(); });
  shootModal("about", [&] { window.ShowAbout(); });

  program.ShutdownNow();
  unsetenv("VIGILORIX_TEST_SCENE");
}

const RegisterScene kMainWindow("main-window", MainWindowScene);

}  // namespace
}  // namespace vigilorix::ui::screenshots
