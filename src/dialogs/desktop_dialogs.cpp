/*
 * Installs the closures the main window calls to open its modal dialogs, and wires each dialog to
 * the engine's settings, capture session and controller. Each closure builds its dialog on the
 * stack, runs it with exec and lets it go before returning. The Option dialog gets its sub-dialogs
 * as hooks, which capture the engine by reference; that reference stays valid because the hooks
 * live only inside the dialog run by the same closure call.
 */
#include "dialogs/desktop_dialogs.h"

#include <QApplication>

#include <ctime>

#include "control/engine.h"
#include "platform/capture_drivers.h"
#include "dialogs/advanced_dialog.h"
#include "dialogs/directory_chooser.h"
#include "dialogs/mail_option_dialog.h"
#include "dialogs/option_dialog.h"
#include "dialogs/schedule_dialog.h"
#include "dialogs/video_source_dialog.h"
#include "ui/desktop_app.h"
#include "ui/live_view.h"
#include "ui/main_dialog.h"

namespace vigilorix::dialogs {

namespace {

std::optional<std::string> ChooseFolder(const std::string& start) {
  // The chooser is parented to whichever modal dialog is active, so it stacks above the Option or
  // Schedule dialog that opened it.
  CDirectoryChooser chooser(start, DefaultFolderRoots(), QApplication::activeModalWidget());
  // nullopt means the user cancelled, and callers then keep the old folder.
  if (chooser.exec() != QDialog::Accepted) return std::nullopt;
  return chooser.chosen();
}

}  // namespace

void InstallDesktopDialogs(ui::DesktopApplication& program) {
  ui::DesktopApplication* desktop = &program;
  program.window().SetScheduleDialog([desktop] {
    // The controller polls the timetable on this thread, so the dialog edits it in place.
    CScheduleDialog dialog(
        desktop->engine().controller().timetable(), [desktop] { return desktop->engine().Settings(); },
        [] { return std::time(nullptr); }, ChooseFolder, &desktop->window());
    dialog.exec();
  });

  program.window().SetVideoSourceDialog([](capture::CaptureDriver& driver) {
    CVideoSourceDialog dialog(driver, QApplication::activeModalWidget());
    dialog.exec();
  });

  program.window().SetOptionDialog([desktop] {
    control::Engine& engine = desktop->engine();
    OptionDialogHooks hooks;
    hooks.withSettings = [&engine](const std::function<void(app::AppSettings&)>& fn) { engine.WithSettings(fn); };
    hooks.describeDriver = [desktop](int index, std::string* name, std::string* version) {
      return desktop->drivers().GetDriverDescription(index, name, version);
    };
    hooks.changeSize = [&engine](int width, int height) {
      // A failed size change returns false with the stored width and height untouched.
      if (!engine.captureSession().ChangeVideoSize(width, height)) return false;
      // The size stored is the state's frame size after the change, not the numbers requested.
      engine.WithState([&engine](capture::SurveillanceState& state) {
        engine.WithSettings([&state](app::AppSettings& s) {
          s.width = static_cast<uint32_t>(state.frameWidth);
          s.height = static_cast<uint32_t>(state.frameHeight);
        });
      });
      return true;
    };
    hooks.chooseDirectory = [&engine] {
      // The chooser starts at the current capture directory; the new one is written right away,
      // outside the Option dialog's OK.
      if (auto chosen = ChooseFolder(engine.Settings().directory))
        engine.WithSettings([&chosen](app::AppSettings& s) { s.directory = *chosen; });
    };
    hooks.mailOptions = [&engine] {
      // Stored at once: the Option dialog's Cancel does not undo them.
      CMailOptionDialog mail(engine.Settings(), SendTestMail, QApplication::activeModalWidget());
      if (mail.exec() != QDialog::Accepted) return;
      const app::AppSettings edited = mail.fields();
      // Only the mail fields are copied into the live settings, so settings changed elsewhere
      // while the mail dialog was open are kept.
      engine.WithSettings([&edited](app::AppSettings& s) { CMailOptionDialog::CopyMailFields(edited, s); });
    };
    hooks.videoSource = [&engine] { engine.captureSession().ShowVideoSourceDialog(); };
    hooks.advanced = [desktop, &engine] {
      // Streaming stops while the options are open: the last picture shown is the still.
      const QImage still = desktop->window().liveView() ? desktop->window().liveView()->currentImage() : QImage();
      CAdvancedDialog advanced([&engine](const std::function<void(app::AppSettings&)>& fn) { engine.WithSettings(fn); },
                               still, QApplication::activeModalWidget());
      // The result is ignored because the Advanced dialog stores its settings itself on OK.
      advanced.exec();
    };
    COptionDialog dialog(std::move(hooks), &desktop->window());
    // The caller learns only whether the Option dialog was accepted.
    return dialog.exec() == QDialog::Accepted;
  });
}

}  // namespace vigilorix::dialogs
