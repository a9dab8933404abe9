// The Option dialog with its "Advanced..." button, and the Advanced dialog
// with part of the motion zone shaded over a picture of the test scene.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <vector>

#include "app/app_settings.h"
#include "dialogs/advanced_dialog.h"
#include "dialogs/desktop_dialogs.h"
#include "dialogs/option_dialog.h"
#include "platform/capture_test_scene.h"
#include "scene_program.h"
#include "scenes.h"
#include "ui/desktop_app.h"
#include "ui/live_view.h"
#include "ui/main_dialog.h"

namespace vigilorix::ui::screenshots {
namespace {

// The test scene with the figure halfway across the room, as the live picture shows it.
QImage TestScenePicture() {
  constexpr int kWidth = 320, kHeight = 240;
  platform::TestSceneRenderer scene(kWidth, kHeight);
  const uint32_t ms = static_cast<uint32_t>((scene.timeline().first + scene.timeline().walk / 2) * 1000);
  std::vector<uint8_t> i420(kWidth * kHeight * 3 / 2);
  scene.RenderI420(ms, i420.data());
  control::PreviewFrame frame;
  frame.data = i420.data();
  frame.bytes = i420.size();
  frame.width = kWidth;
  frame.height = kHeight;
  frame.format = capture::FormatI420;
  return PreviewImage(frame);
}

void AdvancedScene(Shooter& shoot) {
  app::AppSettings settings;
  settings.directory = "/home/user/.local/share/vigilorix/recordings/";
  settings.preRecordSeconds = 3;
  settings.timeStamp = 1;
  settings.keepFreeMiB = 500;
  // The top three rows (the ceiling) and the right quarter (the window) not watched.
  settings.motionMask = "000000000000";
  for (int row = 3; row < app::kMaskRows; ++row) settings.motionMask += "FFF0";
  auto withSettings = [&settings](const std::function<void(app::AppSettings&)>& fn) { fn(settings); };

  dialogs::OptionDialogHooks hooks;
  hooks.withSettings = withSettings;
  hooks.describeDriver = [](int index, std::string* name, std::string* version) {
    if (index != 0) return false;
    *name = platform::kTestSceneName;
    *version = " " VIGILORIX_VERSION;
    return true;
  };
  dialogs::COptionDialog option(hooks);
  shoot.Show(&option, QPoint(40, 40));
  shoot.Shot("option", &option);

  dialogs::CAdvancedDialog advanced(withSettings, TestScenePicture());
  shoot.Show(&advanced, QPoint(80, 80));
  shoot.Shot("dialog", &advanced);
}

void Note(const char* what) { std::fprintf(stderr, "advanced-program: %s\n", what); }

// The whole road in the desktop program: Option, then Advanced over the last
// live picture; a click on the top-left block and OK reach the settings.
void AdvancedInProgramScene(Shooter& shoot) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString() + "/";
  auto started = StartSceneProgram(root, "first=0,period=60,walk=30");
  if (!started) return Note("the program did not start");
  DesktopApplication& program = *started;
  dialogs::InstallDesktopDialogs(program);
  CMainDialog& window = program.window();
  shoot.Show(&window, QPoint(40, 40));
  QElapsedTimer clock;
  clock.start();
  while (window.liveView()->framesShown() < 20 && clock.elapsed() < 20000) QTest::qWait(20);

  QTimer::singleShot(400, [&] {
    auto* option = qobject_cast<dialogs::COptionDialog*>(QApplication::activeModalWidget());
    if (!option) return Note("no Option dialog");
    QTimer::singleShot(400, [&shoot, option] {
      auto* advanced = qobject_cast<dialogs::CAdvancedDialog*>(QApplication::activeModalWidget());
      if (!advanced) return Note("no Advanced dialog");
      QTest::mouseClick(advanced->zone(), Qt::LeftButton, {}, advanced->zone()->BlockRect(0, 0).center());
      shoot.Shot("from-program", advanced);
      advanced->okButton()->click();
      QTimer::singleShot(0, option,
                         [option] { qobject_cast<QPushButton*>(option->control(dialogs::option_ids::kOk))->click(); });
    });
    qobject_cast<QPushButton*>(option->control(dialogs::option_ids::kAdvanced))->click();
  });
  window.OnOption();
  if (program.engine().Settings().motionMask != "7FFF" + std::string(44, 'F')) Note("the mask was not stored");
  program.ShutdownNow();
  unsetenv("VIGILORIX_TEST_SCENE");
}

const RegisterScene kAdvanced("advanced", AdvancedScene);
const RegisterScene kAdvancedInProgram("advanced-program", AdvancedInProgramScene);

}  // namespace
}  // namespace vigilorix::ui::screenshots
